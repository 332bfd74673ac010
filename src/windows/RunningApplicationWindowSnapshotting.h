#pragma once

#include "windows/AccessibilityElement.h"
#include "windows/WindowOrderingProviding.h"

#include <QList>

#include <optional>

namespace pellix {

/// Finds the accessibility element of one window of a running application.
class RunningApplicationWindowResolving
{
public:
    virtual ~RunningApplicationWindowResolving() = default;

    /// The eligible window element with that window number, when the application is the process
    /// asked for.
    virtual std::optional<AccessibilityElement> windowElement(qint32 processIdentifier, qint64 windowNumber,
        qint32 applicationProcessIdentifier)
        = 0;
};

/// Lists an application's eligible accessibility windows front to back.
class RunningApplicationWindowSnapshotting : public RunningApplicationWindowResolving
{
public:
    virtual QList<AccessibilityElement> orderAccessibilityWindows(qint32 applicationProcessIdentifier,
        const QList<WindowOrderKey> &frontToBack)
        = 0;
};

} // namespace pellix
