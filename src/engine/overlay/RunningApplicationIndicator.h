#pragma once

#include <QPainter>
#include <QRectF>
#include <QSizeF>

namespace pellix {

/// The green pill that marks a row whose application runs.
class RunningApplicationIndicator
{
public:
    static QSizeF size() { return QSizeF(22, 14); }
    static void paint(QPainter &painter, const QRectF &rect);
};

} // namespace pellix
