#pragma once

#include <QPainter>
#include <QRectF>

namespace pellix {

/// Shown in place of the rows when a passive overlay has none.
class SuggestionEmptyStateView
{
public:
    static constexpr double kMinimumHeight = 70;
    static void paint(QPainter &painter, const QRectF &rect);
};

} // namespace pellix
