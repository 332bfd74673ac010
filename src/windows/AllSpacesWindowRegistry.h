#pragma once

#include "core/Clock.h"
#include "windows/AccessibilityBackend.h"
#include "windows/CGWindowInfoProviding.h"
#include "windows/PrivateWindowServerControlling.h"
#include "windows/RunningApplication.h"
#include "windows/RunningApplicationWindowSnapshotting.h"
#include "windows/TrackedWindow.h"
#include "windows/WindowNumberProviding.h"
#include "windows/WindowObservationCaching.h"
#include "windows/WindowOrderingProviding.h"
#include "windows/WindowServerSpaceSnapshot.h"

#include <QHash>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>

namespace pellix {

/// Lists one application's windows over every Space, front to back.
class AllSpacesWindowSnapshotting
{
public:
    virtual ~AllSpacesWindowSnapshotting() = default;

    virtual QList<TrackedWindow> windows(const RunningApplication &application, const QList<WindowOrderKey> &order) = 0;
};

/// One entry of the window server's window data.
struct CoreGraphicsWindowSnapshot
{
    qint64 windowID = 0;
    qint32 processIdentifier = 0;
    qint64 layer = 0;
    double alpha = 1.0;
    std::optional<QRectF> frame;
    QString title;
    bool isOnScreen = false;
    bool isFromSpaceList = false;

    /// Absent when the number, owner or layer is missing or not a number, or the owner does not
    /// fit a process identifier.
    static std::optional<CoreGraphicsWindowSnapshot> fromDescription(const QVariantMap &description,
        bool isFromSpaceList);
};

/// True when one of the window's Spaces is a visible one; a window without Spaces is on none.
bool isWindowOnVisibleSpace(const WindowServerSpaceSnapshot &snapshot, qint64 windowNumber);

/// A window without a usable accessibility element is listed only with a title and, when its
/// frame is known, at least 120 by 80 points: smaller ones are panels, tips and helpers.
bool passesWindowSizeRule(const QString &title, const std::optional<QRectF> &frame);

/// An application's windows on every Space, merged by window number from its accessibility
/// windows, the window server's window list and descriptions, the Space snapshot and the
/// observed-window store, which it keeps up to date with what it saw. May be called from any
/// thread; the only shared state is the cached Space snapshot, guarded by its own lock, which is
/// never held while another component is called.
class AllSpacesWindowRegistry final : public AllSpacesWindowSnapshotting
{
public:
    using WindowEligibility = std::function<bool(const AccessibilityElement &)>;

    struct Collaborators
    {
        std::shared_ptr<CGWindowInfoProviding> windowInfoProvider;
        std::shared_ptr<RunningApplicationWindowSnapshotting> accessibilitySnapshotter;
        std::shared_ptr<PrivateWindowServerControlling> privateWindowServer;
        std::shared_ptr<WindowNumberProviding> windowNumberProvider;
        std::shared_ptr<WindowObservationCaching> windowObservationStore;
        /// Reads the accessibility titles.
        std::shared_ptr<AccessibilityBackend> accessibilityBackend;
        WindowEligibility windowEligibility;
        /// Must outlive the registry.
        const Clock *clock = nullptr;
        double spaceSnapshotReuseInterval = 0.25;
    };

    explicit AllSpacesWindowRegistry(Collaborators collaborators);

    QList<TrackedWindow> windows(const RunningApplication &application, const QList<WindowOrderKey> &order) override;

    /// Fetched at most once per reuse interval; two callers that miss together both fetch.
    WindowServerSpaceSnapshot spaceSnapshot();

    /// "Current Space", "Space %d", "Spaces %@" (ascending numbers joined by ", ") or "Other
    /// Space", localized.
    static QString spaceDescription(const QList<quint64> &spaceIDs, bool isOnCurrentSpace,
        const QHash<quint64, int> &spaceIndexesByID);

    /// Windows in the order first, by their first place in it; then current-Space windows, titled
    /// windows, and lower window numbers.
    static void sortWindows(QList<TrackedWindow> &windows, const QList<WindowOrderKey> &order);

    /// The application's layer-0 windows with some opacity, merged by number, from the Space
    /// list's descriptions and the full window list.
    QList<CoreGraphicsWindowSnapshot> coreGraphicsWindows(qint32 processIdentifier,
        const WindowServerSpaceSnapshot &snapshot, const QList<QVariantMap> &spaceListDescriptions);

private:
    std::optional<QString> accessibilityTitle(const AccessibilityElement &element);

    Collaborators m_collaborators;
    std::mutex m_spaceSnapshotLock;
    struct CachedSnapshot
    {
        double createdAt = 0;
        WindowServerSpaceSnapshot snapshot;
    };
    std::optional<CachedSnapshot> m_cachedSpaceSnapshot;
};

} // namespace pellix
