#pragma once

#include "windows/RunningApplication.h"

#include <QList>

#include <optional>

namespace pellix {

/// The running-application service: which applications run, which one is in front and which
/// one is this process. Every operation may be called from any thread and answers what the
/// desktop says at that moment.
class RunningApplicationProviding
{
public:
    virtual ~RunningApplicationProviding() = default;

    /// The running applications in the workspace's order (the order in which they were first
    /// seen); this process is always among them.
    virtual QList<RunningApplication> runningApplications() = 0;

    /// The running application of a process, absent when it is not one.
    virtual std::optional<RunningApplication> runningApplication(qint32 processIdentifier) = 0;

    /// The application in front: the owner of the active window. Absent when no window is active.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;

    /// This process as a running application.
    virtual RunningApplication currentApplication() = 0;
};

} // namespace pellix
