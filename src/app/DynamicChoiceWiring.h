#pragma once

#include "core/Executor.h"
#include "engine/RunningApplicationResolver.h"
#include "windows/ApplicationActivating.h"
#include "windows/PluginDynamicChoiceRegistry.h"
#include "windows/RunningApplicationProviding.h"
#include "windows/WindowObservationCaching.h"

#include <memory>

namespace pellix {

class X11Session;
class X11WindowObservation;

/// What the live dynamic-choice resolvers are built from.
struct DynamicChoiceServices
{
    std::shared_ptr<X11Session> session;
    std::shared_ptr<RunningApplicationProviding> runningApplications;
    std::shared_ptr<WindowObservationCaching> windowObservationStore;
    std::shared_ptr<ApplicationActivating> applicationActivator;
    /// When set, each listing first handles the window events the server sent before it.
    std::shared_ptr<X11WindowObservation> windowObservation = nullptr;
};

/// The application window resolver, then the running-applications resolver, each with its own
/// focus sequence, window order, window snapshots and all-desktops registry; the window server,
/// the window-number provider, the observed-window store and the activation bridge are common.
/// They serve the process-wide registry, so they reach the main thread and the overlay through
/// their process-wide instances.
PluginDynamicChoiceRegistry::Resolvers makeDefaultDynamicChoiceResolvers(const DynamicChoiceServices &services);

/// The running applications as the overlay rows and the engine see them: the service's list with
/// each desktop entry's icon, and desktop-file ids for configured paths.
RunningApplicationResolver makeLiveRunningApplicationResolver(std::shared_ptr<RunningApplicationProviding> applications);

/// Whether a running application found for an overlay row's path by `makeLiveRunningApplicationResolver`
/// could have another icon than the entry at the path: only when the path is a desktop entry that
/// another installed entry of its desktop-file id shadows. A running application's icon is that of
/// the installed entry of its desktop-file id or of the file at the path; a program without an
/// entry has none.
bool runningApplicationMayChangeIcon(const QString &applicationPath);

/// The desktop-file id of the application that owns the active window, when it has one.
std::function<std::optional<QString>()> makeFrontmostApplicationID(
    std::shared_ptr<RunningApplicationProviding> applications);

} // namespace pellix
