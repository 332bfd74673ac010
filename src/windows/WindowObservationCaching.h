#pragma once

#include "windows/AccessibilityElement.h"
#include "windows/ObservedWindowRecord.h"
#include "windows/RunningApplication.h"
#include "windows/WindowIdentity.h"

#include <QList>
#include <QRectF>
#include <QSet>

#include <optional>

namespace pellix {

/// The observed-window store as the window registry and the choice resolvers reach it. Every
/// operation may be called from any thread.
class WindowObservationCaching
{
public:
    virtual ~WindowObservationCaching() = default;

    /// Starts watching every running regular application once the accessibility interface may
    /// be used; a repeated call observes them again.
    virtual void start() = 0;

    /// Observes the given applications (regular ones only) and reads their windows; drops every
    /// trace of observed applications that no longer run as regular applications.
    virtual void observeApplications(const QList<RunningApplication> &applications) = 0;

    /// Reads one accessibility window of a process into the store and registers its
    /// notifications.
    virtual void observeWindow(const AccessibilityElement &window, qint32 processIdentifier) = 0;

    /// Merges what a source saw of a window: given values replace stored ones, absent ones keep
    /// them. A report without anything for an unknown window stores nothing.
    virtual void recordWindow(qint32 processIdentifier, qint64 windowNumber, std::optional<QString> title,
        std::optional<QRectF> frame, std::optional<AccessibilityElement> element)
        = 0;

    /// Drops the process's records that are not among `observedIdentities`: all of them when
    /// `removesAllUnobserved`, else those no source reported for more than 30 s.
    virtual void reconcileWindows(
        qint32 processIdentifier, const QSet<WindowIdentity> &observedIdentities, bool removesAllUnobserved)
        = 0;

    /// The process's records, most recently seen first (equal times: lower window number first).
    virtual QList<ObservedWindowRecord> observedWindows(qint32 processIdentifier) = 0;

    virtual std::optional<ObservedWindowRecord> observedWindow(const WindowIdentity &identity) = 0;

    /// True when the process is dirty, was never reconciled, or was reconciled more than
    /// `maximumAge` seconds ago.
    virtual bool needsReconciliation(qint32 processIdentifier, double maximumAge) = 0;

    /// Read before a full listing and handed back to `markReconciled` after it.
    virtual quint64 reconciliationGeneration(qint32 processIdentifier) = 0;

    /// Clears the dirty flag and stamps the time, unless a change was reported after
    /// `generation` was read.
    virtual void markReconciled(qint32 processIdentifier, quint64 generation) = 0;
};

} // namespace pellix
