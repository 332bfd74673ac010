#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace pellix {

/// Colours and drawing helpers shared by the overlay's pieces.
class OverlayPainting
{
public:
    static QColor white(double opacity);
    static QColor green(double opacity);
    /// The panel's dark grey.
    static QColor panel();

    /// A rounded rectangle filled, then outlined inside its edge with a one-pixel line.
    static void fillAndStrokeRoundedRect(
        QPainter &painter, const QRectF &rect, double radius, const QColor &fill, const QColor &stroke);

    /// A soft glow around a rounded rectangle, fading out over `radius` pixels.
    static void paintGlow(
        QPainter &painter, const QRectF &rect, double cornerRadius, const QColor &color, double radius);

    /// Word-wrapped text of at most `maxLines` lines in `rect`'s width, the last line elided,
    /// aligned leading and centred vertically in `rect`. Answers the height it used.
    static double drawText(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font,
        const QColor &color, int maxLines, bool centreVertically = true);

    /// The height `drawText` would use.
    static double textHeight(const QString &text, const QFont &font, double width, int maxLines);

    /// A right arrow drawn with lines, for the sequence path (no icon theme is guaranteed to have one).
    static void paintArrowSymbol(QPainter &painter, const QRectF &rect, const QColor &color);
};

} // namespace pellix
