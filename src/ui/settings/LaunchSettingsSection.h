#pragma once

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;

namespace pellix {

class AppActionRegistry;
class LaunchAtLoginManager;

/// The "Launch" section of the General tab: the Launch at Login toggle over the manager's wish,
/// its status sentence, the line that asks for an installed copy while the wish waits for one, and
/// the manager's last error in red (the one refusal while the copy is not installed: then the
/// waiting line stays hidden). A failed change leaves the toggle at the user's wish.
class LaunchSettingsSection final : public QWidget
{
    Q_OBJECT

public:
    /// The manager must outlive the section. With a registry the toggle is a hint target.
    LaunchSettingsSection(LaunchAtLoginManager &manager, AppActionRegistry *registry, QWidget *parent = nullptr);

    QCheckBox *toggle() const { return m_toggle; }
    QLabel *statusLabel() const { return m_status; }
    QLabel *waitingLabel() const { return m_waiting; }
    QLabel *errorLabel() const { return m_error; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void outlineToggle();

    QPointer<LaunchAtLoginManager> m_manager;
    QCheckBox *m_toggle = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_waiting = nullptr;
    QLabel *m_error = nullptr;
};

} // namespace pellix
