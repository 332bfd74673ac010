#pragma once

#include "services/login/LaunchAtLoginControlling.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace pellix {

class UserDefaults;

/// Why the wish to launch at login could not be applied.
enum class LaunchAtLoginError {
    /// The running executable is not an installed copy; a copy that can move (a build tree) must
    /// never start at login.
    AppNotInApplications,
};

/// Keeps pellix registered as a login item exactly while the user wishes it. The wish is stored
/// under "launchAtLoginDesired" once the user has set it; until then it follows the registration
/// the system reports. Only an installed copy (under /usr, /opt or ~/.local) registers itself.
/// Reads the service's status only at construction and in `applyDesiredState()`. Main thread only.
class LaunchAtLoginManager final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool desiredEnabled READ desiredEnabled NOTIFY desiredEnabledChanged)
    Q_PROPERTY(bool isRegistered READ isRegistered NOTIFY isRegisteredChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(std::optional<QString> lastErrorMessage READ lastErrorMessage NOTIFY lastErrorMessageChanged)

public:
    /// The path of the running executable.
    using BundleURLProvider = std::function<QString()>;

    static constexpr char16_t kDesiredKey[] = u"launchAtLoginDesired";

    LaunchAtLoginManager(UserDefaults &defaults, LaunchAtLoginControlling &service, BundleURLProvider bundleURLProvider,
        QObject *parent = nullptr);

    bool desiredEnabled() const { return m_desiredEnabled; }
    bool isRegistered() const { return m_isRegistered; }
    QString statusMessage() const { return m_statusMessage; }
    std::optional<QString> lastErrorMessage() const { return m_lastErrorMessage; }

    /// Registers or unregisters so the registration matches the wish, records the outcome, then
    /// refreshes.
    void applyDesiredState();
    /// Re-reads the status; recomputes the registration, the wish (only while none is stored) and
    /// the status sentence.
    void refresh();
    /// The wish is on, the item is not registered and the executable is not an installed copy.
    bool isWaitingForApplicationsFolder() const;
    /// Stores the user's wish and applies it.
    void setDesiredEnabled(bool enabled);

    static QString errorMessage(LaunchAtLoginError error);
    /// Whether the executable lies in an installed prefix: /usr, /opt or the user's ~/.local.
    static bool isBundleInApplicationsFolder(const QString &executablePath);

Q_SIGNALS:
    void desiredEnabledChanged();
    void isRegisteredChanged();
    void statusMessageChanged();
    void lastErrorMessageChanged();

private:
    std::optional<bool> storedWish() const;
    void setDesired(bool enabled);
    void setRegistered(bool registered);
    void setStatusMessage(const QString &message);
    void setLastErrorMessage(const std::optional<QString> &message);

    UserDefaults &m_defaults;
    LaunchAtLoginControlling &m_service;
    BundleURLProvider m_bundleURLProvider;
    bool m_desiredEnabled = false;
    bool m_isRegistered = false;
    QString m_statusMessage;
    std::optional<QString> m_lastErrorMessage;
};

} // namespace pellix
