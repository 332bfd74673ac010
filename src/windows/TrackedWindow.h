#pragma once

#include "windows/AccessibilityElement.h"
#include "windows/WindowIdentity.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

namespace pellix {

/// Where the registry found a window.
enum class TrackedWindowSource {
    /// The window server's window data only.
    coreGraphics,
    /// The accessibility interface only.
    accessibility,
    /// A window-server window with an accessibility element.
    merged,
    /// Known only from the observed-window store.
    observed,
};

/// One window as the all-Spaces registry lists it.
struct TrackedWindow
{
    WindowIdentity identity;
    /// Possibly empty.
    QString title;
    /// Global screen coordinates: the window server's bounds, or the observed record's frame.
    std::optional<QRectF> frame;
    /// Empty when the window server names none.
    QList<quint64> spaceIDs;
    /// "Current Space", "Space 3", "Spaces 1, 3" or "Other Space"; the registry always fills it.
    std::optional<QString> spaceDescription;
    bool isOnCurrentSpace = false;
    std::optional<AccessibilityElement> axElement;
    TrackedWindowSource source = TrackedWindowSource::coreGraphics;
};

} // namespace pellix
