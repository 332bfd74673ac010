#pragma once

#include "windows/AppActivationPolicyCoordinator.h"

namespace pellix {

/// This application's activation policy as its windows make it: regular while one of its
/// top-level windows shows in the task bar, else accessory. X11 has no policy of its own to set,
/// so every change is refused.
class QtAppActivationPolicyController final : public AppActivationPolicyControlling
{
public:
    ApplicationActivationPolicy activationPolicy() const override;
    bool setActivationPolicy(ApplicationActivationPolicy policy) override;
};

} // namespace pellix
