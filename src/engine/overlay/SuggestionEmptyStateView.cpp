/*
 * Draws a rounded panel with a headline and one explanatory text below it, centred vertically as a
 * block. Both heights are measured before anything is written, because the top of the block
 * depends on their sum.
 */
#include "engine/overlay/SuggestionEmptyStateView.h"

#include "engine/overlay/OverlayPainting.h"
#include "engine/overlay/SuggestionOverlayFonts.h"

#include <QCoreApplication>
#include <QFontMetricsF>

namespace pellix {

void SuggestionEmptyStateView::paint(QPainter &painter, const QRectF &rect)
{
    OverlayPainting::fillAndStrokeRoundedRect(
        painter, rect, 14, OverlayPainting::white(0.05), OverlayPainting::white(0.06));
    const QFont headline = SuggestionOverlayFonts::font(OverlayFontFace::System, 15, QFont::DemiBold);
    const QFont body = SuggestionOverlayFonts::font(OverlayFontFace::System, 13, QFont::Medium);
    const QString headlineText = QCoreApplication::translate("SuggestionEmptyStateView", "No suggestions");
    const QString bodyText
        = QCoreApplication::translate("SuggestionEmptyStateView", "This sequence has no further bindings.");
    // Leaves 16 pixels on each side; measuring and drawing must share this width for the heights
    // to fit the text.
    const double textWidth = rect.width() - 32;
    const double headlineHeight = OverlayPainting::textHeight(headlineText, headline, textWidth, 1);
    const double bodyHeight = OverlayPainting::textHeight(bodyText, body, textWidth, 1);
    // In a 70-pixel panel, heights of 18 and 16 make a 40-pixel block, so the headline starts at
    // 15 and the body at 39.
    const double top = rect.top() + (rect.height() - (headlineHeight + 6 + bodyHeight)) / 2;
    OverlayPainting::drawText(painter, QRectF(rect.left() + 16, top, textWidth, headlineHeight), headlineText, headline,
        OverlayPainting::white(0.88), 1);
    OverlayPainting::drawText(painter, QRectF(rect.left() + 16, top + headlineHeight + 6, textWidth, bodyHeight),
        bodyText, body, OverlayPainting::white(0.55), 1);
}

} // namespace pellix
