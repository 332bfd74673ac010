/*
 * Reads the application's activation policy through an injected controller and sets it to
 * accessory when it finds anything else. The two static helpers turn a policy into a number and
 * that number into the word used in the log line.
 */
#include "windows/AppActivationPolicyCoordinator.h"

#include "windows/ActivationLog.h"

using namespace Qt::StringLiterals;

namespace pellix {

AppActivationPolicyCoordinator::AppActivationPolicyCoordinator(
    std::shared_ptr<AppActivationPolicyControlling> applicationController)
    : m_applicationController(std::move(applicationController))
{
    Q_ASSERT(m_applicationController);
}

void AppActivationPolicyCoordinator::restoreAccessoryPolicy()
{
    const ApplicationActivationPolicy current = m_applicationController->activationPolicy();
    if (current == ApplicationActivationPolicy::Accessory)
        return;
    // A refusal is logged but not retried here; the next call reads the policy afresh and tries
    // again.
    const bool changed = m_applicationController->setActivationPolicy(ApplicationActivationPolicy::Accessory);
    logActivationEvent(u"appPolicy.sync result="_s + activationLogBool(changed) + u" from="_s
        + policyName(rawValue(current)) + u" to=accessory"_s);
}

QString AppActivationPolicyCoordinator::policyName(int rawValue)
{
    switch (rawValue) {
    case 0:
        return u"regular"_s;
    case 1:
        return u"accessory"_s;
    case 2:
        return u"prohibited"_s;
    default:
        return u"unknown("_s + QString::number(rawValue) + u')';
    }
}

int AppActivationPolicyCoordinator::rawValue(ApplicationActivationPolicy policy)
{
    switch (policy) {
    case ApplicationActivationPolicy::Regular:
        return 0;
    case ApplicationActivationPolicy::Accessory:
        return 1;
    case ApplicationActivationPolicy::Prohibited:
        return 2;
    }
    // Reached by a value that has no case above; policyName() then prints it as "unknown(-1)".
    return -1;
}

} // namespace pellix
