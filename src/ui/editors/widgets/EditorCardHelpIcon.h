#pragma once

#include <QPointer>
#include <QToolButton>

class QLabel;

namespace pellix {

/// The small "info" button beside a section title; pressing it toggles a popover above it that
/// shows the help text verbatim.
class EditorCardHelpIcon : public QToolButton
{
    Q_OBJECT

public:
    static constexpr int kPopoverPadding = 12;
    static constexpr int kPopoverMaximumWidth = 280;

    explicit EditorCardHelpIcon(const QString &helpText, QWidget *parent = nullptr);
    ~EditorCardHelpIcon() override;

    const QString &helpText() const { return m_helpText; }
    /// Takes effect the next time the popover opens.
    void setHelpText(const QString &helpText) { m_helpText = helpText; }
    bool isPresented() const { return m_popover && m_popover->isVisible(); }
    void togglePopover();
    /// The popover while it is open.
    QWidget *popover() const { return isPresented() ? m_popover.data() : nullptr; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_helpText;
    QPointer<QWidget> m_popover;
};

} // namespace pellix
