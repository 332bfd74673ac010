/*
 * Works out where the debug strip's window goes and how each chip looks and sits in it, keeping no
 * state between calls. `chips` first measures the texts into one or two rows whose chips all lie
 * at the origin, then moves every chip to its final place so that the rows are centred in the
 * area. Measuring goes through the same `style` and `font` functions the view paints with, so a
 * change to either moves layout and drawing together.
 */
#include "app/DebugOverlayLayout.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetricsF>

#include <cmath>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

constexpr qreal kRowSpacing = 8;
constexpr qreal kHintChipSpacing = 6;
constexpr qreal kTokenChipSpacing = 8;
constexpr qreal kTokenRowPadding = 6;

const QColor kChipWhite(255, 255, 255, qRound(0.95 * 255));
const QColor kBlue(0, 122, 255);

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// Text measurements are rounded up before the padding goes on both sides, so a fractional advance
// never makes the chip narrower than its text.
QSizeF chipSize(const QString &text, DebugOverlayChipKind kind)
{
    const DebugOverlayChipStyle chipStyle = DebugOverlayLayout::style(kind);
    const QFontMetricsF metrics(DebugOverlayLayout::font(kind));
    return { std::ceil(metrics.horizontalAdvance(text)) + 2 * chipStyle.horizontalPadding,
        std::ceil(metrics.height()) + 2 * chipStyle.verticalPadding };
}

struct Row
{
    QList<DebugOverlayChip> chips;
    qreal spacing = 0;
    qreal verticalPadding = 0;
    QSizeF size;
};

// A gap is counted before each chip except the first, so widths of 50 and 70 with spacing 6 make a
// row 126 wide. The chip rectangles carry only their sizes here; `chips` sets the positions.
Row makeRow(const QStringList &texts, const std::function<DebugOverlayChipKind(const QString &)> &kindOf, qreal spacing,
    qreal verticalPadding)
{
    Row row;
    row.spacing = spacing;
    row.verticalPadding = verticalPadding;
    qreal width = 0;
    qreal height = 0;
    for (const QString &text : texts) {
        DebugOverlayChip chip;
        chip.text = text;
        chip.kind = kindOf(text);
        chip.rect = QRectF(QPointF(), chipSize(text, chip.kind));
        width += chip.rect.width() + (row.chips.isEmpty() ? 0 : spacing);
        height = std::max(height, chip.rect.height());
        row.chips.append(chip);
    }
    row.size = QSizeF(width, height + 2 * verticalPadding);
    return row;
}

} // namespace

QRect DebugOverlayLayout::frame(const QRect &availableGeometry)
{
    const qreal width = availableGeometry.width();
    const qreal height = availableGeometry.height();
    const qreal bottom = availableGeometry.y() + height;
    // An available area of 1920 by 1080 at the origin gives x 192 and width 1536; the centre lies
    // at 1080 - 108 = 972, so the top is 972 - 32 = 940.
    return QRect(qRound(availableGeometry.x() + 0.1 * width), qRound(bottom - 0.1 * height - kStripHeight / 2.0),
        qRound(0.8 * width), kStripHeight);
}

DebugOverlayChipKind DebugOverlayLayout::tokenKind(const QString &token)
{
    if (token.startsWith(u"Pressed:"_s) || token.startsWith(u"Sequence:"_s))
        return DebugOverlayChipKind::HighlightedToken;
    return DebugOverlayChipKind::Token;
}

DebugOverlayChipStyle DebugOverlayLayout::style(DebugOverlayChipKind kind)
{
    switch (kind) {
    case DebugOverlayChipKind::HintOption:
        // The values follow the field order of `DebugOverlayChipStyle`: font size, weight,
        // horizontal and vertical padding, background, text colour, shadow radius.
        return { 12, QFont::DemiBold, 8, 4, kChipWhite, Qt::black, 2 };
    case DebugOverlayChipKind::Listening:
    case DebugOverlayChipKind::Token:
        return { 13, QFont::DemiBold, 10, 6, kChipWhite, Qt::black, 3 };
    case DebugOverlayChipKind::HighlightedToken:
        return { 14, QFont::Bold, 10, 6, withAlpha(kBlue, 0.2), kBlue, 4 };
    }
    return {};
}

QFont DebugOverlayLayout::font(DebugOverlayChipKind kind)
{
    const DebugOverlayChipStyle chipStyle = style(kind);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(qRound(chipStyle.fontSize));
    font.setWeight(chipStyle.weight);
    return font;
}

QList<DebugOverlayChip> DebugOverlayLayout::chips(
    const QStringList &hintOptions, const QStringList &tokens, const QSizeF &area)
{
    QList<Row> rows;
    if (!hintOptions.isEmpty())
        rows.append(makeRow(
            hintOptions, [](const QString &) { return DebugOverlayChipKind::HintOption; }, kHintChipSpacing, 0));
    if (tokens.isEmpty()) {
        const QString listening = QCoreApplication::translate("DebugOverlay", "(listening...)");
        rows.append(makeRow(
            { listening }, [](const QString &) { return DebugOverlayChipKind::Listening; }, kTokenChipSpacing,
            kTokenRowPadding));
    } else {
        rows.append(makeRow(tokens, &DebugOverlayLayout::tokenKind, kTokenChipSpacing, kTokenRowPadding));
    }

    // The token branch adds a row in either case, so there is at least one row and the number of
    // gaps cannot go below zero.
    qreal totalHeight = kRowSpacing * (rows.size() - 1);
    for (const Row &row : rows)
        totalHeight += row.size.height();
    // Rows 20 and 32 high in an area of 64 total 60 with the gap, so the first starts at 2 and the
    // second at 30. Content taller than the area gives a negative top and extends equally past
    // both edges.
    qreal top = (area.height() - totalHeight) / 2;
    QList<DebugOverlayChip> placed;
    for (const Row &row : rows) {
        qreal x = (area.width() - row.size.width()) / 2;
        for (DebugOverlayChip chip : row.chips) {
            // Chips of one row share its vertical centre.
            const qreal y = top + (row.size.height() - chip.rect.height()) / 2;
            chip.rect.moveTopLeft(QPointF(x, y));
            x += chip.rect.width() + row.spacing;
            placed.append(chip);
        }
        top += row.size.height() + kRowSpacing;
    }
    return placed;
}

} // namespace pellix
