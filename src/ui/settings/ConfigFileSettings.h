#pragma once

#include "config/ConfigManager.h"
#include "ui/settings/ConfigFilePanelPresenting.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace pellix {

/// The actions of the "Storage" settings section: switch to the default file, to an existing file
/// or to a new empty one. All file work is the store's (`ConfigManager::openConfig` and
/// `createConfig`); every action the user completes ends in exactly one message handed to
/// `report`, and a cancelled panel ends in none. Main thread only.
class ConfigFileSettings final : public QObject
{
    Q_OBJECT

public:
    using Report = std::function<void(const QString &message)>;

    ConfigFileSettings(ConfigManager &configManager, ConfigFilePanelPresenting &panels, Report report,
        QObject *parent = nullptr);

    /// Opens the default file when it exists, else creates an empty configuration there.
    void useDefaultConfig();
    void openConfigFile();
    void createNewConfig();

    /// The store's active file for the path row.
    QString currentConfigPath() const;
    QString storageDisplayName() const;

    /// The success text, or "An error occurred while <action>: <the error's description>".
    static QString resultMessage(const ConfigResult &result, const QString &successText, const QString &actionText);

    /// The path as the path row shows it: a leading home folder (the whole path, or followed by
    /// "/") becomes "~"; any other path, including one that merely begins with the same
    /// characters as the home folder, is shown in full.
    static QString abbreviatedPath(const QString &path, const QString &homePath);

    static ConfigFilePanelRequest openPanelRequest();
    static ConfigFilePanelRequest createPanelRequest();

private:
    void reportResult(const ConfigResult &result, const QString &successText, const QString &actionText);

    QPointer<ConfigManager> m_configManager;
    ConfigFilePanelPresenting &m_panels;
    Report m_report;
};

} // namespace pellix
