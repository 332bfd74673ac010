#pragma once

#include "ui/settings/ConfigFileSettings.h"

#include <QWidget>

class QAbstractButton;
class QLabel;

namespace pellix {

class AppActionRegistry;
class SettingsElidedLabel;

/// The "Storage" section of the General tab: the storage card, the active file's path and the
/// three buttons that switch files through the configuration store.
class StorageSettingsSection final : public QWidget
{
    Q_OBJECT

public:
    /// With a registry, each button is also a hint target that does what clicking it does.
    StorageSettingsSection(ConfigManager &configManager, ConfigFilePanelPresenting &panels,
        ConfigFileSettings::Report report, AppActionRegistry *registry, QWidget *parent = nullptr);

    ConfigFileSettings &actions() { return m_actions; }
    SettingsElidedLabel *pathLabel() const { return m_path; }
    QAbstractButton *useDefaultButton() const { return m_useDefault; }
    QAbstractButton *openButton() const { return m_open; }
    QAbstractButton *createButton() const { return m_create; }

private:
    void showPath(const QString &path);

    ConfigFileSettings m_actions;
    SettingsElidedLabel *m_path = nullptr;
    QAbstractButton *m_useDefault = nullptr;
    QAbstractButton *m_open = nullptr;
    QAbstractButton *m_create = nullptr;
};

} // namespace pellix
