#include "navigation/widgets/HintOverlaySurface.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace pellix {

namespace {

constexpr qreal kPaddingX = 4;
constexpr qreal kPaddingY = 2;
constexpr qreal kCornerRadius = 3;
constexpr qreal kCentreOffset = 8;
const QColor kYellow(255, 204, 0);
const QColor kOrange(255, 149, 0);

} // namespace

HintBadge HintBadge::forLabel(const QString &label, const QString &query)
{
    return { label, query.isEmpty() || label.startsWith(query), label == query };
}

QPointF HintBadge::centre(const QRectF &frame)
{
    return { std::max(frame.left() + kCentreOffset, kCentreOffset),
        std::max(frame.top() + kCentreOffset, kCentreOffset) };
}

QString HintBadge::text() const
{
    // Full Unicode uppercasing, independent of the locale.
    return label.toUpper();
}

QColor HintBadge::fillColor() const
{
    if (isExactMatch)
        return kOrange;
    if (isActive)
        return kYellow;
    return QColor::fromRgbF(1, 1, 1, 0.92f);
}

QColor HintBadge::textColor() const
{
    return isActive ? QColor(Qt::black) : QColor::fromRgbF(0, 0, 0, 0.45f);
}

QFont HintBadge::font()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(9);
    font.setBold(true);
    return font;
}

QSizeF HintBadge::size() const
{
    const QFontMetricsF metrics(font());
    return { metrics.horizontalAdvance(text()) + 2 * kPaddingX, metrics.height() + 2 * kPaddingY };
}

HintOverlaySurface::HintOverlaySurface(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void HintOverlaySurface::setState(const QList<HintResolvedTarget> &targets, const QString &query)
{
    if (targets == m_targets && query == m_query)
        return;
    m_targets = targets;
    m_query = query;
    update();
}

QList<std::pair<HintBadge, QRectF>> HintOverlaySurface::badges() const
{
    QList<std::pair<HintBadge, QRectF>> badges;
    badges.reserve(m_targets.size());
    for (const HintResolvedTarget &target : m_targets) {
        const HintBadge badge = HintBadge::forLabel(target.label, m_query);
        const QSizeF size = badge.size();
        const QPointF centre = HintBadge::centre(target.frame);
        badges.append({ badge, QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size) });
    }
    return badges;
}

void HintOverlaySurface::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(HintBadge::font());
    // Later badges lie on top of earlier ones where they overlap.
    for (const auto &[badge, rect] : badges()) {
        QPainterPath path;
        path.addRoundedRect(rect, kCornerRadius, kCornerRadius);
        painter.fillPath(path, badge.fillColor());
        painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.12f), 0.5));
        painter.drawPath(path);
        painter.setPen(badge.textColor());
        painter.drawText(rect, Qt::AlignCenter | Qt::TextDontClip, badge.text());
    }
}

} // namespace pellix
