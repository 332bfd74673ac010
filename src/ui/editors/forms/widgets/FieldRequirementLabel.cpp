/*
 * A small capsule-shaped badge that marks a field as required or optional, using one colour for
 * the text and, much fainter, for the background.
 */
#include "ui/editors/forms/widgets/FieldRequirementLabel.h"

#include "ui/editors/forms/widgets/FormStyle.h"

#include <QCoreApplication>
#include <QPainter>

namespace pellix {

FieldRequirementLabel::FieldRequirementLabel(bool required, QWidget *parent)
    : QLabel(parent)
    , m_required(required)
{
    setText(required ? QCoreApplication::translate("PluginFieldRow", "Required")
                     : QCoreApplication::translate("PluginFieldRow", "Optional"));
    setFont(FormStyle::font(FormStyle::TextStyle::Caption2, QFont::DemiBold));
    setContentsMargins(5, 2, 5, 2);
    QPalette colours = palette();
    // `capsuleColor` reads `m_required`, which the initialiser list has already set, and for an
    // optional field also the palette.
    colours.setColor(QPalette::WindowText, capsuleColor());
    setPalette(colours);
    // Keeps layouts from stretching the capsule beyond its text and margins.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor FieldRequirementLabel::capsuleColor() const
{
    return m_required ? FormStyle::red() : FormStyle::secondary(palette());
}

void FieldRequirementLabel::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = capsuleColor();
    fill.setAlphaF(0.1);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // A radius of half the height makes both ends semicircles: a label 18 high has bounds of 17
    // and a radius of 8.5.
    painter.drawRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    // Only one painter may be active on a widget, so this one ends before `QLabel` opens its own
    // to draw the text over the fill.
    painter.end();
    QLabel::paintEvent(event);
}

} // namespace pellix
