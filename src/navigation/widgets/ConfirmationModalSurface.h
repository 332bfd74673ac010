#pragma once

#include "navigation/ConfirmationRequest.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace pellix {

class AppActionRegistry;

/// The pending confirmation drawn as a modal prompt: a dimming backdrop that takes no clicks and a
/// centred panel with an icon, the request's title and message, a cancel and a confirm button.
/// Both buttons and the keys escape and return go through the registry's `cancel` and `confirm`
/// actions, which clear the request before running its action, so the buttons and the keyboard
/// router take the same road. The registry is handed over by the host.
class ConfirmationModalSurface : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kPanelWidth = 440;

    ConfirmationModalSurface(
        AppActionRegistry &registry, const ConfirmationRequest &request, QWidget *parent = nullptr);

    /// Shows another request's texts at once.
    void setRequest(const ConfirmationRequest &request);
    /// Whether this request is the one shown, in the words shown: a request kept under its id may be
    /// reworded while it is up (the item it asks about renamed by a reload).
    bool shows(const ConfirmationRequest &request) const;

    QWidget *panel() const { return m_panel; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *confirmButton() const { return m_confirm; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *messageLabel() const { return m_message; }
    /// The icon's colour: orange for a destructive request, else the accent colour.
    QColor iconColor() const;
    /// The confirm button's fill: red for a destructive request, else the accent colour.
    QColor confirmColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void perform(bool confirm);
    void layoutPanel();

    QPointer<AppActionRegistry> m_registry;
    ConfirmationRequest m_request;
    QWidget *m_panel = nullptr;
    QWidget *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_message = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_confirm = nullptr;
};

} // namespace pellix
