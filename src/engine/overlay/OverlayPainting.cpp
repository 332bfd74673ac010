/*
 * Supplies the overlay's colours and draws its panels, glows, wrapped text and arrow. Text
 * measuring and text drawing both go through wrapLines, so a height measured for a font, width and
 * line limit matches what is later drawn with them. The drawing helpers save and restore the
 * painter, leaving the caller's pen, brush, font and hints untouched.
 */
#include "engine/overlay/OverlayPainting.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace pellix {

namespace {

// Breaks the text into at most maxLines lines; empty text or a limit of zero gives no lines and so
// no height. Words wider than the width are broken anywhere.
QList<QString> wrapLines(const QString &text, const QFont &font, double width, int maxLines)
{
    QList<QString> lines;
    if (text.isEmpty() || maxLines <= 0)
        return lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // With a limit of 2, the first line is kept as laid out and the second gets everything
        // from its start onwards, shortened with an ellipsis if it does not fit. With a limit of 1
        // this happens on the first pass.
        if (lines.size() == maxLines - 1) {
            // The last allowed line takes the rest of the text, elided.
            const QString rest = text.mid(line.textStart());
            lines.append(QFontMetricsF(font).elidedText(rest.simplified(), Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

} // namespace

QColor OverlayPainting::white(double opacity)
{
    return QColor::fromRgbF(1, 1, 1, static_cast<float>(opacity));
}

QColor OverlayPainting::green(double opacity)
{
    // The system green of the platform the design comes from.
    QColor color(52, 199, 89);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

QColor OverlayPainting::panel()
{
    return QColor::fromRgbF(0.1f, 0.1f, 0.11f, 1.0f);
}

void OverlayPainting::fillAndStrokeRoundedRect(
    QPainter &painter, const QRectF &rect, double radius, const QColor &fill, const QColor &stroke)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, radius, radius);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(stroke, 1));
    // A one-pixel pen is centred on its path, so moving the path in by half a pixel keeps the
    // whole line within rect. The radius shrinks by the same half to stay concentric with the
    // fill, but not below zero.
    const QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    const double innerRadius = std::max(0.0, radius - 0.5);
    painter.drawRoundedRect(inner, innerRadius, innerRadius);
    painter.restore();
}

void OverlayPainting::paintGlow(
    QPainter &painter, const QRectF &rect, double cornerRadius, const QColor &color, double radius)
{
    if (radius <= 0 || color.alphaF() <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const int steps = static_cast<int>(std::ceil(radius));
    // Draws one-pixel rings side by side outwards; ring i is centred i - 0.5 outside the edge. For
    // a radius of 4 the fades are 0.8, 0.6, 0.4 and 0.2, and squaring them and scaling by 0.6
    // gives 0.384, 0.216, 0.096 and 0.024 of the colour's opacity. Dividing by steps + 1 keeps the
    // outermost ring from vanishing.
    for (int i = 1; i <= steps; ++i) {
        const double fade = 1.0 - static_cast<double>(i) / (steps + 1);
        QColor ring = color;
        ring.setAlphaF(static_cast<float>(color.alphaF() * fade * fade * 0.6));
        painter.setPen(QPen(ring, 1));
        const double grow = i - 0.5;
        painter.drawRoundedRect(rect.adjusted(-grow, -grow, grow, grow), cornerRadius + grow, cornerRadius + grow);
    }
    painter.restore();
}

double OverlayPainting::textHeight(const QString &text, const QFont &font, double width, int maxLines)
{
    const auto lines = wrapLines(text, font, width, maxLines);
    return static_cast<double>(lines.size()) * QFontMetricsF(font).height();
}

double OverlayPainting::drawText(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font,
    const QColor &color, int maxLines, bool centreVertically)
{
    const auto lines = wrapLines(text, font, rect.width(), maxLines);
    const QFontMetricsF metrics(font);
    const double height = static_cast<double>(lines.size()) * metrics.height();
    // Two lines of height 15 in a rect 40 high start 5 below its top. Text taller than the rect
    // starts above it by half the excess, as nothing clips here.
    double y = centreVertically ? rect.top() + (rect.height() - height) / 2 : rect.top();
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    for (const QString &line : lines) {
        // Drawing at a point places the baseline there, so the ascent is added to the line's top.
        painter.drawText(QPointF(rect.left(), y + metrics.ascent()), line);
        y += metrics.height();
    }
    painter.restore();
    return height;
}

void OverlayPainting::paintArrowSymbol(QPainter &painter, const QRectF &rect, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const double cy = rect.center().y();
    const double left = rect.left() + 0.8;
    const double right = rect.right() - 0.8;
    // The head takes at most 4 pixels each way and shrinks in a low rect. In a 14 by 10 rect at
    // the origin the shaft runs from 0.8 to 13.2 at height 5, and the head starts at x 9.2. The
    // 0.8 margin is half the pen width, which leaves room for the round caps.
    const double head = std::min(rect.height() / 2 - 0.8, 4.0);
    painter.drawLine(QPointF(left, cy), QPointF(right, cy));
    QPainterPath tip;
    tip.moveTo(right - head, cy - head);
    tip.lineTo(right, cy);
    tip.lineTo(right - head, cy + head);
    painter.drawPath(tip);
    painter.restore();
}

} // namespace pellix
