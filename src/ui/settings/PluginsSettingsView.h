#pragma once

#include "commands/plugins/PluginDescriptor.h"
#include "config/JSONValue.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace pellix {

class ConfigManager;
class EngineSuspending;
class PluginManager;
class PluginSchemaFormView;
struct SettingsEnvironment;

/// The Capabilities tab: the plugins shipped with pellix (except "core.window") in a list, the
/// selected one's identity and status with Enable/Disable or "Always available", Refresh, and a
/// form over its settings schema saved into the configuration's plugin settings.
///
/// Selection: none (empty state) → resolved (detail) → dangling after a reload that removed or
/// moved the package; `syncSelection` repairs a dangling one to the first listed plugin or none.
/// The draft is reloaded from the configuration whenever the selection or the descriptor list
/// changes, dropping unsaved edits.
class PluginsSettingsView final : public QWidget
{
    Q_OBJECT

public:
    /// The environment must hold a plugin manager and outlive the view.
    explicit PluginsSettingsView(const SettingsEnvironment &environment, QWidget *parent = nullptr);
    ~PluginsSettingsView() override;

    /// The bundled descriptors in published order, without "core.window".
    static QList<PluginDescriptor> listedDescriptors(const QList<PluginDescriptor> &descriptors);
    /// Stable: by `order` (absent last), then title, then key.
    static QList<PluginFieldSchema> sortedSettingsFields(const std::optional<QList<PluginFieldSchema>> &schema);

    /// The colour of a status label: orange untrusted, red invalid or conflict, yellow shadowed,
    /// green active, secondary disabled.
    static QColor statusColor(const PluginStatus &status, const QPalette &palette);

    QList<PluginDescriptor> listedDescriptors() const;
    std::optional<PluginDescriptor> selectedDescriptor() const;
    std::optional<QString> selectedPluginID() const { return m_selectedPluginID; }
    /// Selects a row (as the list does) and reloads the draft when the selection changed.
    void setSelectedPluginID(const std::optional<QString> &id);
    const JSONObject &draftSettings() const { return m_draftSettings; }
    /// An edit of the form.
    void setDraftSettings(const JSONObject &settings);

    void syncSelection(bool reloadFirst);
    void loadDraftSettings();
    void toggleEnabled(const PluginDescriptor &descriptor);
    void refreshPlugins();
    void saveSettings(const PluginDescriptor &descriptor);

    bool isSaveErrorPresented() const { return m_isSaveErrorPresented; }
    QString saveErrorMessage() const { return m_saveErrorMessage; }
    QMessageBox *saveErrorAlert() const { return m_alert; }

    QListWidget *list() const { return m_list; }
    /// The detail shown now: the empty state or the selected plugin's page.
    QWidget *detail() const { return m_detail; }
    bool showsEmptyState() const { return m_showsEmptyState; }
    /// Children of the plugin's page; null while they are not shown.
    QLabel *statusValue() const { return m_statusValue; }
    QLabel *statusMessage() const { return m_statusMessage; }
    QLabel *alwaysAvailableLabel() const { return m_alwaysAvailable; }
    QPushButton *toggleButton() const { return m_toggle; }
    QPushButton *refreshButton() const { return m_refresh; }
    PluginSchemaFormView *settingsForm() const { return m_form; }
    QPushButton *saveButton() const { return m_save; }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void descriptorsChanged();
    void rebuildList();
    /// Colours the rows' lines: by status as a rule, readable on the highlight in the selected row.
    void syncRowColors();
    void rebuildDetail();
    QWidget *makeEmptyState();
    QWidget *makePluginPage(const PluginDescriptor &descriptor);
    void refreshForm();
    void presentSaveError();

    const SettingsEnvironment &m_environment;
    QPointer<PluginManager> m_pluginManager;
    QPointer<ConfigManager> m_configManager;
    std::unique_ptr<EngineSuspending> m_engineSuspension;
    QList<PluginDescriptor> m_lastDescriptors;
    std::optional<QString> m_selectedPluginID;
    JSONObject m_draftSettings;
    bool m_isSaveErrorPresented = false;
    QString m_saveErrorMessage;
    QPointer<QMessageBox> m_alert;
    bool m_appeared = false;

    QListWidget *m_list = nullptr;
    QVBoxLayout *m_detailHost = nullptr;
    QPointer<QWidget> m_detail;
    bool m_showsEmptyState = true;
    QLabel *m_statusValue = nullptr;
    QLabel *m_statusMessage = nullptr;
    QLabel *m_alwaysAvailable = nullptr;
    QPushButton *m_toggle = nullptr;
    QPushButton *m_refresh = nullptr;
    PluginSchemaFormView *m_form = nullptr;
    QPushButton *m_save = nullptr;
};

} // namespace pellix
