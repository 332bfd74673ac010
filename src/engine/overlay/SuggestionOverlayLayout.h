#pragma once

#include "engine/SuggestionOverlayState.h"
#include "engine/overlay/OverlayTextMeasurer.h"
#include "engine/overlay/SuggestionOverlayPresentation.h"

#include <QRectF>
#include <QSizeF>

namespace pellix {

/// The overlay window's size and the metrics its view uses, computed before every show from the
/// content and the size of the screen's visible frame. Widths are estimates from the measuring
/// fonts; the heights follow from fixed row and section metrics.
struct SuggestionOverlayLayout
{
    QSizeF windowSize;
    double listHeight = 0;
    /// The rows do not fit in `listHeight`; the list then shows its scroll indicators.
    bool showsScrollableList = false;
    double horizontalPadding = 24;
    double verticalPadding = 24;
    /// Between title, sequence and list.
    double sectionSpacing = 18;
    double rowSpacing = 10;
    double cornerRadius = 20;
    /// The minimum height of a row.
    double rowHeight = 46;

    static SuggestionOverlayLayout make(const QList<QString> &sequence,
        const QList<SuggestionOptionPresentation> &options, const std::optional<QString> &title, QSizeF available,
        const OverlayTextMeasurer &measurer);

    /// The invisible 1 by 1 key window of an activation bridge without content.
    static SuggestionOverlayLayout bridge();

    /// The bridge layout for a bridge presentation without content, otherwise `make`.
    static SuggestionOverlayLayout forPresentation(
        const SuggestionOverlayPresentation &presentation, QSizeF available, const OverlayTextMeasurer &measurer);

    /// The window frame: centred in the visible frame, except that the 1 by 1 bridge window has its
    /// origin at the centre.
    static QRectF frameOnScreen(QSizeF size, const QRectF &visibleFrame, SuggestionOverlayMode mode);

    friend bool operator==(const SuggestionOverlayLayout &, const SuggestionOverlayLayout &) = default;
};

} // namespace pellix
