#pragma once

#include "core/Executor.h"
#include "windows/RunningApplicationActivating.h"

#include <memory>

namespace pellix {

/// Activates one running application named by its process identifier. It keeps no handle to the
/// application: every operation looks the process up again, so a process that has exited
/// answers false and no activation reaches the desktop. Operations run on the main thread; other
/// callers wait for it.
class SystemSingleWindowRunningApplicationController final : public SingleWindowRunningApplicationActivating
{
public:
    /// `mainExecutor` must outlive the controller.
    SystemSingleWindowRunningApplicationController(qint32 processIdentifier, std::optional<QUrl> bundleURL,
        std::shared_ptr<ProcessWindowActivating> desktop, MainExecutor &mainExecutor);

    /// Copies the process identifier and bundle URL of the application.
    static SystemSingleWindowRunningApplicationController make(const RunningApplication &application,
        std::shared_ptr<ProcessWindowActivating> desktop, MainExecutor &mainExecutor);

    qint32 processIdentifier() const override { return m_processIdentifier; }
    std::optional<QUrl> bundleURL() const override { return m_bundleURL; }
    std::optional<RunningApplication> runningApplication() const override;
    bool activate(ApplicationActivationOptions options) const override;

    /// X has no activation on another application's behalf; the request goes out the same way as
    /// `activate`, as a pager's request that window managers honour.
    bool activateFromApplication(const RunningApplication &source, ApplicationActivationOptions options) const override;

private:
    template <typename Result> Result onMain(const std::function<Result()> &operation) const;

    qint32 m_processIdentifier;
    std::optional<QUrl> m_bundleURL;
    std::shared_ptr<ProcessWindowActivating> m_desktop;
    MainExecutor *m_mainExecutor;
};

} // namespace pellix
