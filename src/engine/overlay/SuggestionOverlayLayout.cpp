/*
 * Works out how large the overlay window is and where it goes. A bridge without content gets a
 * fixed 1 by 1 layout; everything else is sized by taking the widest of title, sequence and rows,
 * clamping that width, and giving the list the height that the fixed sections leave over. The
 * resulting size is then placed on the visible frame in a separate step. Text widths come from the
 * measurer passed in, so the estimates depend on its fonts.
 */
#include "engine/overlay/SuggestionOverlayLayout.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

constexpr double kTitleHeader = 76;
constexpr double kPlainHeader = 48;
constexpr double kSequenceRow = 36;
constexpr double kEmptyListHeight = 70;

double measure(const OverlayTextMeasurer &measurer, const QString &text, OverlayMeasuringFont font)
{
    if (text.isEmpty())
        return 0;
    return std::ceil(measurer.textWidth(text, font));
}

double sequenceWidth(const QList<QString> &sequence, const OverlayTextMeasurer &measurer)
{
    if (sequence.isEmpty())
        return 0;
    double width = 0;
    for (const QString &token : sequence)
        width += token.isEmpty() ? 24 : measure(measurer, token, OverlayMeasuringFont::Sequence) + 24;
    // Arrows stand only between tokens, hence one fewer than the tokens; the early return keeps
    // that count from becoming -1. Tokens 20 and 30 wide with a 12 wide arrow give 44 + 54 + 22 =
    // 120.
    const double arrow = measure(measurer, u"→"_s, OverlayMeasuringFont::Sequence) + 10;
    return width + arrow * static_cast<double>(sequence.size() - 1);
}

double rowWidth(const SuggestionOptionPresentation &option, const OverlayTextMeasurer &measurer)
{
    // A key box is at least 56 wide plus a gap of 16, so a key measuring 20 takes 72, the same as
    // an empty key, while one measuring 50 takes 88.
    const double keyPart = option.key.isEmpty()
        ? 72
        : std::max(measure(measurer, option.key, OverlayMeasuringFont::Key) + 22, 56.0) + 16;
    const double iconPart = option.applicationPath ? 28 : 0;
    double textPart = measure(measurer, option.name.value_or(QString()), OverlayMeasuringFont::Name);
    // The separator counts even for a detail the row will not show (blank after trimming).
    if (option.detail)
        textPart += measure(measurer, u" • "_s, OverlayMeasuringFont::Detail)
            + measure(measurer, *option.detail, OverlayMeasuringFont::Detail);
    const double runningPart = option.isRunningApplication ? 32 : 0;
    return keyPart + iconPart + textPart + 28 + runningPart;
}

} // namespace

SuggestionOverlayLayout SuggestionOverlayLayout::make(const QList<QString> &sequence,
    const QList<SuggestionOptionPresentation> &options, const std::optional<QString> &title, QSizeF available,
    const OverlayTextMeasurer &measurer)
{
    // An empty title counts as absent, as in the presentation's hasTitle(), so no header height is
    // reserved for a title the view will not draw.
    const bool hasTitle = title && !title->isEmpty();
    const double titleWidth = measure(measurer, title.value_or(QString()), OverlayMeasuringFont::Title);
    const double tokensWidth = sequenceWidth(sequence, measurer);

    double widestRow = 0;
    if (options.isEmpty()) {
        widestRow = measure(measurer, u"No suggestions"_s, OverlayMeasuringFont::EmptyState) + 28;
    } else {
        for (const auto &option : options)
            widestRow = std::max(widestRow, rowWidth(option, measurer));
    }

    const double header = hasTitle ? kTitleHeader : kPlainHeader;
    const auto rowCount = static_cast<double>(options.size());
    // The 46 and 10 repeat the default rowHeight and rowSpacing that the view draws with, so they
    // must change together. Three rows need 3 * 46 + 2 * 10 = 158.
    const double contentHeight = options.isEmpty() ? kEmptyListHeight : rowCount * 46 + (rowCount - 1) * 10;
    const int sections = 1 + (hasTitle ? 1 : 0) + (sequence.isEmpty() ? 0 : 1);
    const double sequenceRow = sequence.isEmpty() ? 0 : kSequenceRow;

    // With 700 available the limit is 620, and content 300 wide becomes 348 with padding, then 420
    // by the minimum.
    const double maximumWidth = std::max(std::min(available.width() - 80, 780.0), 460.0);
    const double minimumWidth = std::min(maximumWidth, 420.0);
    const double width = std::min(
        std::max(std::ceil(std::max({ titleWidth, tokensWidth, widestRow }) + 48), minimumWidth), maximumWidth);

    // With 600 available, a title and a sequence, the limit is 480 and the fixed part 76 + 36 + 2
    // * 18 = 148, leaving 332 for the list. Six rows need 326 and fit, making the window 474 high;
    // eight need 438 and scroll.
    const double maximumHeight = std::max(available.height() - 120, 220.0);
    const double fixed = header + sequenceRow + 18 * (sections - 1);
    const double availableForList = std::max(maximumHeight - fixed, 46.0);

    SuggestionOverlayLayout layout;
    layout.listHeight = std::min(availableForList, contentHeight);
    layout.showsScrollableList = availableForList < contentHeight;
    layout.windowSize = QSizeF(width, std::min(fixed + layout.listHeight, maximumHeight));
    return layout;
}

SuggestionOverlayLayout SuggestionOverlayLayout::bridge()
{
    SuggestionOverlayLayout layout;
    layout.windowSize = QSizeF(1, 1);
    layout.listHeight = 0;
    layout.showsScrollableList = false;
    layout.horizontalPadding = 0;
    layout.verticalPadding = 0;
    layout.sectionSpacing = 0;
    layout.rowSpacing = 0;
    layout.cornerRadius = 0;
    layout.rowHeight = 0;
    return layout;
}

SuggestionOverlayLayout SuggestionOverlayLayout::forPresentation(
    const SuggestionOverlayPresentation &presentation, QSizeF available, const OverlayTextMeasurer &measurer)
{
    // A bridge with a title, token or option is laid out like a panel, and so is a passive
    // presentation without content, which needs room for its empty state.
    if (presentation.mode == SuggestionOverlayMode::ActivationBridge && presentation.isEmpty())
        return bridge();
    return make(presentation.sequence, presentation.options, presentation.title, available, measurer);
}

QRectF SuggestionOverlayLayout::frameOnScreen(QSizeF size, const QRectF &visibleFrame, SuggestionOverlayMode mode)
{
    const QPointF centre = visibleFrame.center();
    // The size is checked as well as the mode, because a bridge with content has a full panel that
    // must be centred.
    if (mode == SuggestionOverlayMode::ActivationBridge && size == QSizeF(1, 1))
        return QRectF(centre, size);
    return QRectF(QPointF(centre.x() - size.width() / 2, centre.y() - size.height() / 2), size);
}

} // namespace pellix
