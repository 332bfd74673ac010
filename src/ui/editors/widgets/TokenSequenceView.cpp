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

QList<TokenSequenceView::Item> TokenSequenceView::items() const
{
    const QFontMetricsF chipMetrics(chipFont());
    const QFontMetricsF arrowMetrics(EditorStyle::caption2());
    const qreal chipHeight = chipMetrics.height() + 2 * kChipPaddingY;
    const qreal rowHeight = std::max(chipHeight, arrowMetrics.height());
    QList<Item> result;
    qreal x = 0;
    for (qsizetype i = 0; i < m_tokens.size(); ++i) {
        if (i > 0)
            x += kSpacing;
        const QString text = KeyTokenCodec::displayToken(m_tokens.at(i));
        const qreal chipWidth = chipMetrics.horizontalAdvance(text) + 2 * kChipPaddingX;
        result.append({ Item::Kind::chip, text, QRectF(x, (rowHeight - chipHeight) / 2, chipWidth, chipHeight) });
        x += chipWidth;
        if (i < m_tokens.size() - 1) {
            x += kSpacing;
            const qreal arrowWidth = arrowMetrics.horizontalAdvance(kArrow);
            result.append({ Item::Kind::arrow, kArrow,
                QRectF(x, (rowHeight - arrowMetrics.height()) / 2, arrowWidth, arrowMetrics.height()) });
            x += arrowWidth;
        }
    }
    return result;
}

QSize TokenSequenceView::sizeHint() const
{
    const QList<Item> laidOut = items();
    if (laidOut.isEmpty())
        return { 0, 0 };
    QRectF bounds;
    for (const Item &item : laidOut)
        bounds = bounds.united(item.rect);
    return { int(std::ceil(bounds.right())), int(std::ceil(bounds.bottom())) };
}

void TokenSequenceView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal offsetY = (height() - sizeHint().height()) / 2.0;
    for (Item item : items()) {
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
