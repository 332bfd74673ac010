/*
 * Measures and paints a short key sequence as a fixed-size cap. The setters store the binding and
 * the typed input and ask for a repaint only when something changed; the appearance is worked out
 * from them again at each paint, so no derived state has to be kept in step. The paint event and
 * outside callers share draw(), which takes its size and palette from the widget, not from the
 * painter.
 */
#include "ui/editors/widgets/ShortcutRowHintBadge.h"

#include "ui/editors/widgets/EditorStyle.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace pellix {

namespace {

QFont badgeFont()
{
    return EditorStyle::monospaced(11, QFont::DemiBold);
}

} // namespace

ShortcutRowHintBadge::ShortcutRowHintBadge(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A visual aid only: the row itself carries the name.
    setAccessibleName(QString());
    setFocusPolicy(Qt::NoFocus);
}

void ShortcutRowHintBadge::setBinding(const ShortcutRowHintBinding &binding)
{
    if (m_binding == binding)
        return;
    // The size hint depends on the sequence, so a new binding needs a new layout; new input
    // changes colours and opacity alone.
    m_binding = binding;
    updateGeometry();
    update();
}

void ShortcutRowHintBadge::setInput(const QString &input, bool isActive)
{
    if (m_input == input && m_isActive == isActive)
        return;
    m_input = input;
    m_isActive = isActive;
    update();
}

RowHintBadgeAppearance ShortcutRowHintBadge::appearance() const
{
    return rowHintBadgeAppearance(m_binding.sequence, m_input, m_isActive);
}

QSize ShortcutRowHintBadge::sizeHint() const
{
    const QFontMetricsF metrics(badgeFont());
    // The minimum holds for the text before the padding: a label narrower than 28 gives a cap 28 +
    // 2 * 7 = 42 wide.
    const qreal width = std::max(kMinimumSide, metrics.horizontalAdvance(m_binding.sequence)) + 2 * kPaddingX;
    const qreal height = std::max(kMinimumSide, metrics.height());
    return { int(std::ceil(width)), int(std::ceil(height)) };
}

void ShortcutRowHintBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    draw(painter);
}

void ShortcutRowHintBadge::draw(QPainter &painter) const
{
    const RowHintBadgeAppearance look = appearance();
    painter.setOpacity(look.opacity);
    EditorStyle::drawRoundedCard(painter, QRectF(rect()), kCornerRadius, EditorStyle::controlBackground(palette()),
        EditorStyle::withOpacity(EditorStyle::secondary(palette()), 0.24), 1);

    painter.setFont(badgeFont());
    const QFontMetricsF metrics(badgeFont());
    const QString &sequence = m_binding.sequence;
    // The whole sequence is centred first, then drawn character by character, because the pen
    // changes after the typed part.
    qreal x = (width() - metrics.horizontalAdvance(sequence)) / 2;
    const qreal baseline = (height() - metrics.height()) / 2 + metrics.ascent();
    for (qsizetype i = 0; i < sequence.size(); ++i) {
        const QString character = sequence.mid(i, 1);
        painter.setPen(i < look.highlightedCount ? EditorStyle::accent(palette()) : EditorStyle::secondary(palette()));
        painter.drawText(QPointF(x, baseline), character);
        x += metrics.horizontalAdvance(character);
    }
}

} // namespace pellix
