/*
 * Supplies the fonts and the hand-painted shapes that the editor widgets share. The drawing
 * functions save the painter's state on entry and restore it on exit, so a caller's pen, brush and
 * render hints survive the call. Symbols are described as fractions of a square, which lets
 * drawSymbol() paint them at different sizes, and symbolIcon() uses it to render pixmaps for an
 * icon.
 */
#include "ui/editors/widgets/EditorStyle.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

namespace pellix::EditorStyle {

QColor withOpacity(QColor color, qreal opacity)
{
    // Scales the alpha the colour already has: an opaque colour ends up at the given opacity, one
    // at 0.5 with opacity 0.5 at 0.25.
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

QFont monospaced(qreal pointSize, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}

// Takes the family from the application font but fixes the point size, so a larger application
// font does not enlarge this text.
QFont caption()
{
    QFont font = QApplication::font();
    font.setPointSizeF(10);
    return font;
}

QFont caption2()
{
    QFont font = QApplication::font();
    font.setPointSizeF(9);
    return font;
}

QFont headline()
{
    QFont font = QApplication::font();
    font.setPointSizeF(13);
    font.setWeight(QFont::DemiBold);
    return font;
}

void drawRoundedCard(QPainter &painter, const QRectF &rect, qreal radius, const QColor &fill, const QColor &stroke,
    qreal lineWidth)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so half the line would fall outside the rectangle. With a line
    // of 1, a 100 by 40 card is drawn along a 99 by 39 outline.
    const QRectF inner = rect.adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
    painter.setPen(QPen(stroke, lineWidth));
    painter.setBrush(fill);
    painter.drawRoundedRect(inner, radius, radius);
    painter.restore();
}

void drawSymbol(QPainter &painter, Symbol symbol, const QRectF &rect, const QColor &colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(rect.width(), rect.height());
    // The largest centred square: a 20 by 16 rectangle gives a box of 16 that starts 2 from the
    // left.
    const QRectF box(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    // The line grows with the symbol but never gets thinner than 1.2: side 16 gives about 1.33,
    // side 12 would give 1 and is raised to 1.2.
    const qreal line = std::max(1.2, side / 12);
    QPen pen(colour, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // Maps fractions of the box to points: (0, 0) is its top left corner, (1, 1) its bottom right.
    const auto at = [&box](qreal fx, qreal fy) { return QPointF(box.left() + fx * box.width(), box.top() + fy * box.height()); };
    // The outlined circles, triangle and folder set no brush of their own, so the painter has to
    // come in without one for them to stay hollow; the fresh painter in symbolIcon() has none.
    switch (symbol) {
    case Symbol::xmarkCircle:
        painter.setPen(pen);
        painter.drawEllipse(box.adjusted(line, line, -line, -line));
        painter.drawLine(at(0.35, 0.35), at(0.65, 0.65));
        painter.drawLine(at(0.65, 0.35), at(0.35, 0.65));
        break;
    case Symbol::checkmarkCircleFill: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(box.adjusted(line / 2, line / 2, -line / 2, -line / 2));
        // The tick is white whatever the symbol's colour, since in that colour it would vanish on
        // the filled disc.
        QPen check(Qt::white, line * 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(check);
        painter.setBrush(Qt::NoBrush);
        const QPointF points[] = { at(0.3, 0.52), at(0.45, 0.66), at(0.7, 0.36) };
        painter.drawPolyline(points, 3);
        break;
    }
    case Symbol::exclamationmarkCircle:
        painter.setPen(pen);
        painter.drawEllipse(box.adjusted(line, line, -line, -line));
        painter.drawLine(at(0.5, 0.28), at(0.5, 0.56));
        // With the round cap, a single point comes out as a dot as wide as the line.
        painter.drawPoint(at(0.5, 0.72));
        break;
    case Symbol::exclamationmarkTriangle: {
        painter.setPen(pen);
        const QPointF points[] = { at(0.5, 0.1), at(0.92, 0.86), at(0.08, 0.86) };
        painter.drawPolygon(points, 3);
        painter.drawLine(at(0.5, 0.38), at(0.5, 0.6));
        painter.drawPoint(at(0.5, 0.74));
        break;
    }
    case Symbol::folderBadgeGearshape: {
        painter.setPen(pen);
        QPainterPath folder;
        folder.moveTo(at(0.06, 0.24));
        folder.lineTo(at(0.36, 0.24));
        folder.lineTo(at(0.44, 0.34));
        folder.lineTo(at(0.94, 0.34));
        folder.lineTo(at(0.94, 0.84));
        folder.lineTo(at(0.06, 0.84));
        folder.closeSubpath();
        painter.drawPath(folder);
        // A small gear: a ring with four teeth.
        const QPointF centre = at(0.7, 0.64);
        const qreal r = side * 0.12;
        painter.drawEllipse(centre, r, r);
        for (int i = 0; i < 4; ++i) {
            // Unit steps to the right, down, left and up. At side 16 a tooth runs from 1.92 to
            // 3.04 from the gear's centre.
            const QPointF d = i == 0 ? QPointF(1, 0) : i == 1 ? QPointF(0, 1) : i == 2 ? QPointF(-1, 0) : QPointF(0, -1);
            painter.drawLine(centre + d * r, centre + d * (r + side * 0.07));
        }
        break;
    }
    case Symbol::squareAndPencil: {
        painter.setPen(pen);
        // An open square with a pencil across its upper right corner.
        const QPointF square[] = { at(0.56, 0.16), at(0.14, 0.16), at(0.14, 0.86), at(0.84, 0.86), at(0.84, 0.44) };
        painter.drawPolyline(square, 5);
        const QPointF pencil[] = { at(0.9, 0.1), at(0.48, 0.52), at(0.42, 0.6), at(0.5, 0.56), at(0.92, 0.14) };
        painter.drawPolyline(pencil, 5);
        break;
    }
    }
    painter.restore();
}

void drawFocusRing(QPainter &painter, const QRectF &rect, qreal radius, const QPalette &palette, bool onAccent)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = onAccent ? palette.color(QPalette::HighlightedText) : accent(palette);
    painter.setPen(QPen(onAccent ? colour : withOpacity(colour, 0.85), 2));
    painter.setBrush(Qt::NoBrush);
    // Moving in by 1, half of the pen's width of 2, puts the ring's outer edge on the given
    // rectangle.
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

QIcon symbolIcon(Symbol symbol, const QColor &colour, int side)
{
    QIcon icon;
    // One pixmap for normal and one for double-density screens: side 16 gives 16 and 32 pixels.
    // The device pixel ratio is set before painting starts, so both are drawn in the same 0 to 16
    // coordinates.
    for (const qreal scale : { 1.0, 2.0 }) {
        QPixmap pixmap(int(side * scale), int(side * scale));
        pixmap.setDevicePixelRatio(scale);
        // A new pixmap's contents are undefined until it is filled.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        drawSymbol(painter, symbol, QRectF(0, 0, side, side), colour);
        // Painting has to be finished before the icon takes its copy of the pixmap.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace pellix::EditorStyle
