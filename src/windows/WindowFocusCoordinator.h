#pragma once

#include "core/Clock.h"
#include "core/Executor.h"
#include "windows/MainLoopPumping.h"
#include "windows/WindowFocusing.h"
#include "windows/WindowNumberProviding.h"
#include "windows/WindowOrderingProviding.h"

#include <functional>
#include <memory>

namespace pellix {

/// Frontmost checks over the window server's front-to-back list, fetched anew on every check.
class LiveWindowFrontmostChecker final : public WindowFrontmostChecking
{
public:
    LiveWindowFrontmostChecker(std::shared_ptr<WindowOrderingProviding> windowOrderingProvider,
        std::shared_ptr<WindowNumberProviding> windowNumberProvider);

    std::optional<qint64> windowNumber(const AccessibilityElement &window) override;
    /// The list is not empty and its first key is exactly this process and window.
    bool isWindowFrontmost(qint32 processIdentifier, qint64 windowNumber) override;

private:
    std::shared_ptr<WindowOrderingProviding> m_windowOrderingProvider;
    std::shared_ptr<WindowNumberProviding> m_windowNumberProvider;
};

/// Checks until the window is first in the window order or `timeout` seconds passed, serving the
/// event loop in steps of `step` seconds between checks; one last check after the deadline.
bool waitUntilWindowFrontmost(qint32 processIdentifier, qint64 windowNumber, WindowFrontmostChecking &checker,
    double timeout, double step, const Clock &clock, MainLoopPumping &pump);

/// Makes a window its application's main and focused window, raised, with the application in
/// front, in one fixed sequence of accessibility steps, each written to the activation log under
/// "windowFocus". The sequence always runs on the main thread.
class WindowFocusCoordinator final : public WindowFocusing
{
public:
    struct Environment
    {
        /// The frontmost application's process, read on the main thread.
        std::function<std::optional<qint32>()> frontmostProcessIdentifier;
        /// Must outlive the coordinator.
        MainExecutor *mainExecutor = nullptr;
        const Clock *clock = nullptr;
        MainLoopPumping *mainLoopPump = nullptr;
    };

    static constexpr double kFrontmostWaitTimeout = 0.2;
    static constexpr double kFrontmostWaitStep = 0.01;

    WindowFocusCoordinator(std::shared_ptr<WindowAccessibilityControlling> accessibilityController,
        std::shared_ptr<WindowFrontmostChecking> frontmostChecker, Environment environment);

    /// Runs the sequence in place on the main thread; from any other thread it waits for the
    /// main thread to run it.
    bool focusWindow(const AccessibilityElement &window, const AccessibilityElement &applicationElement,
        const std::optional<RunningApplication> &application, const RefreshWindow &refreshWindow,
        const ActivateApplication &activateApplication) override;

    bool runFocusSequence(const AccessibilityElement &window, const AccessibilityElement &applicationElement,
        const std::optional<RunningApplication> &application, const RefreshWindow &refreshWindow,
        const ActivateApplication &activateApplication);

private:
    AccessibilityError setAndLog(const AccessibilityElement &element, const char16_t *attribute,
        const QVariant &value, const char16_t *event);
    AccessibilityError raiseAndLog(const AccessibilityElement &element, const char16_t *event);

    std::shared_ptr<WindowAccessibilityControlling> m_accessibilityController;
    std::shared_ptr<WindowFrontmostChecking> m_frontmostChecker;
    Environment m_environment;
};

} // namespace pellix
