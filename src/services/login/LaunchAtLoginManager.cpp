/*
 * Reconciles two facts, the user's wish to launch at login and the login item's actual status, and
 * publishes both with a status sentence and the last failure. A change by the user enters through
 * setDesiredEnabled(), which stores the wish and calls applyDesiredState(); that acts on the
 * service only where wish and status differ, then ends in refresh(). The private setters compare
 * before assigning, so a signal goes out only for a real change.
 */
#include "services/login/LaunchAtLoginManager.h"

#include "config/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>

using namespace Qt::StringLiterals;

namespace pellix {

LaunchAtLoginManager::LaunchAtLoginManager(
    UserDefaults &defaults, LaunchAtLoginControlling &service, BundleURLProvider bundleURLProvider, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_service(service)
    , m_bundleURLProvider(std::move(bundleURLProvider))
{
    // The member is set directly, so seeding the wish emits no signal; refresh() then fills in the
    // registration and the sentence.
    const auto wish = storedWish();
    m_desiredEnabled = wish ? *wish : m_service.status() == LoginItemStatus::Enabled;
    refresh();
}

std::optional<bool> LaunchAtLoginManager::storedWish() const
{
    // Only a stored Bool is a wish; a number or text under the key is not.
    const auto stored = m_defaults.value(QString::fromUtf16(kDesiredKey));
    if (!stored)
        return std::nullopt;
    if (const auto *wish = std::get_if<bool>(&*stored))
        return *wish;
    return std::nullopt;
}

QString LaunchAtLoginManager::errorMessage(LaunchAtLoginError error)
{
    switch (error) {
    case LaunchAtLoginError::AppNotInApplications:
        return QCoreApplication::translate("LaunchAtLoginManager",
            "Launch at Login starts only a copy of Pellix! installed under /usr, /opt or ~/.local (scripts/install "
            "puts one there); this copy runs from another folder.");
    }
    return {};
}

bool LaunchAtLoginManager::isBundleInApplicationsFolder(const QString &executablePath)
{
    // Cleaning comes first because the test is on prefixes: "/usr/../home/a/pellix" becomes
    // "/home/a/pellix" and is refused.
    const QString path = QDir::cleanPath(executablePath);
    if (path.startsWith(u"/usr/"_s) || path.startsWith(u"/opt/"_s))
        return true;
    // The trailing slash keeps a sibling such as "~/.local-old/pellix" from matching.
    return path.startsWith(QDir::cleanPath(QDir::homePath() + u"/.local"_s) + u'/');
}

void LaunchAtLoginManager::applyDesiredState()
{
    const bool wish = m_desiredEnabled;
    const bool enabled = m_service.status() == LoginItemStatus::Enabled;
    std::optional<QString> failure;
    if (wish && !enabled) {
        if (!isBundleInApplicationsFolder(m_bundleURLProvider()))
            failure = errorMessage(LaunchAtLoginError::AppNotInApplications);
        else
            failure = m_service.registerItem();
    } else if (!wish && enabled) {
        failure = m_service.unregisterItem();
    }
    // Without a failure this clears the message of an earlier attempt.
    setLastErrorMessage(failure);
    refresh();
}

void LaunchAtLoginManager::refresh()
{
    const LoginItemStatus status = m_service.status();
    // The registration must be updated first: the wish below may copy it, and
    // isWaitingForApplicationsFolder() reads it.
    setRegistered(status == LoginItemStatus::Enabled);
    if (!m_defaults.contains(QString::fromUtf16(kDesiredKey)))
        setDesired(m_isRegistered);

    // The switch has no default branch, so an unrecognised status keeps this sentence.
    const char *message = "Could not determine login item status.";
    if (isWaitingForApplicationsFolder()) {
        message = "Waiting for a launch of the installed copy.";
    } else {
        switch (status) {
        case LoginItemStatus::NotRegistered:
            message = "Login items are disabled.";
            break;
        case LoginItemStatus::Enabled:
            message = "Pellix! will launch automatically after login.";
            break;
        case LoginItemStatus::RequiresApproval:
            message = "Login items require approval in the desktop's session settings.";
            break;
        case LoginItemStatus::NotFound:
            message = "The login item service is temporarily unavailable.";
            break;
        }
    }
    setStatusMessage(QCoreApplication::translate("LaunchAtLoginManager", message));
}

bool LaunchAtLoginManager::isWaitingForApplicationsFolder() const
{
    return m_desiredEnabled && !m_isRegistered && !isBundleInApplicationsFolder(m_bundleURLProvider());
}

void LaunchAtLoginManager::setDesiredEnabled(bool enabled)
{
    setDesired(enabled);
    // The wish must be stored before it is applied. applyDesiredState() ends in refresh(), which
    // copies the registration into the wish while the key is absent: switching on from a build
    // tree would register nothing and flip the wish straight back to false.
    m_defaults.setValue(QString::fromUtf16(kDesiredKey), enabled);
    applyDesiredState();
}

void LaunchAtLoginManager::setDesired(bool enabled)
{
    if (m_desiredEnabled == enabled)
        return;
    m_desiredEnabled = enabled;
    Q_EMIT desiredEnabledChanged();
}

void LaunchAtLoginManager::setRegistered(bool registered)
{
    if (m_isRegistered == registered)
        return;
    m_isRegistered = registered;
    Q_EMIT isRegisteredChanged();
}

void LaunchAtLoginManager::setStatusMessage(const QString &message)
{
    if (m_statusMessage == message)
        return;
    m_statusMessage = message;
    Q_EMIT statusMessageChanged();
}

void LaunchAtLoginManager::setLastErrorMessage(const std::optional<QString> &message)
{
    // Two absent messages compare equal, so repeated successes emit nothing.
    if (m_lastErrorMessage == message)
        return;
    m_lastErrorMessage = message;
    Q_EMIT lastErrorMessageChanged();
}

} // namespace pellix
