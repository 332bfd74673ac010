/*
 * Derives the overlay's fonts from the platform's general and fixed system fonts, and maps each
 * measuring role to one of them for the layout's width estimates.
 */
#include "engine/overlay/SuggestionOverlayFonts.h"

#include <QFontDatabase>

namespace pellix {

QFont SuggestionOverlayFonts::font(OverlayFontFace face, int pixelSize, QFont::Weight weight)
{
    QFont result = QFontDatabase::systemFont(
        face == OverlayFontFace::Monospaced ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont);
    // If the fixed font's family cannot be matched, the hint steers Qt's substitution towards
    // another monospaced family.
    if (face == OverlayFontFace::Monospaced)
        result.setStyleHint(QFont::Monospace);
    result.setPixelSize(pixelSize);
    result.setWeight(weight);
    return result;
}

QFont SuggestionOverlayFonts::measuringFont(OverlayMeasuringFont role)
{
    switch (role) {
    case OverlayMeasuringFont::Title:
        // The view draws its title in this same face, size and weight; a change to only one of
        // them makes the estimated title width wrong.
        return font(OverlayFontFace::System, 21, QFont::DemiBold);
    case OverlayMeasuringFont::Key:
        return font(OverlayFontFace::Monospaced, 13, QFont::DemiBold);
    case OverlayMeasuringFont::Name:
        return font(OverlayFontFace::System, 14, QFont::Medium);
    case OverlayMeasuringFont::Detail:
        return font(OverlayFontFace::System, 11, QFont::Medium);
    case OverlayMeasuringFont::EmptyState:
        return font(OverlayFontFace::System, 14, QFont::Medium);
    case OverlayMeasuringFont::Sequence:
        return font(OverlayFontFace::Monospaced, 12, QFont::Medium);
    }
    return font(OverlayFontFace::System, 14, QFont::Medium);
}

} // namespace pellix
