/*
 * Draws a small green capsule in layers from back to front: a glow, a translucent fill, an 8-pixel
 * dot in the centre and a thin outline.
 */
#include "engine/overlay/RunningApplicationIndicator.h"

#include "engine/overlay/OverlayPainting.h"

namespace pellix {

void RunningApplicationIndicator::paint(QPainter &painter, const QRectF &rect)
{
    const double radius = rect.height() / 2;
    OverlayPainting::paintGlow(painter, rect, radius, OverlayPainting::green(0.18), 5);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(OverlayPainting::green(0.18));
    painter.drawRoundedRect(rect, radius, radius);
    painter.setBrush(OverlayPainting::green(0.95));
    painter.drawEllipse(QRectF(rect.center() - QPointF(4, 4), QSizeF(8, 8)));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(OverlayPainting::green(0.32), 1));
    // A 1-pixel pen straddles its path, so the half-pixel inset keeps the outline inside `rect`.
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    painter.restore();
}

} // namespace pellix
