#pragma once

#include "core/Executor.h"
#include "navigation/widgets/HintTargetModifier.h"

#include <QMessageBox>

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QMessageBox;

namespace pellix {

class AppActionRegistry;
class HintTargetModifier;

/// One permission of the onboarding: symbol, title, description, and either a green checkmark or
/// the "Grant..." button with its hint target.
class PermissionRow final : public QWidget
{
    Q_OBJECT

public:
    PermissionRow(const QString &title, const QString &description, const QString &icon, bool isGranted,
        std::function<void()> action, AppActionRegistry *registry, QWidget *parent = nullptr);

    void setGranted(bool granted);
    bool isGranted() const { return m_isGranted; }
    QPushButton *grantButton() const { return m_grant; }
    QLabel *checkmark() const { return m_checkmark; }
    /// "permissions." and the title in lower case with blanks as "-".
    static QString hintIdentifier(const QString &title);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    bool m_isGranted = false;
    QLabel *m_symbol = nullptr;
    QPushButton *m_grant = nullptr;
    QLabel *m_checkmark = nullptr;
};

/// The onboarding screen shown in the main window while pellix cannot watch and post keys: the
/// keyboard capability (X display, XInput2 2.1 or later and XTEST) stands in for the permission.
/// It reads the capability when shown and once a second while on screen, only to keep its display
/// current; it never finishes by itself. "Grant..." explains what is missing: on X11 there is no
/// settings pane that grants it.
class PermissionsView final : public QWidget
{
    Q_OBJECT

public:
    /// Its size where the window has room; smaller windows get it down to its minimum.
    static constexpr QSize kSize { 500, 600 };
    static constexpr double kRecheckSeconds = 1.0;

    struct Environment
    {
        /// Whether the capability is present now.
        std::function<bool()> probe;
        /// Why it is missing, in a sentence; empty when nothing can be said.
        std::function<QString()> missingReason;
        /// Why this session can never give it (a Wayland session); empty or none: a recheck may
        /// still find it.
        std::function<QString()> sessionRefusal;
        /// None: the live main queue.
        MainExecutor *executor = nullptr;
        /// For the hint targets; none registers nothing.
        AppActionRegistry *registry = nullptr;
    };

    PermissionsView(Environment environment, std::function<void()> onDone, QWidget *parent = nullptr);
    ~PermissionsView() override;

    bool axTrusted() const { return m_axTrusted; }
    bool isRechecking() const { return m_timer.isActive(); }
    PermissionRow *accessibilityRow() const { return m_row; }
    QPushButton *doneButton() const { return m_done; }
    /// "Missing now: <reason>" under the row while the capability is missing and a reason is known
    /// (a Wayland session is named here, not only behind "Grant...").
    QLabel *missingLabel() const { return m_missing; }
    /// The closing line: the recheck, or how to start the X11 session this one can never be.
    QLabel *noteLabel() const { return m_note; }
    /// How to get keyboard access where the session refuses it.
    static QString x11SessionAdvice();
    HintTargetModifier *doneHintTarget() const { return m_doneHint; }
    /// The explanation "Grant..." opened last, while it is up.
    QMessageBox *explanation() const { return m_explanation; }

    /// Reads the capability and redraws.
    void recheck();
    /// What "Grant..." does.
    void explainMissingCapability();

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void scheduleTick();
    void applyState();

    Environment m_environment;
    MainExecutor &m_executor;
    std::function<void()> m_onDone;
    bool m_axTrusted = false;
    TimerHandle m_timer;
    PermissionRow *m_row = nullptr;
    QLabel *m_missing = nullptr;
    QLabel *m_note = nullptr;
    QPushButton *m_done = nullptr;
    QPointer<HintTargetModifier> m_doneHint;
    QPointer<QMessageBox> m_explanation;
};

} // namespace pellix
