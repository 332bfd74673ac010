#pragma once

#include "windows/RunningApplication.h"

#include <QString>

#include <memory>

namespace pellix {

/// Reads and sets this application's own activation policy.
class AppActivationPolicyControlling
{
public:
    virtual ~AppActivationPolicyControlling() = default;

    virtual ApplicationActivationPolicy activationPolicy() const = 0;
    /// The platform's answer: false when the policy could not be set.
    virtual bool setActivationPolicy(ApplicationActivationPolicy policy) = 0;
};

/// Keeps this application an accessory one (a tray item without a task-bar entry of its own) at
/// the moments the shell re-syncs it. Main thread only.
class AppActivationPolicyCoordinator final
{
public:
    explicit AppActivationPolicyCoordinator(std::shared_ptr<AppActivationPolicyControlling> applicationController);

    /// Sets the accessory policy when the policy is anything else, and logs the change with its
    /// answer; does nothing, and logs nothing, when it already is accessory.
    void restoreAccessoryPolicy();

    /// "regular", "accessory", "prohibited" for 0, 1, 2; "unknown(<raw value>)" otherwise.
    static QString policyName(int rawValue);
    static int rawValue(ApplicationActivationPolicy policy);

private:
    std::shared_ptr<AppActivationPolicyControlling> m_applicationController;
};

} // namespace pellix
