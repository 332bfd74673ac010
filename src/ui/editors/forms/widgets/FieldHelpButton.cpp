/*
 * A tool button that toggles a pop-up with its help text. The pop-up is built on first use and
 * then reused, being only hidden and moved between showings.
 */
#include "ui/editors/forms/widgets/FieldHelpButton.h"

#include "ui/editors/forms/widgets/FormIcons.h"
#include "ui/editors/forms/widgets/FormStyle.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace pellix {

FieldHelpButton::FieldHelpButton(const QString &helpText, QWidget *parent)
    : QToolButton(parent)
    , m_helpText(helpText)
{
    const QString title = QCoreApplication::translate("PluginFieldRow", "More information");
    setToolTip(title);
    setAccessibleName(title);
    setAutoRaise(true);
    setIcon(FormIcons::info(FormStyle::secondary(palette())));
    setIconSize(QSize(14, 14));
    // Clicking for help leaves the keyboard focus in the field being edited.
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QToolButton::clicked, this, [this] { setPresented(!isPresented()); });
}

FieldHelpButton::~FieldHelpButton()
{
    // The popover has no parent widget that would delete it, so the button does.
    delete m_popover;
}

void FieldHelpButton::setPresented(bool presented)
{
    if (!presented) {
        if (m_popover)
            m_popover->hide();
        return;
    }
    if (!m_popover) {
        m_popover = new QFrame(nullptr, Qt::Popup);
        m_popover->setFrameShape(QFrame::StyledPanel);
        auto *layout = new QVBoxLayout(m_popover);
        layout->setContentsMargins(12, 12, 12, 12);
        auto *text = new QLabel(m_helpText, m_popover);
        text->setWordWrap(true);
        text->setFont(FormStyle::font(FormStyle::TextStyle::Caption));
        text->setAlignment(Qt::AlignLeading | Qt::AlignTop);
        // 280 less the 12-point margins on both sides leaves 256 for the text before it wraps.
        text->setMaximumWidth(280 - 24);
        layout->addWidget(text);
    }
    // The size must be settled first, since the position below is computed from it.
    m_popover->adjustSize();
    // Shown above the button, so the popover's arrow edge is its bottom.
    const QPoint anchor = mapToGlobal(QPoint(width() / 2, 0));
    // Centred on the button: with the anchor at x 510 and a popover 200 wide, the left edge is at
    // 410, and its height puts it just above the button.
    m_popover->move(anchor.x() - m_popover->width() / 2, anchor.y() - m_popover->height());
    m_popover->show();
}

} // namespace pellix
