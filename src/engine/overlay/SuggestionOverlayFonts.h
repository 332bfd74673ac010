#pragma once

#include "engine/overlay/OverlayTextMeasurer.h"

#include <QFont>

namespace pellix {

enum class OverlayFontFace { System, Monospaced };

/// The overlay's fonts. Sizes are pixels of the device-independent coordinate system, so the panel
/// looks the same whatever DPI the font system assumes.
class SuggestionOverlayFonts
{
public:
    static QFont font(OverlayFontFace face, int pixelSize, QFont::Weight weight);

    /// The font a measuring role stands for.
    static QFont measuringFont(OverlayMeasuringFont role);
};

} // namespace pellix
