#include "windows/RunningApplicationChoice.h"

#include <QHash>

#include <algorithm>
#include <deque>

namespace pellix {

QList<RunningApplicationChoice> orderRunningApplicationChoices(const QList<RunningApplicationChoiceGroup> &groups,
    const QList<qint32> &frontToBackProcessIdentifiers)
{
    QList<RunningApplicationChoice> result;
    if (groups.isEmpty())
        return result;
    QHash<qint32, std::deque<RunningApplicationChoice>> remaining;
    for (const RunningApplicationChoiceGroup &group : groups)
        remaining.insert(group.processIdentifier,
            std::deque<RunningApplicationChoice>(group.choices.cbegin(), group.choices.cend()));

    for (const qint32 processIdentifier : frontToBackProcessIdentifiers) {
        const auto found = remaining.find(processIdentifier);
        if (found == remaining.end() || found->empty())
            continue;
        result.append(std::move(found->front()));
        found->pop_front();
    }

    QList<RunningApplicationChoiceGroup> byWorkspaceOrder = groups;
    std::stable_sort(byWorkspaceOrder.begin(), byWorkspaceOrder.end(),
        [](const RunningApplicationChoiceGroup &a, const RunningApplicationChoiceGroup &b) {
            return a.originalIndex < b.originalIndex;
        });
    for (const RunningApplicationChoiceGroup &group : std::as_const(byWorkspaceOrder)) {
        auto &left = remaining[group.processIdentifier];
        for (RunningApplicationChoice &choice : left)
            result.append(std::move(choice));
        left.clear();
    }
    return result;
}

} // namespace pellix
