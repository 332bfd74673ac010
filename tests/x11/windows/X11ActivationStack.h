/*
 * Builds the objects a window activation runs through on a given X11 session, so that a test can
 * call the finished activator or look at one of its parts. The window server and the accessibility
 * backend come first, window numbers, snapshots and focus build on them, then come the overlay,
 * its presenter and the bridge context, and the activator takes its dependencies last. Parts that
 * have to agree share one instance: the window-number provider serves both snapshots and the
 * frontmost check, and one context serves both runners.
 */
#pragma once

// The live activation paths on a real display: the window server over EWMH, the accessibility
// controller, the focus sequence, the suggestion overlay's bridge and the window activator, as the
// application wires them.

#include "core/Clock.h"
#include "core/QtMainExecutor.h"
#include "engine/overlay/CurrentSuggestionOverlayPresenter.h"
#include "engine/overlay/FontTextMeasurer.h"
#include "engine/overlay/OverlayActivationBridge.h"
#include "engine/overlay/QtSuggestionOverlayWindowBackend.h"
#include "engine/overlay/SuggestionOverlay.h"
#include "platform/x11/X11AccessibilityBackend.h"
#include "platform/x11/X11OverlayWindowHints.h"
#include "platform/x11/X11Session.h"
#include "platform/x11/X11WindowAccessibilityController.h"
#include "platform/x11/X11WindowActivator.h"
#include "platform/x11/X11WindowInfoProvider.h"
#include "platform/x11/X11WindowServerSymbolResolver.h"
#include "windows/AccessibilityRunningApplicationWindowSnapshotter.h"
#include "windows/AccessibilityWindows.h"
#include "windows/AccessibilityWindowNumberProvider.h"
#include "windows/ActivationBridgeContext.h"
#include "windows/CGWindowOrderingProvider.h"
#include "windows/CurrentSelfApplicationController.h"
#include "windows/PrivateWindowServer.h"
#include "windows/QtMainLoopPump.h"
#include "windows/RunningApplicationWindowActivator.h"
#include "windows/WindowFocusCoordinator.h"

namespace pellix::test {

// Everything is assigned in the constructor's body, so the order of the statements there is the
// order of construction, and each part may use just those made above it.
struct X11ActivationStack
{
    // `x11Session` is moved from at once; the body has to use the member `session`.
    explicit X11ActivationStack(std::shared_ptr<X11Session> x11Session,
        PrivateWindowServer::Environment serverEnvironment = {})
        : session(std::move(x11Session))
    {
        // An environment without a resolver counts as not given and is replaced whole, so other
        // fields set in it are lost. To swap one function, start from
        // makeX11PrivateWindowServerEnvironment() and change that field.
        if (!serverEnvironment.resolver)
            serverEnvironment = makeX11PrivateWindowServerEnvironment(session);
        server = std::make_shared<PrivateWindowServer>(std::move(serverEnvironment));
        backend = std::make_shared<X11AccessibilityBackend>(session);
        numbers = std::make_shared<AccessibilityWindowNumberProvider>(server, backend);
        snapshotter = std::make_shared<AccessibilityRunningApplicationWindowSnapshotter>(backend, numbers);
        accessibility = std::make_shared<X11WindowAccessibilityController>(session);
        auto order = std::make_shared<CGWindowOrderingProvider>(std::make_shared<X11WindowInfoProvider>(session),
            kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements);
        // Holds the session itself rather than `this`. It reads the session directly, so a
        // frontmost reader replaced in `serverEnvironment` reaches the window server but neither
        // the focus coordinator nor the bridge context.
        const auto frontmost = [s = session] { return s->frontmostProcessIdentifier(); };
        focus = std::make_shared<WindowFocusCoordinator>(accessibility,
            std::make_shared<LiveWindowFrontmostChecker>(order, numbers),
            WindowFocusCoordinator::Environment { frontmost, &QtMainExecutor::shared(), &SteadyClock::shared(),
                &QtMainLoopPump::shared() });

        SuggestionOverlayEnvironment overlayEnvironment;
        overlayEnvironment.windowHints = std::make_shared<X11OverlayWindowHints>();
        overlay = std::make_unique<SuggestionOverlay>(QtMainExecutor::shared(),
            std::make_unique<QtSuggestionOverlayWindowBackend>(overlayEnvironment), FontTextMeasurer::shared());
        // Built on the overlay object itself, so the overlay has to exist by now.
        presenter = std::make_shared<CurrentSuggestionOverlayPresenter>(*overlay, QtMainExecutor::shared());
        desktop = std::make_shared<X11WindowActivator>();
        context = std::make_shared<ActivationBridgeContext>(ActivationBridgeContext::Environment {
            std::make_shared<OverlayActivationBridge>(presenter, false),
            std::make_shared<CurrentSelfApplicationController>(nullptr, QtMainExecutor::shared()), frontmost,
            &QtMainExecutor::shared(), &SteadyClock::shared(), &QtMainLoopPump::shared() });
        // The dependencies are given by position, so their order must follow the declaration of
        // Dependencies. The lambda keeps the backend alive by its own pointer and lets the
        // activator ask whether the chosen window still exists.
        activator = std::make_shared<RunningApplicationWindowActivator>(RunningApplicationWindowActivator::Dependencies {
            focus, snapshotter, server, accessibility, makeDefaultPrivateFocusContextRunner(context), desktop,
            makeDefaultActivationHandoffRunner(context), &QtMainExecutor::shared(),
            [b = backend](const WindowIdentity &identity) { return windowStillExists(*b, identity); },
            makeX11ActivationReads(session) });
    }

    std::shared_ptr<X11Session> session;
    std::shared_ptr<PrivateWindowServer> server;
    std::shared_ptr<X11AccessibilityBackend> backend;
    std::shared_ptr<AccessibilityWindowNumberProvider> numbers;
    std::shared_ptr<AccessibilityRunningApplicationWindowSnapshotter> snapshotter;
    std::shared_ptr<X11WindowAccessibilityController> accessibility;
    std::shared_ptr<WindowFocusCoordinator> focus;
    // Declared before the presenter and the context: members go in reverse order, so those two let
    // go before the overlay is destroyed.
    std::unique_ptr<SuggestionOverlay> overlay;
    std::shared_ptr<CurrentSuggestionOverlayPresenter> presenter;
    std::shared_ptr<X11WindowActivator> desktop;
    std::shared_ptr<ActivationBridgeContext> context;
    std::shared_ptr<RunningApplicationWindowActivator> activator;
};

} // namespace pellix::test
