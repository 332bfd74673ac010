#pragma once

// The activation paths over fakes, for the tests of the paths and of the resolvers that use them.

#include "fakes/FakeActivationPaths.h"
#include "fakes/FakeMainLoopPump.h"
#include "fakes/FakeProcessWindowActivator.h"
#include "fakes/FakeWindowAccessibilityController.h"
#include "fakes/ManualExecutor.h"
#include "windows/ActivationBridgeContext.h"
#include "windows/ApplicationOnlyActivation.h"
#include "windows/PrivateWindowFocusAttempt.h"
#include "windows/RunningApplicationWindowActivator.h"

namespace pellix::test {

/// A bridge context over fakes in virtual time; the active window's process is a plain field.
struct BridgeFixture
{
    explicit BridgeFixture(bool callerOnMain)
        : executor(callerOnMain)
    { }

    HopCountingExecutor executor;
    ManualExecutor clock;
    FakeMainLoopPump pump { clock };
    std::shared_ptr<FakeActivationBridge> bridge = std::make_shared<FakeActivationBridge>(executor);
    std::shared_ptr<FakeSelfApplication> self = std::make_shared<FakeSelfApplication>();
    std::optional<qint32> frontmost;
    std::shared_ptr<ActivationBridgeContext> context = std::make_shared<ActivationBridgeContext>(
        ActivationBridgeContext::Environment { bridge, self, [this] { return frontmost; }, &executor, &clock, &pump });
};

/// The chosen-window activation on the command queue over fakes: the live bridge context, the
/// live application-only activation, a scripted window server, lookup and focus sequence.
struct ActivatorFixture
{
    BridgeFixture bridge { false };
    std::shared_ptr<FakePrivateWindowServer> server = std::make_shared<FakePrivateWindowServer>();
    std::shared_ptr<FakeWindowLookup> lookup = std::make_shared<FakeWindowLookup>();
    std::shared_ptr<FakeWindowFocusing> focus = std::make_shared<FakeWindowFocusing>();
    std::shared_ptr<FakeWindowAccessibilityController> accessibility
        = std::make_shared<FakeWindowAccessibilityController>();
    std::shared_ptr<FakeProcessWindowActivator> desktop = std::make_shared<FakeProcessWindowActivator>();
    /// Windows closed since they were listed.
    std::shared_ptr<QSet<WindowIdentity>> goneWindows = std::make_shared<QSet<WindowIdentity>>();

    RunningApplicationWindowActivator activator()
    {
        return RunningApplicationWindowActivator({ focus, lookup, server, accessibility,
            makeDefaultPrivateFocusContextRunner(bridge.context), desktop,
            makeDefaultActivationHandoffRunner(bridge.context), &bridge.executor,
            [gone = goneWindows](const WindowIdentity &identity) { return !gone->contains(identity); }, {} });
    }
};

} // namespace pellix::test
