/*
 * Stacks two captioned texts in a rounded box with a line between them: a description, then a
 * command in the fixed-width font. The constructor builds the labels once and setDetails only
 * swaps their texts. The getters read the labels back, so there is no second copy to keep in step.
 */
#include "ui/editors/forms/widgets/OperationDetailsPanel.h"

#include "ui/editors/forms/widgets/FormStyle.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace pellix {

namespace {

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(FormStyle::font(FormStyle::TextStyle::Caption, QFont::DemiBold));
    // Only the text role of the label's palette changes; the other roles stay as they were.
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, FormStyle::secondary(colours));
    label->setPalette(colours);
    return label;
}

} // namespace

OperationDetailsPanel::OperationDetailsPanel(QWidget *parent)
    : FieldBox(parent, 10, 0.12)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(heading(QCoreApplication::translate("PluginFieldRow", "Action description"), this));
    m_description = new QLabel(this);
    m_description->setFont(FormStyle::font(FormStyle::TextStyle::Caption));
    m_description->setWordWrap(true);
    // Without this the label would guess the format and could render a description that contains
    // markup.
    m_description->setTextFormat(Qt::PlainText);
    layout->addWidget(m_description);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    QPalette dividerColours = divider->palette();
    // A plain line frame is drawn in the WindowText role, so the divider gets its softer colour
    // through that role.
    dividerColours.setColor(QPalette::WindowText, dividerColours.color(QPalette::Mid));
    divider->setPalette(dividerColours);
    layout->addWidget(divider);
    layout->addWidget(heading(QCoreApplication::translate("PluginFieldRow", "Console example"), this));
    m_command = new QLabel(this);
    m_command->setFont(FormStyle::monospacedFont(FormStyle::TextStyle::Caption));
    m_command->setTextFormat(Qt::PlainText);
    // The command can be selected for copying by mouse or keyboard, yet not edited.
    m_command->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_command->setWordWrap(true);
    layout->addWidget(m_command);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void OperationDetailsPanel::setDetails(const QString &description, const QString &command)
{
    m_description->setText(description);
    m_command->setText(command);
}

QString OperationDetailsPanel::description() const
{
    return m_description->text();
}

QString OperationDetailsPanel::command() const
{
    return m_command->text();
}

} // namespace pellix
