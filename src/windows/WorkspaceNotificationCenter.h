#pragma once

#include "windows/RunningApplication.h"

#include <functional>
#include <optional>

namespace pellix {

/// The workspace's notifications about other applications.
enum class WorkspaceNotification {
    DidLaunchApplication,
    DidTerminateApplication,
    DidActivateApplication,
};

/// Delivers workspace notifications on the main thread. A notification's application may be
/// absent (the desktop could not name it); observers decide what that means.
class WorkspaceNotificationCenter
{
public:
    using Observer = std::function<void(const std::optional<RunningApplication> &application)>;

    virtual ~WorkspaceNotificationCenter() = default;

    /// Adds an observer for one notification, kept for the life of the centre; called on the
    /// main thread in the order the observers were added. Returns a token naming it.
    virtual int addObserver(WorkspaceNotification notification, Observer observer) = 0;
};

} // namespace pellix
