#pragma once

#include "windows/PrivateWindowServerControlling.h"
#include "windows/TrackedWindow.h"
#include "windows/WindowObservationCaching.h"

#include <functional>

namespace pellix {

/// The observed-window store's windows of a process, in the store's order, as tracked windows.
/// A record whose element passes `isEligible` keeps it; any other record is kept without element
/// only while the window server still places its window on some desktop, else dropped.
QList<TrackedWindow> observedTrackedWindows(WindowObservationCaching &store, qint32 processIdentifier,
    const std::function<bool(const AccessibilityElement &)> &isEligible,
    PrivateWindowServerControlling &privateWindowServer);

} // namespace pellix
