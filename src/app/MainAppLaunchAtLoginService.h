#pragma once

#include "services/login/LaunchAtLoginControlling.h"
#include "platform/xdg/XdgAutostartEntry.h"

namespace pellix {

/// The login item of the running pellix: its XDG autostart entry. Never answers
/// `RequiresApproval`: autostart entries need no one's approval.
class MainAppLaunchAtLoginService final : public LaunchAtLoginControlling
{
public:
    /// The entry "<bundle id>.desktop" that starts this process's own executable.
    MainAppLaunchAtLoginService();
    explicit MainAppLaunchAtLoginService(XdgAutostartEntry entry);

    LoginItemStatus status() const override;
    std::optional<QString> registerItem() override;
    std::optional<QString> unregisterItem() override;

private:
    XdgAutostartEntry m_entry;
};

} // namespace pellix
