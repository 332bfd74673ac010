/*
 * Draws a round "i" button by hand and, on a click, opens or hides a popup with the help text. The
 * popup is a separate top-level window, built at the first opening and kept for later ones. Each
 * opening measures it again and places it next to the button in global coordinates.
 */
#include "ui/editors/widgets/EditorCardHelpIcon.h"

#include "ui/editors/widgets/EditorStyle.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellix {

EditorCardHelpIcon::EditorCardHelpIcon(const QString &helpText, QWidget *parent)
    : QToolButton(parent)
    , m_helpText(helpText)
{
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(tr("Help"));
    connect(this, &QToolButton::clicked, this, &EditorCardHelpIcon::togglePopover);
}

EditorCardHelpIcon::~EditorCardHelpIcon()
{
    // The popover has no parent widget, so Qt does not delete it along with the button. If it was
    // never opened, the pointer is null and this does nothing.
    delete m_popover;
}

QSize EditorCardHelpIcon::sizeHint() const
{
    return { 18, 18 };
}

void EditorCardHelpIcon::paintEvent(QPaintEvent *)
{
    // An outlined circle with an "i", in the secondary colour, at the size of 12-point text.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = EditorStyle::secondary(palette());
    const qreal side = 13;
    // Centres the circle: in an 18 by 18 button it starts at (18 - 13) / 2 = 2.5 on both axes.
    const QRectF circle((width() - side) / 2, (height() - side) / 2, side, side);
    painter.setPen(QPen(colour, 1.3));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle);
    QFont font = EditorStyle::caption();
    font.setWeight(QFont::Bold);
    font.setPointSizeF(8);
    painter.setFont(font);
    painter.drawText(circle, Qt::AlignCenter, u"i"_s);
}

void EditorCardHelpIcon::togglePopover()
{
    if (isPresented()) {
        m_popover->hide();
        return;
    }
    if (!m_popover) {
        auto *frame = new QFrame(nullptr, Qt::Popup | Qt::FramelessWindowHint);
        frame->setFrameShape(QFrame::StyledPanel);
        auto *layout = new QVBoxLayout(frame);
        layout->setContentsMargins(kPopoverPadding, kPopoverPadding, kPopoverPadding, kPopoverPadding);
        auto *label = new QLabel(m_helpText, frame);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setFont(EditorStyle::caption());
        label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
        // 280 - 2 * 12 = 256, so the wrapped text and both margins together stay within the
        // frame's maximum width.
        label->setMaximumWidth(kPopoverMaximumWidth - 2 * kPopoverPadding);
        layout->addWidget(label);
        frame->setMaximumWidth(kPopoverMaximumWidth);
        m_popover = frame;
    }
    // The size has to be settled first, because the position below is worked out from the
    // popover's width and height.
    m_popover->adjustSize();
    // Above the button, its arrow side facing it; below when there is no room above.
    const QPoint anchor = mapToGlobal(QPoint(width() / 2, 0));
    QPoint topLeft(anchor.x() - m_popover->width() / 2, anchor.y() - m_popover->height() - 4);
    if (const QScreen *screen = this->screen(); screen && topLeft.y() < screen->availableGeometry().top())
        topLeft.setY(mapToGlobal(QPoint(0, height())).y() + 4);
    m_popover->move(topLeft);
    m_popover->show();
}

} // namespace pellix
