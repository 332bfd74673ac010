#include "windows/RunningApplicationChoice.h"

#include <QHash>

#include <algorithm>
#include <deque>
#include <vector>

namespace pellix {

QList<RunningApplicationChoice> orderRunningApplicationChoices(const QList<RunningApplicationChoiceGroup> &groups,
    const QList<qint32> &frontToBackProcessIdentifiers)
{
    QList<RunningApplicationChoice> result;
    if (groups.isEmpty())
        return result;
    std::vector<std::deque<RunningApplicationChoice>> remaining;
    QHash<qint32, std::size_t> groupOfProcess;
    for (const RunningApplicationChoiceGroup &group : groups) {
        for (const qint32 processIdentifier : group.processIdentifiers)
            groupOfProcess.insert(processIdentifier, remaining.size());
        remaining.emplace_back(group.choices.cbegin(), group.choices.cend());
    }

    for (const qint32 processIdentifier : frontToBackProcessIdentifiers) {
        const auto found = groupOfProcess.constFind(processIdentifier);
        if (found == groupOfProcess.cend() || remaining[*found].empty())
            continue;
        result.append(std::move(remaining[*found].front()));
        remaining[*found].pop_front();
    }

    std::vector<std::size_t> byWorkspaceOrder(remaining.size());
    for (std::size_t i = 0; i < byWorkspaceOrder.size(); ++i)
        byWorkspaceOrder[i] = i;
    std::stable_sort(byWorkspaceOrder.begin(), byWorkspaceOrder.end(),
        [&](std::size_t a, std::size_t b) { return groups[qsizetype(a)].originalIndex < groups[qsizetype(b)].originalIndex; });
    for (const std::size_t group : byWorkspaceOrder) {
        for (RunningApplicationChoice &choice : remaining[group])
            result.append(std::move(choice));
        remaining[group].clear();
    }
    return result;
}

} // namespace pellix
