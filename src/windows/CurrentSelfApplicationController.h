#pragma once

#include "core/Executor.h"
#include "windows/RunningApplicationActivating.h"

#include <memory>

namespace pellix {

/// Activates the system's own windows. On X there is nothing to yield: a window manager honours
/// the next pager-sourced activation request without it, so `yieldActivation` does nothing.
class CurrentSelfApplicationController final : public SelfApplicationActivating
{
public:
    /// `mainExecutor` must outlive the controller.
    CurrentSelfApplicationController(std::shared_ptr<ProcessWindowActivating> desktop, MainExecutor &mainExecutor);

    /// Brings this process's topmost window to the front; on X the request is the same with or
    /// without ignoring other applications.
    void activateSelf(bool ignoringOtherApplications) const override;
    void yieldActivation(const RunningApplication &application) const override;

private:
    std::shared_ptr<ProcessWindowActivating> m_desktop;
    MainExecutor *m_mainExecutor;
};

} // namespace pellix
