/*
 * Draws small named icons with QPainter and packs them into a QIcon at normal and double
 * resolution. appSymbol prepares a transparent pixmap per resolution and scales the painter, so
 * drawGlyph can work in coordinates from 0 to 1 whatever the pixel size. The gear is the exception
 * and comes from the settings widgets.
 */
#include "app/AppSymbols.h"

#include "ui/settings/SettingsWidgets.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace pellix {

using namespace Qt::StringLiterals;

namespace {

/// Draws one glyph into a square of side 1 (the painter is scaled by the caller).
bool drawGlyph(QPainter &painter, const QString &name, const QColor &color)
{
    // The width is a share of the glyph's side: at 16 pixels, 0.08 gives a line of about 1.3
    // pixels.
    QPen pen(color, 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (name == u"shield.checkered"_s) {
        QPainterPath shield;
        shield.moveTo(0.5, 0.06);
        shield.cubicTo(0.66, 0.16, 0.8, 0.18, 0.9, 0.18);
        shield.cubicTo(0.9, 0.6, 0.74, 0.82, 0.5, 0.95);
        shield.cubicTo(0.26, 0.82, 0.1, 0.6, 0.1, 0.18);
        shield.cubicTo(0.2, 0.18, 0.34, 0.16, 0.5, 0.06);
        painter.setBrush(color);
        painter.drawPath(shield);
        // The checkered quarters, cut out in the background's transparency.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.setPen(Qt::NoPen);
        // The colour has no effect in Clear mode; the brush only has to be solid so that the
        // rectangles erase what they cover.
        painter.setBrush(Qt::black);
        painter.drawRect(QRectF(0.5, 0.22, 0.28, 0.28));
        painter.drawRect(QRectF(0.22, 0.5, 0.28, 0.3));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        return true;
    }
    if (name == u"keyboard"_s) {
        painter.drawRoundedRect(QRectF(0.06, 0.22, 0.88, 0.56), 0.08, 0.08);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // Two rows of five keys; the columns start at 0.16 and step by 0.15, so the last ends at
        // 0.84, inside the frame's right edge at 0.94.
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < 5; ++column)
                painter.drawRect(QRectF(0.16 + column * 0.15, 0.3 + row * 0.13, 0.08, 0.07));
        }
        painter.drawRect(QRectF(0.28, 0.58, 0.44, 0.07));
        return true;
    }
    if (name == u"checkmark.circle.fill"_s) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(0.04, 0.04, 0.92, 0.92));
        // The tick is white whatever colour is asked for, so a white or very light colour would
        // hide it.
        painter.setPen(QPen(Qt::white, 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(QPolygonF({ QPointF(0.3, 0.52), QPointF(0.44, 0.66), QPointF(0.7, 0.36) }));
        return true;
    }
    if (name == u"rectangle.on.rectangle"_s) {
        painter.drawRoundedRect(QRectF(0.3, 0.14, 0.6, 0.5), 0.06, 0.06);
        // Only the visible part of the rear rectangle is traced, as an open line that stays clear
        // of the front one, so nothing has to be erased.
        painter.drawPolyline(
            QPolygonF({ QPointF(0.2, 0.3), QPointF(0.1, 0.3), QPointF(0.1, 0.86), QPointF(0.7, 0.86), QPointF(0.7, 0.74) }));
        return true;
    }
    if (name == u"eye.slash"_s) {
        QPainterPath eye;
        eye.moveTo(0.06, 0.5);
        eye.quadTo(0.5, 0.05, 0.94, 0.5);
        eye.quadTo(0.5, 0.95, 0.06, 0.5);
        painter.drawPath(eye);
        painter.drawEllipse(QPointF(0.5, 0.5), 0.13, 0.13);
        painter.drawLine(QPointF(0.16, 0.14), QPointF(0.84, 0.86));
        return true;
    }
    if (name == u"power"_s) {
        // Qt counts arcs in sixteenths of a degree, counterclockwise from three o'clock: starting
        // at 120 and sweeping 300 degrees ends at 60, which leaves a gap at the top for the
        // vertical stroke.
        painter.drawArc(QRectF(0.14, 0.18, 0.72, 0.72), 120 * 16, 300 * 16);
        painter.drawLine(QPointF(0.5, 0.08), QPointF(0.5, 0.5));
        return true;
    }
    return false;
}

} // namespace

QIcon appSymbol(const QString &name, const QColor &color, int size)
{
    if (name == u"gear"_s)
        return settingsui::symbolIcon(name, color, size);
    QIcon icon;
    // A size of 16 gives pixmaps of 16 and 32 pixels, so the icon stays sharp on high-density
    // screens.
    for (const int scale : { 1, 2 }) {
        const int side = size * scale;
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(side, side);
        const bool drawn = drawGlyph(painter, name, color);
        // The painter has to let go of the pixmap before it is changed and copied into the icon
        // below.
        painter.end();
        if (!drawn)
            return {};
        // Makes the 32-pixel pixmap count as 16 logical pixels, the double-density form of the
        // same size and not a larger icon.
        pixmap.setDevicePixelRatio(scale);
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace pellix
