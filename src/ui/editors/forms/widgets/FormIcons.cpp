/*
 * Paints small symbols into transparent pixmaps and returns them as icons. Each symbol passes its
 * strokes as a callable to one shared helper, which prepares the painter and supplies the logical
 * side length.
 */
#include "ui/editors/forms/widgets/FormIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace pellix::FormIcons {

namespace {

template <typename Draw> QIcon drawn(int size, Draw draw)
{
    // Twice the pixels at a device pixel ratio of 2 keep the drawing coordinates logical: size 16
    // gives a 32 by 32 pixmap that is still addressed as 0 to 16.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter, double(size));
    painter.end();
    return QIcon(pixmap);
}

} // namespace

QIcon info(const QColor &colour)
{
    return drawn(16, [&colour](QPainter &painter, double size) {
        painter.setPen(QPen(colour, 1.4));
        painter.drawEllipse(QRectF(1.5, 1.5, size - 3, size - 3));
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(size / 2, size * 0.31), 1.1, 1.1);
        painter.drawRoundedRect(QRectF(size / 2 - 0.9, size * 0.43, 1.8, size * 0.33), 0.8, 0.8);
    });
}

QIcon pencil(const QColor &colour)
{
    return drawn(16, [&colour](QPainter &painter, double size) {
        painter.translate(size / 2, size / 2);
        painter.rotate(45);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        // At size 16 the shaft ends at y 3.2 and the tip starts at 3.84, leaving a thin gap; the
        // rotation points the tip to the lower left.
        painter.drawRect(QRectF(-1.8, -size * 0.42, 3.6, size * 0.62));
        QPainterPath tip;
        tip.moveTo(-1.8, size * 0.24);
        tip.lineTo(1.8, size * 0.24);
        tip.lineTo(0, size * 0.42);
        tip.closeSubpath();
        painter.drawPath(tip);
    });
}

QIcon app(const QColor &colour)
{
    return drawn(28, [&colour](QPainter &painter, double size) {
        painter.setPen(QPen(colour, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(3, 3, size - 6, size - 6), 6, 6);
    });
}

} // namespace pellix::FormIcons
