#pragma once

#include "engine/SuggestionOverlayState.h"

#include <QIcon>
#include <QPainter>
#include <QRectF>

#include <optional>

namespace pellix {

/// One row of the overlay: key badge, application icon, name (with detail) and running mark.
class SuggestionOptionRow
{
public:
    /// Where the row's pieces go inside its rectangle.
    struct Geometry
    {
        QRectF badge;
        std::optional<QRectF> icon;
        QRectF label;
        std::optional<QRectF> indicator;
    };

    SuggestionOptionRow(SuggestionOptionPresentation option, double height);

    Geometry geometry(const QRectF &rect) const;

    /// The name as shown: "No name" when the row has none.
    QString displayedName() const;
    /// The detail trimmed; nothing when it is absent or blank.
    std::optional<QString> displayedDetail() const;

    /// `pressed` runs from 0 (resting) to 1 (pressed); the animation moves it in between.
    /// `icon` is the row's looked-up application icon (null: the drawn tile).
    void paint(QPainter &painter, const QRectF &rect, double pressed, const QIcon &icon) const;

    /// The glow of a pressed row, drawn before the rows so that it spreads under them.
    static void paintPressedGlow(QPainter &painter, const QRectF &rect, double pressed);

    static constexpr double kCornerRadius = 14;

private:
    SuggestionOptionPresentation m_option;
    double m_height;
};

} // namespace pellix
