#pragma once

#include "engine/overlay/OverlayTextMeasurer.h"

namespace pellix::test {

/// Every character of a measuring font has the same width; each font its own, so a test can tell
/// which font measured what.
class FixedWidthTextMeasurer final : public OverlayTextMeasurer
{
public:
    double textWidth(const QString &text, OverlayMeasuringFont font) const override
    {
        return static_cast<double>(text.size()) * widthOf(font);
    }

    static double widthOf(OverlayMeasuringFont font)
    {
        switch (font) {
        case OverlayMeasuringFont::Title:
            return 10;
        case OverlayMeasuringFont::Key:
            return 7.5;
        case OverlayMeasuringFont::Name:
            return 8;
        case OverlayMeasuringFont::Detail:
            return 5;
        case OverlayMeasuringFont::EmptyState:
            return 9;
        case OverlayMeasuringFont::Sequence:
            return 6.5;
        }
        return 0;
    }
};

} // namespace pellix::test
