#pragma once

#include "services/update/PellixUpdateChannel.h"

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QLabel;

namespace pellix {

class AppResourcesView;
class AppUpdater;
class CheckForUpdatesButton;
struct AppVersionInfo;
struct SettingsEnvironment;

/// The About tab: the application's name and version, the update channel with its picker and
/// "Check for Updates...", and the product's web pages. It keeps no state: the channel shown is
/// always the updater's.
class AboutSettingsView final : public QWidget
{
    Q_OBJECT

public:
    /// The environment must outlive the view; without an updater the channel controls are left out.
    explicit AboutSettingsView(const SettingsEnvironment &environment, QWidget *parent = nullptr);

    /// "Version <short> (<build>)", "Unknown" and "?" standing in for a value that is no string.
    static QString versionText(const AppVersionInfo &info);
    /// "Stable" or "Beta".
    static QString channelDisplayName(PellixUpdateChannel channel);

    QLabel *versionLabel() const { return m_version; }
    /// Null without an updater.
    QLabel *channelLabel() const { return m_channel; }
    QAbstractButton *channelButton(PellixUpdateChannel channel) const;
    CheckForUpdatesButton *checkForUpdatesButton() const { return m_checkForUpdates; }
    AppResourcesView *resourcesView() const { return m_resources; }

private:
    void refreshChannel();

    QPointer<AppUpdater> m_updater;
    QLabel *m_version = nullptr;
    QLabel *m_channel = nullptr;
    QAbstractButton *m_stable = nullptr;
    QAbstractButton *m_beta = nullptr;
    CheckForUpdatesButton *m_checkForUpdates = nullptr;
    AppResourcesView *m_resources = nullptr;
};

} // namespace pellix
