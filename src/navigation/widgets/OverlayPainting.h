#pragma once

#include <QColor>
#include <QRectF>

class QPainter;
class QWidget;

namespace pellix {

/// Drawing shared by the command menu and the confirmation prompt.
namespace overlaypainting {

/// The translucent panel: a rounded rectangle filled with the window colour, nearly opaque, and
/// stroked with white at 0.14.
void drawPanel(QPainter &painter, const QRectF &rect, qreal radius, const QWidget &widget);

/// Gives the panel its drop shadow (black at the opacity, blurred, moved down by the offset).
void addShadow(QWidget &panel, qreal opacity, qreal blurRadius, qreal offsetY);

QColor withAlpha(QColor color, qreal alpha);

inline const QColor kOrange(255, 149, 0);
inline const QColor kRed(255, 59, 48);

} // namespace overlaypainting

} // namespace pellix
