#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QVBoxLayout;

namespace pellix {

class ActivationLogSection;
class AdvancedSettingsSection;
class ConfigFilePanelPresenting;
class KeyboardSettingsSection;
class LaunchSettingsSection;
class PermissionsSettingsSection;
class StorageSettingsSection;
struct SettingsEnvironment;

/// The General tab: one form of seven titled sections, and the "Configuration" alert through which
/// the storage actions report. A fresh view is made each time the tab is shown, so its alert
/// state and its demo section start over after a visit to another tab.
class GeneralSettingsView final : public QWidget
{
    Q_OBJECT

public:
    /// The environment must be complete and outlive the view.
    explicit GeneralSettingsView(const SettingsEnvironment &environment, QWidget *parent = nullptr);
    ~GeneralSettingsView() override;

    /// Section titles in form order.
    QStringList sectionTitles() const;
    /// The body of a section, to which the section's content belongs; null for an unknown title.
    QWidget *sectionBody(const QString &title) const;

    KeyboardSettingsSection *keyboardSection() const { return m_keyboard; }
    StorageSettingsSection *storageSection() const { return m_storage; }
    /// Null without a keyboard-access probe.
    PermissionsSettingsSection *permissionsSection() const { return m_permissions; }
    /// Null without a launch-at-login manager.
    LaunchSettingsSection *launchSection() const { return m_launch; }
    ActivationLogSection *activationLogSection() const { return m_activationLog; }
    AdvancedSettingsSection *advancedSection() const { return m_advanced; }
    /// The demo section's content once made (at the first show); null before or without a maker.
    QWidget *demoSection() const { return m_demoSection; }

    QString alertMessage() const { return m_alertMessage; }
    bool isAlertShown() const { return m_showAlert; }
    /// The alert while it is on screen.
    QMessageBox *alert() const { return m_alert; }

    /// Sets the message, then presents the alert (replacing one still on screen).
    void reportResult(const QString &message);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *addSection(QVBoxLayout *form, const QString &title, int spacing);
    void presentAlert();

    const SettingsEnvironment &m_environment;
    std::unique_ptr<ConfigFilePanelPresenting> m_ownPanels;
    QList<QPair<QString, QWidget *>> m_sections;
    KeyboardSettingsSection *m_keyboard = nullptr;
    StorageSettingsSection *m_storage = nullptr;
    PermissionsSettingsSection *m_permissions = nullptr;
    LaunchSettingsSection *m_launch = nullptr;
    ActivationLogSection *m_activationLog = nullptr;
    AdvancedSettingsSection *m_advanced = nullptr;
    QPointer<QWidget> m_demoSection;
    bool m_demoSectionMade = false;
    QString m_alertMessage;
    bool m_showAlert = false;
    QPointer<QMessageBox> m_alert;
};

} // namespace pellix
