/*
 * Carries out the settings page's actions on the configuration file: switch to the default, open
 * another, or create one. Opening and creating first run a file panel and continue in its
 * callback, which may come later. Each finished action turns its result into one sentence for the
 * report function. The config manager is held weakly and checked before use, while the panel
 * presenter is a plain reference and must outlive this object.
 */
#include "ui/settings/ConfigFileSettings.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace pellix {

ConfigFileSettings::ConfigFileSettings(
    ConfigManager &configManager, ConfigFilePanelPresenting &panels, Report report, QObject *parent)
    : QObject(parent)
    , m_configManager(&configManager)
    , m_panels(panels)
    , m_report(std::move(report))
{ }

void ConfigFileSettings::useDefaultConfig()
{
    if (!m_configManager)
        return;
    const QString path = m_configManager->defaultConfigPath();
    // Creating is chosen only when no file is there, so an existing default configuration is
    // opened and not replaced by an empty one.
    const ConfigResult result = m_configManager->storageProvider().fileExists(path)
        ? m_configManager->openConfig(path)
        : m_configManager->createConfig(path);
    reportResult(result, tr("The default configuration is now active."), tr("opening the default configuration"));
}

void ConfigFileSettings::openConfigFile()
{
    QPointer<ConfigFileSettings> self(this);
    m_panels.runPanel(openPanelRequest(), [self](std::optional<QString> path) {
        // A cancelled panel or an empty path ends quietly without a report. The guarded pointer
        // covers this object being destroyed while the panel was up.
        if (!self || !self->m_configManager || !path || path->isEmpty())
            return;
        self->reportResult(self->m_configManager->openConfig(*path), tr("The selected configuration was loaded."),
            tr("opening the selected configuration"));
    });
}

void ConfigFileSettings::createNewConfig()
{
    QPointer<ConfigFileSettings> self(this);
    m_panels.runPanel(createPanelRequest(), [self](std::optional<QString> path) {
        if (!self || !self->m_configManager || !path || path->isEmpty())
            return;
        self->reportResult(self->m_configManager->createConfig(*path), tr("A new empty configuration was created."),
            tr("creating the configuration"));
    });
}

QString ConfigFileSettings::currentConfigPath() const
{
    return m_configManager ? m_configManager->currentConfigPath() : QString();
}

QString ConfigFileSettings::storageDisplayName() const
{
    return m_configManager ? m_configManager->storageProvider().displayName() : QString();
}

QString ConfigFileSettings::resultMessage(
    const ConfigResult &result, const QString &successText, const QString &actionText)
{
    // The error is read only once the result is known to have failed. The action text completes
    // the sentence, as in "An error occurred while creating the configuration: " and the
    // description.
    if (result)
        return successText;
    return tr("An error occurred while ") + actionText + u": "_s + result.error().description;
}

QString ConfigFileSettings::abbreviatedPath(const QString &path, const QString &homePath)
{
    QString home = homePath;
    // "/home/user//" becomes "/home/user"; the size test keeps a lone "/" from being chopped to
    // nothing.
    while (home.size() > 1 && home.endsWith(u'/'))
        home.chop(1);
    // With the root as home, shortening would hide nothing useful, so the path is returned whole.
    if (home.isEmpty() || home == u"/"_s)
        return path;
    if (path == home)
        return u"~"_s;
    // The added slash makes the match end at a folder name: "/home/user2/a.json" is left alone for
    // "/home/user", while "/home/user/a.json" becomes "~/a.json".
    if (path.startsWith(home + u'/'))
        return u"~"_s + path.mid(home.size());
    return path;
}

ConfigFilePanelRequest ConfigFileSettings::openPanelRequest()
{
    return { ConfigFilePanelRequest::Kind::open, tr("Open a Configuration File"),
        tr("Choose an existing Pellix! JSON configuration."), tr("Open"), QString() };
}

ConfigFilePanelRequest ConfigFileSettings::createPanelRequest()
{
    return { ConfigFilePanelRequest::Kind::create, tr("Create a New Configuration"),
        tr("Choose a name and location for an empty Pellix! configuration."), tr("Create"), u"config.json"_s };
}

void ConfigFileSettings::reportResult(const ConfigResult &result, const QString &successText, const QString &actionText)
{
    // The report function is optional; without it the action still takes effect, only unannounced.
    if (m_report)
        m_report(resultMessage(result, successText, actionText));
}

} // namespace pellix
