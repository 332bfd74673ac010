/*
 * Measures text with font metrics that are built on the first request for each font and reused
 * afterwards through one shared instance.
 */
#include "engine/overlay/FontTextMeasurer.h"

#include "engine/overlay/SuggestionOverlayFonts.h"

namespace pellix {

double FontTextMeasurer::textWidth(const QString &text, OverlayMeasuringFont font) const
{
    return metrics(font).horizontalAdvance(text);
}

const QFontMetricsF &FontTextMeasurer::metrics(OverlayMeasuringFont font) const
{
    // The enum value is the index, so the array needs one slot per OverlayMeasuringFont
    // enumerator.
    auto &slot = m_metrics[static_cast<size_t>(font)];
    if (!slot)
        slot = std::make_unique<QFontMetricsF>(SuggestionOverlayFonts::measuringFont(font));
    return *slot;
}

FontTextMeasurer &FontTextMeasurer::shared()
{
    static FontTextMeasurer measurer;
    return measurer;
}

} // namespace pellix
