/*
 * Flattens the choices of several groups into one list by reducing each choice to the lowest stack
 * index among its windows, then stable-sorting on that number so that groups interleave.
 */
#include "windows/RunningApplicationChoice.h"

#include <QHash>

#include <algorithm>
#include <limits>
#include <vector>

namespace pellix {

QList<RunningApplicationChoice> orderRunningApplicationChoices(
    const QList<RunningApplicationChoiceGroup> &groups, const QList<WindowOrderKey> &frontToBack)
{
    QHash<WindowOrderKey, qsizetype> placeOf;
    // A window listed twice keeps its first place.
    for (qsizetype i = frontToBack.size(); i-- > 0;)
        placeOf.insert(frontToBack[i], i);

    struct Placed
    {
        qsizetype place;
        qsizetype workspaceIndex;
        qsizetype group;
        qsizetype choice;
    };
    constexpr qsizetype kUnplaced = std::numeric_limits<qsizetype>::max();
    std::vector<Placed> placed;
    for (qsizetype g = 0; g < groups.size(); ++g) {
        const RunningApplicationChoiceGroup &group = groups[g];
        for (qsizetype c = 0; c < group.choices.size(); ++c) {
            qsizetype place = kUnplaced;
            // A choice without an entry in `windowsOfChoices` reads as an empty list and stays
            // unplaced; one whose windows sit at 4 and 2 gets 2.
            for (const WindowOrderKey &window : group.windowsOfChoices.value(c))
                place = std::min(place, placeOf.value(window, kUnplaced));
            placed.push_back({ place, group.originalIndex, g, c });
        }
    }
    std::stable_sort(placed.begin(), placed.end(), [](const Placed &a, const Placed &b) {
        if (a.place != b.place)
            return a.place < b.place;
        // Choices that share a place tie and keep the order they were pushed in; only unplaced
        // ones compare by workspace index, because the groups may arrive in another order.
        return a.place == kUnplaced && a.workspaceIndex < b.workspaceIndex;
    });
    QList<RunningApplicationChoice> result;
    result.reserve(qsizetype(placed.size()));
    for (const Placed &choice : placed)
        result.append(groups[choice.group].choices[choice.choice]);
    return result;
}

} // namespace pellix
