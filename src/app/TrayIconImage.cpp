#include "app/TrayIconImage.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace pellix {

using namespace Qt::StringLiterals;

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
        QFont font;
        font.setBold(true);
        font.setPixelSize(qRound(size * 0.62));
        painter.setFont(font);
        painter.drawText(cap, Qt::AlignCenter, u"p"_s);
        painter.end();
        // A painted pixmap keeps its paint engine, buffers included, for as long as it lives; the
        // icon, which lives as long as pellix, keeps a copy without one.
        icon.addPixmap(pixmap.copy());
    }
    return icon;
}

} // namespace pellix
