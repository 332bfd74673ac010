/*
 * Derives fonts and colours for the form controls from the application's own settings. Fonts take
 * their size from one scale relative to the body size, and colours come from roles of the caller's
 * palette, apart from a fixed red and gray. Nothing is cached, so the next call follows a changed
 * application font.
 */
#include "ui/editors/forms/widgets/FormStyle.h"

#include <QApplication>
#include <QFontDatabase>

namespace pellix::FormStyle {

namespace {

double pointSize(TextStyle style)
{
    // A font set in pixels reports a point size of -1; the body then counts as 10 points, which
    // makes Caption 8.5.
    const double body = QApplication::font().pointSizeF() > 0 ? QApplication::font().pointSizeF() : 10.0;
    switch (style) {
    case TextStyle::Body:
        return body;
    case TextStyle::Subheadline:
        return body * 0.92;
    case TextStyle::Headline:
        return body * 1.05;
    case TextStyle::Title2:
        return body * 1.6;
    case TextStyle::Caption:
        return body * 0.85;
    case TextStyle::Caption2:
        return body * 0.78;
    }
    return body;
}

} // namespace

QFont font(TextStyle style, QFont::Weight weight)
{
    QFont result = QApplication::font();
    result.setPointSizeF(pointSize(style));
    // Normal is also the default argument, so a headline asked for at Normal comes out DemiBold
    // too; other weights are kept.
    result.setWeight(style == TextStyle::Headline && weight == QFont::Normal ? QFont::DemiBold : weight);
    return result;
}

QFont monospacedFont(TextStyle style)
{
    QFont result = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    result.setPointSizeF(pointSize(style));
    return result;
}

QColor accent(const QPalette &palette)
{
    return palette.color(QPalette::Highlight);
}

QColor secondary(const QPalette &palette)
{
    return palette.color(QPalette::PlaceholderText);
}

QColor tertiary(const QPalette &palette)
{
    QColor colour = palette.color(QPalette::PlaceholderText);
    colour.setAlphaF(0.7);
    return colour;
}

QColor controlBackground(const QPalette &palette)
{
    return palette.color(QPalette::Base);
}

QColor red()
{
    return QColor(255, 59, 48);
}

QColor gray(double opacity)
{
    QColor colour(Qt::gray);
    colour.setAlphaF(opacity);
    return colour;
}

} // namespace pellix::FormStyle
