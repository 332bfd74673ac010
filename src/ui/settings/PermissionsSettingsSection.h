#pragma once

#include "ui/settings/SettingsEnvironment.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace pellix {

class AppActionRegistry;
class HotkeyManager;
class StatusIndicator;

/// The "Permissions" section of the General tab: whether pellix may watch and post keys. On X11
/// that is no permission but what the display offers (reachable, XInput 2.1, XTEST), so there is
/// no settings pane to open: "Fix" says what is missing instead. The row follows the engine's
/// `axTrusted`; it changes only when that is assigned, never by polling.
class PermissionsSettingsSection final : public QWidget
{
    Q_OBJECT

public:
    /// The engine must outlive the section. With a registry the buttons are hint targets.
    PermissionsSettingsSection(HotkeyManager &hotkeyManager, std::function<KeyboardAccessStatus()> probe,
        AppActionRegistry *registry, QWidget *parent = nullptr);

    /// "Check Again": probes and assigns the answer to the engine, refreshes its debug lines, then
    /// restarts its keyboard monitor (which stays off while access is still missing).
    void refreshPermissions();
    /// "Fix": probes and shows what is missing (nothing can be opened for it on X11).
    void explainMissingAccess();
    /// A session that refuses keyboard access (Wayland) is named under the row at once, without
    /// waiting for "Fix".
    void setSessionRefusal(std::function<QString()> refusal);

    StatusIndicator *indicator() const { return m_indicator; }
    QLabel *stateLabel() const { return m_state; }
    QPushButton *fixButton() const { return m_fix; }
    QPushButton *checkAgainButton() const { return m_checkAgain; }
    QLabel *explanationLabel() const { return m_explanation; }
    /// What "Fix" found, or the session's refusal; otherwise hidden until "Fix" is pressed.
    QLabel *missingLabel() const { return m_missing; }

private:
    void refresh();
    static QString missingText(const QString &missing);

    QPointer<HotkeyManager> m_hotkeyManager;
    std::function<KeyboardAccessStatus()> m_probe;
    std::function<QString()> m_sessionRefusal;
    StatusIndicator *m_indicator = nullptr;
    QLabel *m_state = nullptr;
    QPushButton *m_fix = nullptr;
    QWidget *m_details = nullptr;
    QLabel *m_explanation = nullptr;
    QLabel *m_missing = nullptr;
    QPushButton *m_checkAgain = nullptr;
};

} // namespace pellix
