/*
 * Measures and draws one token as text on a rounded capsule. `size` and `paint` take their metrics
 * from the same `font`, and `paint` builds its rectangle from `size`, so a layout made with `size`
 * reserves exactly the capsule that is drawn.
 */
#include "engine/overlay/SequenceTokenView.h"

#include "engine/overlay/OverlayPainting.h"
#include "engine/overlay/SuggestionOverlayFonts.h"

#include <QFontMetricsF>

#include <cmath>

namespace pellix {

namespace {
constexpr double kHorizontalPadding = 11;
constexpr double kVerticalPadding = 7;
} // namespace

SequenceTokenView::SequenceTokenView(QString token)
    : m_token(std::move(token))
{ }

QFont SequenceTokenView::font()
{
    return SuggestionOverlayFonts::font(OverlayFontFace::Monospaced, 12, QFont::Medium);
}

QSizeF SequenceTokenView::arrowSize()
{
    // The symbol at an 11-pixel semibold text size.
    return QSizeF(12, 10);
}

QSizeF SequenceTokenView::size() const
{
    const QFontMetricsF metrics(font());
    // The text width is rounded up before the padding is added on both sides: an advance of 20.3
    // gives 21 + 22 = 43.
    return QSizeF(std::ceil(metrics.horizontalAdvance(m_token)) + 2 * kHorizontalPadding,
        std::ceil(metrics.height()) + 2 * kVerticalPadding);
}

void SequenceTokenView::paint(QPainter &painter, const QPointF &topLeft) const
{
    const QRectF rect(topLeft, size());
    OverlayPainting::fillAndStrokeRoundedRect(
        painter, rect, rect.height() / 2, OverlayPainting::white(0.1), OverlayPainting::white(0.08));
    const QFontMetricsF metrics(font());
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    painter.setPen(OverlayPainting::white(0.9));
    // Drawing at a point places the baseline there, so the ascent is added to the top of the
    // centred line.
    painter.drawText(QPointF(rect.left() + kHorizontalPadding,
                         rect.top() + (rect.height() - metrics.height()) / 2 + metrics.ascent()),
        m_token);
    painter.restore();
}

} // namespace pellix
