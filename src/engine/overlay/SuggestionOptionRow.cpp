/*
 * Lays out and paints one suggestion row. `geometry` divides the row's rectangle into badge,
 * optional icon, label and optional indicator, and `paint` draws into those pieces after the
 * background, so positions are decided in one place. The pressed amount only changes the strength
 * of the background and glow, never the layout. The glow is a separate static step because the
 * caller has to draw it before the rows themselves.
 */
#include "engine/overlay/SuggestionOptionRow.h"

#include "engine/overlay/ApplicationIconView.h"
#include "engine/overlay/OverlayPainting.h"
#include "engine/overlay/RunningApplicationIndicator.h"
#include "engine/overlay/SuggestionOverlayFonts.h"

#include <QCoreApplication>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

constexpr double kSpacing = 14;
constexpr double kPadding = 14;
constexpr double kBadgeMinimumWidth = 56;
constexpr double kBadgeHeight = 30;
constexpr double kIconSize = 18;

// Linear and not clamped: a `t` outside 0 to 1 gives a value outside `from` to `to`.
double mix(double from, double to, double t)
{
    return from + (to - from) * t;
}

QFont keyFont()
{
    return SuggestionOverlayFonts::font(OverlayFontFace::Monospaced, 13, QFont::DemiBold);
}

QFont labelFont()
{
    return SuggestionOverlayFonts::font(OverlayFontFace::System, 14, QFont::Medium);
}

} // namespace

SuggestionOptionRow::SuggestionOptionRow(SuggestionOptionPresentation option, double height)
    : m_option(std::move(option))
    , m_height(height)
{ }

QString SuggestionOptionRow::displayedName() const
{
    return m_option.name.value_or(u"No name"_s);
}

std::optional<QString> SuggestionOptionRow::displayedDetail() const
{
    if (!m_option.detail)
        return std::nullopt;
    const QString trimmed = m_option.detail->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// Works inwards from both ends: badge and icon push `x` to the right, the indicator pulls `right`
// to the left, and the label gets what remains. An absent icon or indicator takes its spacing with
// it, so the label grows into the gap.
SuggestionOptionRow::Geometry SuggestionOptionRow::geometry(const QRectF &rect) const
{
    Geometry geometry;
    const double centreY = rect.center().y();
    // Short keys share one badge width: a 20-pixel key needs 44 and gets the minimum of 56, while
    // a 40-pixel key gets 64.
    const double badgeWidth
        = std::max(std::ceil(QFontMetricsF(keyFont()).horizontalAdvance(m_option.key)) + 24, kBadgeMinimumWidth);
    double x = rect.left() + kPadding;
    geometry.badge = QRectF(x, centreY - kBadgeHeight / 2, badgeWidth, kBadgeHeight);
    x += badgeWidth + kSpacing;
    if (m_option.applicationPath) {
        geometry.icon = QRectF(x, centreY - kIconSize / 2, kIconSize, kIconSize);
        x += kIconSize + kSpacing;
    }
    double right = rect.right() - kPadding;
    if (m_option.isRunningApplication) {
        const QSizeF size = RunningApplicationIndicator::size();
        geometry.indicator = QRectF(right - size.width(), centreY - size.height() / 2, size.width(), size.height());
        right -= size.width() + kSpacing;
    }
    // The spacer between label and indicator keeps its spacing even at zero length.
    right -= kSpacing;
    // In a 400-pixel row starting at 0, with a 56-pixel badge, icon and indicator, `x` is 116 and
    // `right` is 336, which leaves 220 for the label. A row too narrow for its fixed parts gets a
    // label of width zero instead of a negative one.
    geometry.label = QRectF(x, rect.top(), std::max(0.0, right - x), std::max(rect.height(), m_height));
    return geometry;
}

void SuggestionOptionRow::paintPressedGlow(QPainter &painter, const QRectF &rect, double pressed)
{
    if (pressed <= 0)
        return;
    OverlayPainting::paintGlow(painter, rect, kCornerRadius, OverlayPainting::white(0.18 * pressed), 14 * pressed);
}

void SuggestionOptionRow::paint(QPainter &painter, const QRectF &rect, double pressed, const QIcon &icon) const
{
    // Halfway through a press, at 0.5, the fill value is 0.14 and the stroke value 0.26.
    OverlayPainting::fillAndStrokeRoundedRect(painter, rect, kCornerRadius,
        OverlayPainting::white(mix(0.06, 0.22, pressed)), OverlayPainting::white(mix(0.07, 0.45, pressed)));
    const Geometry parts = geometry(rect);

    OverlayPainting::fillAndStrokeRoundedRect(
        painter, parts.badge, 10, OverlayPainting::white(0.11), OverlayPainting::white(0.08));
    painter.save();
    painter.setFont(keyFont());
    painter.setPen(OverlayPainting::white(0.95));
    painter.drawText(parts.badge, Qt::AlignCenter, m_option.key);
    painter.restore();

    // `geometry` sets the icon rectangle only when the option has an application path, so the path
    // can be dereferenced here.
    if (parts.icon)
        ApplicationIconView::paint(painter, *parts.icon, icon, *m_option.applicationPath, m_option.applicationName);

    const QFont font = labelFont();
    if (const auto detail = displayedDetail()) {
        // Name, separator and detail share one line; the name yields first when space is short.
        const QFontMetricsF metrics(font);
        const QString separator = QCoreApplication::translate("SuggestionOptionRow", " • ");
        const double baseline = parts.label.top() + (parts.label.height() - metrics.height()) / 2 + metrics.ascent();
        double x = parts.label.left();
        const double right = parts.label.right();
        painter.save();
        painter.setFont(font);
        const QString name = metrics.elidedText(displayedName(), Qt::ElideRight, right - x);
        painter.setPen(OverlayPainting::white(0.92));
        painter.drawText(QPointF(x, baseline), name);
        x += metrics.horizontalAdvance(name);
        // A name equal to its elided form was not shortened. Only then, and if the separator ends
        // before the right edge, is the detail drawn, elided to the rest: with 220 pixels, a
        // 150-pixel name and a 12-pixel separator, it gets 58. Otherwise separator and detail are
        // both left out.
        if (name == displayedName() && x + metrics.horizontalAdvance(separator) < right) {
            painter.setPen(OverlayPainting::white(0.58));
            painter.drawText(QPointF(x, baseline), separator);
            x += metrics.horizontalAdvance(separator);
            painter.setPen(OverlayPainting::white(0.82));
            painter.drawText(QPointF(x, baseline), metrics.elidedText(*detail, Qt::ElideRight, right - x));
        }
        painter.restore();
    } else {
        OverlayPainting::drawText(painter, parts.label, displayedName(), font, OverlayPainting::white(0.92), 2);
    }

    if (parts.indicator)
        RunningApplicationIndicator::paint(painter, *parts.indicator);
}

} // namespace pellix
