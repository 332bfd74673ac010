#pragma once

#include <QList>
#include <QPoint>
#include <QRect>

#include <optional>

namespace pellix {

/// Which screen the overlay appears on: the screen of the focused window, else the first screen
/// (in the system's order) under the mouse, else the primary screen. Screens are given by their
/// full geometry; the answer is an index into that list.
class OverlayScreenChoice
{
public:
    static std::optional<qsizetype> choose(const QList<QRect> &screenGeometries,
        const std::optional<QRect> &focusedWindow, const std::optional<QPoint> &mouse,
        std::optional<qsizetype> primary);

    /// The screen a window lies on: the one holding its centre, else the one it overlaps most.
    static std::optional<qsizetype> screenOfWindow(const QList<QRect> &screenGeometries, const QRect &window);
};

} // namespace pellix
