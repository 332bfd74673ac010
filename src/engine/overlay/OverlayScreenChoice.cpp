/*
 * Chooses a screen index by trying the focused window, the mouse and the primary screen in that
 * order, and gives no value when all three fail.
 */
#include "engine/overlay/OverlayScreenChoice.h"

namespace pellix {

std::optional<qsizetype> OverlayScreenChoice::choose(const QList<QRect> &screenGeometries,
    const std::optional<QRect> &focusedWindow, const std::optional<QPoint> &mouse, std::optional<qsizetype> primary)
{
    // A valid window that touches no screen falls through to the mouse.
    if (focusedWindow && focusedWindow->isValid()) {
        if (auto screen = screenOfWindow(screenGeometries, *focusedWindow))
            return screen;
    }
    if (mouse) {
        for (qsizetype i = 0; i < screenGeometries.size(); ++i)
            if (screenGeometries[i].contains(*mouse))
                return i;
    }
    // The range check also rejects the -1 that a failed indexOf search yields.
    if (primary && *primary >= 0 && *primary < screenGeometries.size())
        return primary;
    return std::nullopt;
}

std::optional<qsizetype> OverlayScreenChoice::screenOfWindow(const QList<QRect> &screenGeometries, const QRect &window)
{
    for (qsizetype i = 0; i < screenGeometries.size(); ++i)
        if (screenGeometries[i].contains(window.center()))
            return i;
    // Reached when the centre lies on no screen, as in a gap between two. A window overlapping
    // them by 100 and 200 columns of equal height goes to the second; on a tie the earlier screen
    // stays, since the area must be strictly larger.
    std::optional<qsizetype> best;
    qint64 bestArea = 0;
    for (qsizetype i = 0; i < screenGeometries.size(); ++i) {
        const QRect overlap = screenGeometries[i].intersected(window);
        const qint64 area = static_cast<qint64>(overlap.width()) * overlap.height();
        if (!overlap.isEmpty() && area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    return best;
}

} // namespace pellix
