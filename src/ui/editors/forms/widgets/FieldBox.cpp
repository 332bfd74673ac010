/*
 * Draws a rounded frame whose outline follows the keyboard focus of the widgets registered with
 * it. Focus events arrive through `eventFilter`, change one flag and trigger a repaint, in which
 * `paintEvent` picks colour and line width.
 */
#include "ui/editors/forms/widgets/FieldBox.h"

#include "ui/editors/forms/widgets/FormStyle.h"

#include <QEvent>
#include <QPainter>

namespace pellix {

FieldBox::FieldBox(QWidget *parent, double cornerRadius, double restingOpacity)
    : QFrame(parent)
    , m_cornerRadius(cornerRadius)
    , m_restingOpacity(restingOpacity)
{
    setContentsMargins(10, 10, 10, 10);
}

void FieldBox::setHighlighted(bool highlighted)
{
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    QWidget::update();
}

void FieldBox::trackFocusOf(QWidget *widget)
{
    widget->installEventFilter(this);
}

bool FieldBox::eventFilter(QObject *watched, QEvent *event)
{
    // The watched widget is not compared, so several can share one box: moving between them sends
    // the focus-out first and the box ends up highlighted.
    if (event->type() == QEvent::FocusIn)
        setHighlighted(true);
    else if (event->type() == QEvent::FocusOut)
        setHighlighted(false);
    // The event is only observed and still reaches the widget.
    return QFrame::eventFilter(watched, event);
}

void FieldBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double lineWidth = m_highlighted ? 2.0 : 1.0;
    // A pen is centred on its path, so half its width is inset: at 2 points, a box 100 wide is
    // traced from 1 to 99 and nothing is clipped.
    const QRectF bounds = QRectF(rect()).adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
    painter.setBrush(FormStyle::controlBackground(palette()));
    painter.setPen(QPen(m_highlighted ? FormStyle::accent(palette()) : FormStyle::gray(m_restingOpacity), lineWidth));
    painter.drawRoundedRect(bounds, m_cornerRadius, m_cornerRadius);
}

} // namespace pellix
