#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPalette>

class QPainter;
class QRectF;

namespace pellix::EditorStyle {

// The editors' named colours and fonts, shared by the cards and their inputs.

inline QColor accent(const QPalette &palette) { return palette.color(QPalette::Highlight); }
inline QColor secondary(const QPalette &palette) { return palette.color(QPalette::PlaceholderText); }
inline QColor controlBackground(const QPalette &palette) { return palette.color(QPalette::Base); }
inline QColor red() { return QColor(0xE5, 0x39, 0x35); }
inline QColor green() { return QColor(0x34, 0xC7, 0x59); }
inline QColor orange() { return QColor(0xF5, 0x7C, 0x00); }
inline QColor gray() { return QColor(0x8E, 0x8E, 0x93); }

/// The colour at the given opacity.
QColor withOpacity(QColor color, qreal opacity);

/// The system's fixed-pitch font at a point size and weight (key tokens and hint labels).
QFont monospaced(qreal pointSize, QFont::Weight weight);
QFont caption();
QFont caption2();
QFont headline();

/// A rounded rectangle filled and outlined; the outline lies inside the rectangle.
void drawRoundedCard(QPainter &painter, const QRectF &rect, qreal radius, const QColor &fill, const QColor &stroke,
    qreal lineWidth);

/// The keyboard focus of a control drawn by hand: a ring of 2 points just inside its rounded
/// shape, in the accent colour, or in the colour of text on the accent over an accent fill.
void drawFocusRing(QPainter &painter, const QRectF &rect, qreal radius, const QPalette &palette, bool onAccent = false);

enum class Symbol { xmarkCircle, checkmarkCircleFill, exclamationmarkCircle, exclamationmarkTriangle, folderBadgeGearshape,
    squareAndPencil };

/// A symbol drawn in code (no icon theme is guaranteed), in one colour, on a square of `side`.
QIcon symbolIcon(Symbol symbol, const QColor &colour, int side = 16);
void drawSymbol(QPainter &painter, Symbol symbol, const QRectF &rect, const QColor &colour);

} // namespace pellix::EditorStyle
