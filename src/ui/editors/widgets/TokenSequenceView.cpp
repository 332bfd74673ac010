/*
 * Lays out a list of key tokens as chips and arrows and paints them. items() is the one source of
 * geometry: the size hints, the height at a width and the painting all go through it, so measured
 * and drawn rows agree. While wrapping, the height depends on the width of the last resize, which
 * resizeEvent() stores before it asks the layout for a new size.
 */
#include "ui/editors/widgets/TokenSequenceView.h"

#include "config/KeyTokenCodec.h"
#include "ui/editors/widgets/EditorStyle.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

QFont chipFont()
{
    return EditorStyle::monospaced(11, QFont::DemiBold);
}

const QString kArrow = u"\u2192"_s;

} // namespace

TokenSequenceView::TokenSequenceView(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TokenSequenceView::setTokens(const QStringList &tokens)
{
    if (m_tokens == tokens)
        return;
    m_tokens = tokens;
    updateGeometry();
    update();
}

void TokenSequenceView::setWraps(bool wraps)
{
    if (m_wraps == wraps)
        return;
    m_wraps = wraps;
    // A wrapping view lets the layout choose its width; the height stays fixed to the size hint in
    // both modes.
    setSizePolicy(wraps ? QSizePolicy::Preferred : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
    update();
}

QList<TokenSequenceView::Item> TokenSequenceView::items(qreal width) const
{
    const QFontMetricsF chipMetrics(chipFont());
    const QFontMetricsF arrowMetrics(EditorStyle::caption2());
    const qreal chipHeight = chipMetrics.height() + 2 * kChipPaddingY;
    const qreal rowHeight = std::max(chipHeight, arrowMetrics.height());
    const qreal arrowWidth = arrowMetrics.horizontalAdvance(kArrow);
    QList<Item> result;
    qreal x = 0;
    qreal top = 0;
    for (qsizetype i = 0; i < m_tokens.size(); ++i) {
        const bool last = i == m_tokens.size() - 1;
        const QString text = KeyTokenCodec::displayToken(m_tokens.at(i));
        const qreal chipWidth = chipMetrics.horizontalAdvance(text) + 2 * kChipPaddingX;
        // A chip is measured together with the arrow behind it, so an arrow is not parted from its
        // chip. At width 100, a chip of 40 with an arrow of 10 ends at x = 56; a last chip of 40
        // would need 56 + 6 + 40 = 102 and starts a new row.
        const qreal unitWidth = chipWidth + (last ? 0 : kSpacing + arrowWidth);
        // The test for x > 0 puts at least one chip in each row, even one wider than the row.
        if (x > 0 && x + kSpacing + unitWidth > width) {
            x = 0;
            top += rowHeight + kSpacing;
        } else if (x > 0) {
            x += kSpacing;
        }
        result.append({ Item::Kind::chip, text, QRectF(x, top + (rowHeight - chipHeight) / 2, chipWidth, chipHeight) });
        x += chipWidth;
        if (!last) {
            x += kSpacing;
            result.append({ Item::Kind::arrow, kArrow,
                QRectF(x, top + (rowHeight - arrowMetrics.height()) / 2, arrowWidth, arrowMetrics.height()) });
            x += arrowWidth;
        }
    }
    return result;
}

QSize TokenSequenceView::boundingSize(const QList<Item> &items)
{
    if (items.isEmpty())
        return { 0, 0 };
    QRectF bounds;
    for (const Item &item : items)
        bounds = bounds.united(item.rect);
    // Right and bottom are taken instead of width and height, since the size counts from the
    // origin. Rounding up keeps a fraction of a pixel from being cut off.
    return { int(std::ceil(bounds.right())), int(std::ceil(bounds.bottom())) };
}

int TokenSequenceView::heightAtWidth(int width) const
{
    return boundingSize(items(m_wraps ? width : std::numeric_limits<qreal>::infinity())).height();
}

QSize TokenSequenceView::sizeHint() const
{
    const QSize row = boundingSize(items());
    if (!m_wraps || m_laidOutWidth <= 0)
        return row;
    return { row.width(), heightAtWidth(m_laidOutWidth) };
}

// At width 0, each chip after the first fails the fit test in items(), which leaves the widest
// chip with its arrow as the bound.
QSize TokenSequenceView::minimumSizeHint() const
{
    if (!m_wraps)
        return sizeHint();
    // Every chip in a row of its own.
    return { boundingSize(items(0)).width(), sizeHint().height() };
}

void TokenSequenceView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Has to be read before the new width is stored, or both heights would be the same and the
    // layout would not hear of the change.
    const int before = sizeHint().height();
    m_laidOutWidth = width();
    // The rows changed with the width: the layout asks again.
    if (m_wraps && sizeHint().height() != before)
        updateGeometry();
}

void TokenSequenceView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    draw(painter);
}

void TokenSequenceView::draw(QPainter &painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QList<Item> laidOut = m_wraps ? items(width()) : items();
    // The rows are centred as one block in the widget's height; items() lays them out from y = 0.
    const qreal offsetY = (height() - boundingSize(laidOut).height()) / 2.0;
    for (Item item : laidOut) {
        item.rect.translate(0, offsetY);
        if (item.kind == Item::Kind::chip) {
            // A thin translucent material: the window colour over whatever lies behind.
            const qreal radius = item.rect.height() / 2;
            painter.setPen(QPen(EditorStyle::withOpacity(EditorStyle::secondary(palette()), 0.25), 1));
            painter.setBrush(EditorStyle::withOpacity(palette().color(QPalette::Window), 0.7));
            painter.drawRoundedRect(item.rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
            painter.setFont(chipFont());
            painter.setPen(palette().color(QPalette::WindowText));
        } else {
            painter.setFont(EditorStyle::caption2());
            painter.setPen(EditorStyle::secondary(palette()));
        }
        painter.drawText(item.rect, Qt::AlignCenter, item.text);
    }
}

} // namespace pellix
