/*
 * Represents one process as something that can be activated, holding only its identifier, its
 * bundle URL and a shared handle to the desktop. Every question to the desktop goes through one
 * helper that moves it to the main thread, so callers may be on another thread. Nothing is cached:
 * whether the process still runs is asked anew each time.
 */
#include "windows/SystemSingleWindowRunningApplicationController.h"

namespace pellix {

SystemSingleWindowRunningApplicationController::SystemSingleWindowRunningApplicationController(qint32 processIdentifier,
    std::optional<QUrl> bundleURL, std::shared_ptr<ProcessWindowActivating> desktop, MainExecutor &mainExecutor)
    : m_processIdentifier(processIdentifier)
    , m_bundleURL(std::move(bundleURL))
    , m_desktop(std::move(desktop))
    , m_mainExecutor(&mainExecutor)
{ }

SystemSingleWindowRunningApplicationController SystemSingleWindowRunningApplicationController::make(
    const RunningApplication &application, std::shared_ptr<ProcessWindowActivating> desktop, MainExecutor &mainExecutor)
{
    return SystemSingleWindowRunningApplicationController(
        application.processIdentifier, application.bundleURL, std::move(desktop), mainExecutor);
}

template <typename Result>
Result SystemSingleWindowRunningApplicationController::onMain(const std::function<Result()> &operation) const
{
    // Already on the main thread, the operation runs directly instead of being handed to the
    // executor; otherwise the result is written through a reference to a local, which relies on
    // `runOnMain` returning only after the operation is done.
    if (m_mainExecutor->isMainThread())
        return operation();
    Result result {};
    m_mainExecutor->runOnMain([&] { result = operation(); });
    return result;
}

std::optional<RunningApplication> SystemSingleWindowRunningApplicationController::runningApplication() const
{
    return onMain<std::optional<RunningApplication>>([this]() -> std::optional<RunningApplication> {
        return m_desktop ? m_desktop->runningApplication(m_processIdentifier) : std::nullopt;
    });
}

bool SystemSingleWindowRunningApplicationController::activate(ApplicationActivationOptions options) const
{
    return onMain<bool>([this, options] {
        // The existence check and the activation share one main-thread step; a null desktop or an
        // exited process gives false before any window is touched.
        if (!m_desktop || !m_desktop->runningApplication(m_processIdentifier))
            return false;
        return m_desktop->activateProcessWindow(m_processIdentifier, options);
    });
}

// The source application is ignored, so activating on behalf of another application gives the same
// result as `activate`.
bool SystemSingleWindowRunningApplicationController::activateFromApplication(
    const RunningApplication &, ApplicationActivationOptions options) const
{
    return activate(options);
}

} // namespace pellix
