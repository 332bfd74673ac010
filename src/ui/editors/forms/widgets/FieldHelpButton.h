#pragma once

#include <QFrame>
#include <QPointer>
#include <QToolButton>

namespace pellix {

/// The "More information" button of a field: a click shows the help text in a popover below it,
/// another click or a click elsewhere closes it.
class FieldHelpButton : public QToolButton
{
    Q_OBJECT

public:
    explicit FieldHelpButton(const QString &helpText, QWidget *parent = nullptr);
    ~FieldHelpButton() override;

    const QString &helpText() const { return m_helpText; }
    bool isPresented() const { return m_popover && m_popover->isVisible(); }
    QFrame *popover() const { return m_popover; }
    void setPresented(bool presented);

private:
    QString m_helpText;
    QPointer<QFrame> m_popover;
};

} // namespace pellix
