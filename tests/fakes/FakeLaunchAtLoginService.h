#pragma once

#include "services/login/LaunchAtLoginControlling.h"

#include <QStringList>

namespace pellix::test {

/// A login-item service with a scripted status. Register and unregister record the call, then
/// fail with the scripted message or move the status to the scripted outcome.
class FakeLaunchAtLoginService final : public LaunchAtLoginControlling
{
public:
    LoginItemStatus currentStatus = LoginItemStatus::NotRegistered;
    /// The status after a successful register (`Enabled` unless a test wants approval pending).
    LoginItemStatus statusAfterRegister = LoginItemStatus::Enabled;
    std::optional<QString> registerFailure;
    std::optional<QString> unregisterFailure;
    QStringList calls;

    LoginItemStatus status() const override { return currentStatus; }

    std::optional<QString> registerItem() override
    {
        calls.append(QStringLiteral("register"));
        if (registerFailure)
            return registerFailure;
        currentStatus = statusAfterRegister;
        return std::nullopt;
    }

    std::optional<QString> unregisterItem() override
    {
        calls.append(QStringLiteral("unregister"));
        if (unregisterFailure)
            return unregisterFailure;
        currentStatus = LoginItemStatus::NotRegistered;
        return std::nullopt;
    }
};

} // namespace pellix::test
