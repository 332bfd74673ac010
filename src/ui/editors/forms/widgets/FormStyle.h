#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

namespace pellix {

/// The shared look of the form controls: text styles, named colours and the rounded boxes.
namespace FormStyle {

enum class TextStyle { Body, Subheadline, Headline, Title2, Caption, Caption2 };

/// The application font at the size of the style.
QFont font(TextStyle style, QFont::Weight weight = QFont::Normal);
QFont monospacedFont(TextStyle style);

QColor accent(const QPalette &palette);
QColor secondary(const QPalette &palette);
QColor tertiary(const QPalette &palette);
QColor controlBackground(const QPalette &palette);
QColor red();
/// Gray at an opacity, for resting outlines.
QColor gray(double opacity);

} // namespace FormStyle

} // namespace pellix
