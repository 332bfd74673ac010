#pragma once

#include "windows/AccessibilityElement.h"
#include "windows/WindowIdentity.h"

#include <QRectF>
#include <QString>

#include <optional>

namespace pellix {

/// Rectangles compare exactly here: a window that moved by a fraction of a point moved.
inline bool windowFramesEqual(const QRectF &a, const QRectF &b)
{
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

inline bool windowFramesEqual(const std::optional<QRectF> &a, const std::optional<QRectF> &b)
{
    if (!a || !b)
        return a.has_value() == b.has_value();
    return windowFramesEqual(*a, *b);
}

/// What the store remembers of one window of another application.
struct ObservedWindowRecord
{
    WindowIdentity identity;
    /// Trimmed; absent when unknown or blank.
    std::optional<QString> title;
    /// Position and size as the accessibility interface reports them.
    std::optional<QRectF> frame;
    /// Absent for records made from window-server data alone.
    std::optional<AccessibilityElement> axElement;
    /// When the record was created, last changed or last touched by a focus change (clock
    /// seconds).
    double lastSeen = 0;

    bool operator==(const ObservedWindowRecord &other) const
    {
        return identity == other.identity && title == other.title && windowFramesEqual(frame, other.frame)
            && lastSeen == other.lastSeen && axElement == other.axElement;
    }
};

} // namespace pellix
