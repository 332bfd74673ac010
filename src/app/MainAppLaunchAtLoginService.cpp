/*
 * Maps the state of one XDG autostart entry to the login item status and passes registering and
 * unregistering on to that entry, so nothing is cached here and a status query asks the entry
 * again.
 */
#include "app/MainAppLaunchAtLoginService.h"

#include "core/Log.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace pellix {

// A QCoreApplication must exist by now, since applicationFilePath() depends on it.
MainAppLaunchAtLoginService::MainAppLaunchAtLoginService()
    : MainAppLaunchAtLoginService(
        XdgAutostartEntry(QString::fromUtf16(kBundleIdentifier), QCoreApplication::applicationFilePath(), u"pellix"_s))
{ }

MainAppLaunchAtLoginService::MainAppLaunchAtLoginService(XdgAutostartEntry entry)
    : m_entry(std::move(entry))
{ }

LoginItemStatus MainAppLaunchAtLoginService::status() const
{
    switch (m_entry.state()) {
    case XdgAutostartEntry::State::Enabled:
        return LoginItemStatus::Enabled;
    case XdgAutostartEntry::State::Disabled:
        return LoginItemStatus::NotRegistered;
    case XdgAutostartEntry::State::ExecutableUnknown:
        return LoginItemStatus::NotFound;
    }
    // Reached only for a value outside the three enumerators, so that each path returns a status.
    return LoginItemStatus::NotFound;
}

std::optional<QString> MainAppLaunchAtLoginService::registerItem()
{
    return m_entry.write();
}

std::optional<QString> MainAppLaunchAtLoginService::unregisterItem()
{
    return m_entry.remove();
}

} // namespace pellix
