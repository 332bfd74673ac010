/*
 * Assembles the collaborators that list and activate windows for the two dynamic choice resolvers,
 * and builds the callbacks that report running applications, their icons and the frontmost one.
 * The X11 session, accessibility backend, window number provider, window server and activation
 * bridge context are created or fetched once and used by both resolvers, while ordering, snapshot
 * and activation services are built separately for each. Window listings start through one
 * callback, which decides whether what earlier listings read may be reused. The closures hold
 * shared pointers, so their collaborators outlive the function that wired them.
 */
#include "app/DynamicChoiceWiring.h"

#include "core/Clock.h"
#include "core/QtMainExecutor.h"
#include "engine/overlay/CurrentSuggestionOverlayPresenter.h"
#include "engine/overlay/OverlayActivationBridge.h"
#include "platform/x11/X11AccessibilityBackend.h"
#include "platform/x11/X11Session.h"
#include "platform/x11/X11WindowAccessibilityController.h"
#include "platform/x11/X11WindowActivator.h"
#include "platform/x11/X11WindowInfoProvider.h"
#include "platform/x11/X11WindowObservation.h"
#include "platform/x11/X11WindowServerSymbolResolver.h"
#include "platform/xdg/DesktopEntry.h"
#include "platform/xdg/DesktopEntryIndex.h"
#include "platform/xdg/XdgApplicationDirectories.h"
#include "platform/xdg/XdgApplicationNames.h"
#include "windows/AccessibilityApplicationWindowResolver.h"
#include "windows/AccessibilityRunningApplicationWindowSnapshotter.h"
#include "windows/AccessibilityWindowNumberProvider.h"
#include "windows/AccessibilityWindows.h"
#include "windows/ActivationBridgeContext.h"
#include "windows/ApplicationDynamicChoiceResolver.h"
#include "windows/CGWindowOrderingProvider.h"
#include "windows/CurrentSelfApplicationController.h"
#include "windows/PrivateWindowServer.h"
#include "windows/QtMainLoopPump.h"
#include "windows/RunningApplicationsDynamicChoiceResolver.h"
#include "windows/WindowFocusCoordinator.h"
#include "windows/WorkspaceRunningApplicationsResolver.h"

#include <QFileInfo>
#include <QHash>
#include <QThread>

#include <mutex>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

/// The collaborators each resolver owns for itself.
struct ResolverWindowServices
{
    // Built without the on-screen-only option, so the order is not limited to windows that are on
    // screen.
    std::shared_ptr<WindowOrderingProviding> windowOrderingProvider;
    // The same list limited to on-screen windows; only the running-applications resolver takes it.
    std::shared_ptr<WindowOrderingProviding> shownWindowOrderingProvider;
    std::shared_ptr<AllSpacesWindowSnapshotting> allSpacesWindowSnapshotter;
    std::shared_ptr<RunningApplicationWindowActivator> windowActivator;
};

} // namespace

PluginDynamicChoiceRegistry::Resolvers makeDefaultDynamicChoiceResolvers(const DynamicChoiceServices &services)
{
    // `windowObservation` is not asserted because it may be null. Listings then take a new
    // snapshot each time, and the running-applications resolver gets an empty change counter.
    Q_ASSERT(services.session && services.runningApplications && services.windowObservationStore
        && services.applicationActivator);
    const std::shared_ptr<X11Session> session = services.session;
    MainExecutor &main = QtMainExecutor::shared();
    // The process-wide window server lives for the whole process.
    const std::shared_ptr<PrivateWindowServer> server(&PrivateWindowServer::shared(), [](PrivateWindowServer *) { });
    const auto backend = std::make_shared<X11AccessibilityBackend>(session);
    const auto windowNumbers = std::make_shared<AccessibilityWindowNumberProvider>(server, backend);
    // The backend is captured by value, so the predicate keeps it alive wherever the resolvers and
    // registries store it.
    const auto eligibility = [backend](const AccessibilityElement &element) {
        return isEligibleStandardWindow(*backend, element);
    };
    const auto frontmost = [session] { return session->frontmostProcessIdentifier(); };
    const auto windowExists = [backend](const WindowIdentity &identity) {
        return windowStillExists(*backend, identity);
    };
    const auto beginActivationReads = makeX11ActivationReads(session);
    // A kept snapshot needs an observation that exists, is valid and belongs to the calling
    // thread. A listing started on another thread therefore gets a fresh snapshot even while the
    // observation is working. Validity is tested at each listing, so the choice can change during
    // the run.
    const auto beginWindowListing = [session, observation = services.windowObservation] {
        // Changes the server reported before the listing reach the observed-window store first,
        // so a window that changed is read afresh, never listed as it was. The events are read on
        // the main thread, where listings run.
        // What earlier listings read stays true until an event says otherwise, so only what
        // changed is read again.
        if (observation && observation->isValid() && QThread::currentThread() == observation->thread()) {
            // The catch-up has to come before the kept snapshot begins; in the reverse order the
            // listing could start from data that a pending event has already made stale.
            observation->catchUp();
            return session->beginKeptSnapshot();
        }
        return session->beginSnapshot();
    };
    const auto desktop = std::make_shared<X11WindowActivator>();
    // The window manager activates a chosen window on a pager's request with the user's time: the
    // bridge neither shows nor focuses a window of pellix's, and pellix does not activate itself
    // first (which would bring one of its own windows, and its desktop, to front on the way).
    const auto bridgeContext = std::make_shared<ActivationBridgeContext>(ActivationBridgeContext::Environment {
        std::make_shared<OverlayActivationBridge>(std::make_shared<CurrentSuggestionOverlayPresenter>(), false),
        std::make_shared<CurrentSelfApplicationController>(nullptr, main), frontmost, &main, &SteadyClock::shared(),
        &QtMainLoopPump::shared() });

    // Activation asks for the stacking order again and again while it waits for the window
    // manager: those lists are read like a listing's, so only what changed is read again.
    const auto makeWindowServices = [&]() {
        // Capturing by reference is enough here, because this lambda is called only while the
        // enclosing function runs and is never stored.
        const auto frontmostChecker = [&] {
            return std::make_shared<LiveWindowFrontmostChecker>(
                std::make_shared<CGWindowOrderingProvider>(
                    std::make_shared<X11WindowInfoProvider>(session, beginWindowListing),
                    kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements),
                windowNumbers);
        };
        // The focus coordinator and the window activator below receive this same controller, so
        // both act on windows through one object.
        const auto accessibility = std::make_shared<X11WindowAccessibilityController>(session, beginWindowListing);
        const auto focus = std::make_shared<WindowFocusCoordinator>(accessibility, frontmostChecker(),
            WindowFocusCoordinator::Environment { frontmost, &main, &SteadyClock::shared(), &QtMainLoopPump::shared() });
        // Shared by the all-spaces registry and the window activator of one resolver, so both
        // apply the same eligibility rule and window numbering.
        const auto snapshotter
            = std::make_shared<AccessibilityRunningApplicationWindowSnapshotter>(backend, windowNumbers, eligibility);
        AllSpacesWindowRegistry::Collaborators registry;
        // This provider gets no listing callback, unlike the one in the frontmost checker. The
        // resolvers receive that callback themselves, as their `beginWindowListing` dependency.
        registry.windowInfoProvider = std::make_shared<X11WindowInfoProvider>(session);
        registry.accessibilitySnapshotter = snapshotter;
        registry.privateWindowServer = server;
        registry.windowNumberProvider = windowNumbers;
        registry.windowObservationStore = services.windowObservationStore;
        registry.accessibilityBackend = backend;
        registry.windowEligibility = eligibility;
        registry.clock = &SteadyClock::shared();
        // One provider backs both ordering providers; they differ only in their option flags.
        const auto windowList = std::make_shared<X11WindowInfoProvider>(session);
        // The initialisers follow the field order of `ResolverWindowServices`. The first two have
        // the same type, so swapping them would still compile but would exchange the full order
        // and the on-screen order.
        return ResolverWindowServices {
            std::make_shared<CGWindowOrderingProvider>(windowList, kCGWindowListExcludeDesktopElements),
            std::make_shared<CGWindowOrderingProvider>(
                windowList, kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements),
            std::make_shared<AllSpacesWindowRegistry>(std::move(registry)),
            std::make_shared<RunningApplicationWindowActivator>(RunningApplicationWindowActivator::Dependencies {
                focus, snapshotter, server, accessibility, makeDefaultPrivateFocusContextRunner(bridgeContext),
                desktop, makeDefaultActivationHandoffRunner(bridgeContext), &main, windowExists,
                beginActivationReads }),
        };
    };

    // Each call to `makeWindowServices` builds a new registry, focus coordinator and window
    // activator, so the resolvers do not share these. They still meet in the window observation
    // store, which both registries and both resolvers are given.
    const ResolverWindowServices forApplication = makeWindowServices();
    AccessibilityApplicationWindowResolver::Dependencies application;
    application.runningApplicationProvider = services.runningApplications;
    // The desktop file id plays the part of the bundle identifier; the running-application
    // resolver further down maps paths with the same function, so the ids agree.
    application.bundleIdentifierAtPath = [](const QString &path) { return XdgApplicationDirectories::desktopFileId(path); };
    application.windowOrderingProvider = forApplication.windowOrderingProvider;
    application.allSpacesWindowSnapshotter = forApplication.allSpacesWindowSnapshotter;
    application.windowObservationStore = services.windowObservationStore;
    application.privateWindowServer = server;
    application.windowEligibility = eligibility;
    application.windowActivator = forApplication.windowActivator;
    application.beginWindowListing = beginWindowListing;

    const ResolverWindowServices forRunning = makeWindowServices();
    WorkspaceRunningApplicationsResolver::Dependencies running;
    running.runningApplicationProvider = services.runningApplications;
    running.windowOrderingProvider = forRunning.windowOrderingProvider;
    running.shownWindowOrderingProvider = forRunning.shownWindowOrderingProvider;
    running.allSpacesWindowSnapshotter = forRunning.allSpacesWindowSnapshotter;
    running.windowObservationStore = services.windowObservationStore;
    running.privateWindowServer = server;
    running.windowEligibility = eligibility;
    running.applicationActivator = services.applicationActivator;
    running.windowActivator = forRunning.windowActivator;
    running.beginWindowListing = beginWindowListing;
    // The open choices follow the changes the observation tells (see PellixApplication).
    std::function<quint64()> windowChanges;
    // Validity is tested once, while wiring. If the observation is missing or invalid at this
    // point, `windowChanges` stays an empty function for the resolver's whole life, so the
    // receiver has to check it before calling.
    if (const auto observation = services.windowObservation; observation && observation->isValid())
        windowChanges = [observation] { return observation->windowChanges(); };

    return {
        std::make_shared<ApplicationDynamicChoiceResolver>(
            std::make_shared<AccessibilityApplicationWindowResolver>(std::move(application)),
            &XdgApplicationNames::read),
        std::make_shared<RunningApplicationsDynamicChoiceResolver>(
            std::make_shared<WorkspaceRunningApplicationsResolver>(std::move(running)), std::move(windowChanges)),
    };
}

// The resolver rests on two callbacks: one lists the running applications anew at each call, the
// other turns a path into its desktop file id. The first owns the icon cache through a shared
// pointer, so copies of the callback use one cache and it lives as long as they do.
RunningApplicationResolver makeLiveRunningApplicationResolver(std::shared_ptr<RunningApplicationProviding> applications)
{
    // Overlay rows ask for every row; an entry's icon is read once per entry file.
    struct IconCache
    {
        // Guards `iconByEntry`. It stays locked while an entry file is read, so simultaneous
        // callers wait for that result instead of reading the file again.
        std::mutex mutex;
        // Keyed by the entry's local path. Nothing is removed, so an icon read once stays the
        // answer for as long as the cache lives.
        QHash<QString, QString> iconByEntry;
    };
    auto icons = std::make_shared<IconCache>();
    const auto iconOf = [icons](const QUrl &bundleURL) -> QString {
        // A URL that is not a local file yields an empty path, which fails the suffix test and
        // gives no icon without touching the cache.
        const QString path = bundleURL.toLocalFile();
        if (!path.endsWith(u".desktop"_s))
            return {};
        std::lock_guard lock(icons->mutex);
        if (const auto found = icons->iconByEntry.constFind(path); found != icons->iconByEntry.cend())
            return *found;
        const auto entry = DesktopEntry::load(path);
        // An entry that cannot be loaded is cached with an empty icon too, so it is not tried
        // again for each row.
        const QString icon = entry ? entry->icon : QString();
        icons->iconByEntry.insert(path, icon);
        return icon;
    };
    return RunningApplicationResolver(
        [applications, iconOf] {
            QList<RunningApplicationDescriptor> descriptors;
            // An application without a bundle URL still gets a descriptor, with an empty icon.
            for (const RunningApplication &application : applications->runningApplications())
                descriptors.append({ application.bundleIdentifier, application.bundleURL,
                    application.bundleURL ? iconOf(*application.bundleURL) : QString() });
            return descriptors;
        },
        [](const QString &path) { return XdgApplicationDirectories::desktopFileId(path); });
}

// Answers whether the desktop entry index holds a different file under the id of the application's
// own entry. If the application runs from a system-wide `foo.desktop` while the index lists a
// user's `foo.desktop`, the answer is true. Paths that are not desktop entries, and ids the index
// does not hold, give false.
bool runningApplicationMayChangeIcon(const QString &applicationPath)
{
    if (!applicationPath.endsWith(u".desktop"_s))
        return false;
    const std::optional<QString> id = XdgApplicationDirectories::desktopFileId(applicationPath);
    if (!id || !id->endsWith(u".desktop"_s))
        return false;
    // Index ids are compared without the suffix, and ".desktop" has 8 characters, so "foo.desktop"
    // becomes "foo". The check above guarantees that the suffix is there to remove.
    const QString bare = id->chopped(8);
    // The first entry with this id decides. Canonical paths are compared, so a symbolic link to
    // the application's own entry counts as the same file.
    for (const IndexedDesktopEntry &entry : DesktopEntryIndex::shared().entries())
        if (entry.id == bare)
            return QFileInfo(entry.filePath).canonicalFilePath() != QFileInfo(applicationPath).canonicalFilePath();
    return false;
}

// The provider is asked at each call, so the result follows the focus. An empty result means
// either that there is no frontmost application or that it has no bundle identifier; callers
// cannot tell the two apart.
std::function<std::optional<QString>()> makeFrontmostApplicationID(
    std::shared_ptr<RunningApplicationProviding> applications)
{
    return [applications]() -> std::optional<QString> {
        const std::optional<RunningApplication> frontmost = applications->frontmostApplication();
        return frontmost ? frontmost->bundleIdentifier : std::nullopt;
    };
}

} // namespace pellix
