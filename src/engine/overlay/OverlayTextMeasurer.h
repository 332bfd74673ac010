#pragma once

#include <QString>

namespace pellix {

/// The fonts whose widths size the overlay window. They only estimate: some differ from the fonts
/// the view draws with (the detail is measured at 11 but drawn at 14).
enum class OverlayMeasuringFont { Title, Key, Name, Detail, EmptyState, Sequence };

/// Measures single-line text widths for the overlay layout.
class OverlayTextMeasurer
{
public:
    virtual ~OverlayTextMeasurer() = default;

    /// The advance width of the text on one line, in device-independent pixels.
    virtual double textWidth(const QString &text, OverlayMeasuringFont font) const = 0;
};

} // namespace pellix
