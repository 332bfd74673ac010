#include "app/TrayIconImage.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace pellix {

QIcon trayIconImage()
{
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal inset = size / 16.0;
        const QRectF cap(inset, inset, size - 2 * inset, size - 2 * inset);
        QPainterPath path;
        path.addRoundedRect(cap, size * 0.22, size * 0.22);
        painter.fillPath(path, QColor(0x2b, 0x2d, 0x33));
        painter.setPen(QPen(QColor(0xe8, 0xea, 0xee), qMax(1.0, size / 16.0)));
        painter.drawPath(path);
        // The letter is drawn as shapes rather than set in a font: text here would load a font,
        // its shaper and their caches at start, about 2 MB that a pellix waiting in the tray
        // would hold only for its icon. A bold "p": a stem and a round bowl at its top right.
        const QColor ink(0xe8, 0xea, 0xee);
        const qreal stroke = size * 0.105;
        const qreal width = size * 0.37;
        const qreal bowlHeight = size * 0.37;
        const qreal height = size * 0.5;
        const QPointF corner(cap.center().x() - width / 2, cap.center().y() - height * 0.38);
        painter.fillRect(QRectF(corner, QSizeF(stroke, height)), ink);
        QPainterPath bowl;
        bowl.setFillRule(Qt::OddEvenFill);
        bowl.addEllipse(QRectF(corner, QSizeF(width, bowlHeight)));
        bowl.addEllipse(QRectF(corner + QPointF(stroke, stroke * 0.8),
            QSizeF(width - 2 * stroke, bowlHeight - 1.6 * stroke)));
        painter.fillPath(bowl, ink);
        painter.end();
        // A painted pixmap keeps its paint engine, buffers included, for as long as it lives; the
        // icon, which lives as long as pellix, keeps a copy without one.
        icon.addPixmap(pixmap.copy());
    }
    return icon;
}

} // namespace pellix
