/*
 * Draws the debug strip's chips on a translucent, input-transparent window and can cut the window
 * to their outline. Changes to tokens, hint options, cut mode or size run through
 * `contentChanged`, which renews the mask and schedules a repaint. The chips are not cached: mask
 * and painting each lay them out from the current state, so both see the same geometry.
 */
#include "app/DebugOverlayView.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>

namespace pellix {

namespace {

QPainterPath capsule(const QRectF &rect)
{
    QPainterPath path;
    const qreal radius = rect.height() / 2;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace

Qt::WindowFlags DebugOverlayView::windowFlags()
{
    return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput
        | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint;
}

DebugOverlayView::DebugOverlayView()
{
    setWindowFlags(windowFlags());
    // This has to be set before the native window exists, because on X11 a visual with an alpha
    // channel is chosen at creation; `DebugOverlay` calls `winId()` right after construction.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("pellix debug overlay"));
    resize(DebugOverlayLayout::kInitialSize);
}

void DebugOverlayView::setTokens(const QStringList &tokens)
{
    m_tokens = tokens;
    contentChanged();
}

void DebugOverlayView::setHintOptions(const QStringList &hintOptions)
{
    if (m_hintOptions == hintOptions)
        return;
    m_hintOptions = hintOptions;
    contentChanged();
}

void DebugOverlayView::setCutToChips(bool cut)
{
    m_cutToChips = cut;
    contentChanged();
}

QList<DebugOverlayChip> DebugOverlayView::chips() const
{
    return DebugOverlayLayout::chips(m_hintOptions, m_tokens, size());
}

void DebugOverlayView::contentChanged()
{
    if (m_cutToChips) {
        // The shadow's reach around each chip stays inside the cut.
        QPainterPath shape;
        for (const DebugOverlayChip &chip : chips()) {
            const qreal reach = DebugOverlayLayout::style(chip.kind).shadowRadius;
            shape.addPath(capsule(chip.rect.adjusted(-reach, -reach, reach, reach)));
        }
        // A mask works in whole pixels, so the curves become a rounded polygon. The region uses
        // the odd-even rule, under which overlapping capsules would cut holes; the chip gaps of 6
        // and 8 therefore must not be smaller than the combined reach of two neighbours.
        setMask(QRegion(shape.toFillPolygon().toPolygon()));
    } else {
        clearMask();
    }
    update();
}

void DebugOverlayView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    contentChanged();
}

void DebugOverlayView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Source mode overwrites the old pixels with transparency; blending a transparent colour over
    // them would change nothing.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (const DebugOverlayChip &chip : chips()) {
        const DebugOverlayChipStyle chipStyle = DebugOverlayLayout::style(chip.kind);
        // A soft black shadow at 0.33, centred on the chip, fading over its radius.
        const int steps = qMax(1, qRound(chipStyle.shadowRadius));
        // The layers add up towards the chip. With radius 2 each has an alpha of 0.33 / 3 = 0.11,
        // so the outer ring gets one layer and the inner ring two.
        for (int step = steps; step >= 1; --step) {
            const qreal grow = step;
            QColor shadow(0, 0, 0);
            shadow.setAlphaF(static_cast<float>(0.33 / (steps + 1)));
            painter.fillPath(capsule(chip.rect.adjusted(-grow, -grow, grow, grow)), shadow);
        }
        painter.fillPath(capsule(chip.rect), chipStyle.background);
        painter.setFont(DebugOverlayLayout::font(chip.kind));
        painter.setPen(chipStyle.text);
        painter.drawText(chip.rect, Qt::AlignCenter, chip.text);
    }
}

} // namespace pellix
