/*
 * Paints a rounded panel with a thin outline and attaches a drop shadow, both using `withAlpha`
 * for their translucent colours.
 */
#include "navigation/widgets/OverlayPainting.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace pellix::overlaypainting {

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

void drawPanel(QPainter &painter, const QRectF &rect, qreal radius, const QWidget &widget)
{
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The 1-pixel pen is centred on the path: a left edge at 10 moves to 10.5, and the stroke
    // covers 10 to 11, inside the rectangle.
    path.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    // No blur behind child widgets on X11: the material is the window colour, nearly opaque.
    painter.fillPath(path, withAlpha(widget.palette().color(QPalette::Window), 0.96));
    painter.setPen(QPen(withAlpha(Qt::white, 0.14), 1));
    painter.drawPath(path);
}

void addShadow(QWidget &panel, qreal opacity, qreal blurRadius, qreal offsetY)
{
    auto *shadow = new QGraphicsDropShadowEffect(&panel);
    shadow->setColor(withAlpha(Qt::black, opacity));
    shadow->setBlurRadius(blurRadius);
    shadow->setOffset(0, offsetY);
    // The widget owns its single effect, so this deletes the one set before.
    panel.setGraphicsEffect(shadow);
}

} // namespace pellix::overlaypainting
