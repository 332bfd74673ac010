/*
 * Draws a button whose size and title follow one number, `m_expansion`. `setExpanded` moves that
 * number at once or through an animation, and each step passes through `setExpansion` to
 * `contentChanged`, which asks the layout for a new size and repaints. Setters that affect only
 * colour repaint without a new layout. Painting works from the width actually granted, so
 * `shownTitle` shortens the title when the layout gives less than `sizeHint`.
 */
#include "navigation/widgets/ShortcutActionButton.h"

#include "config/SettingsUserDefaults.h"
#include "config/TimingSettings.h"

#include <QEasingCurve>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace pellix {

using namespace Qt::StringLiterals;

namespace {

const QColor kRed(255, 59, 48);

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

} // namespace

ShortcutActionButton::ShortcutActionButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // `Maximum` makes the width of `sizeHint` the upper limit and lets a layout shrink the button
    // towards `minimumSizeHint`.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

ShortcutActionButton::ShortcutActionButton(const QString &keyLabel, const QString &title, QWidget *parent)
    : ShortcutActionButton(parent)
{
    m_keyLabel = keyLabel;
    m_title = title;
    // The title is painted by hand and not stored as the button's text, so assistive tools get it
    // from the accessible name.
    setAccessibleName(title);
}

ShortcutActionButton::~ShortcutActionButton() = default;

QFont ShortcutActionButton::keyCapFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(11);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont ShortcutActionButton::titleFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(10);
    font.setWeight(QFont::Medium);
    return font;
}

void ShortcutActionButton::setKeyLabel(const QString &keyLabel)
{
    if (keyLabel == m_keyLabel)
        return;
    m_keyLabel = keyLabel;
    contentChanged();
}

void ShortcutActionButton::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    setAccessibleName(title);
    contentChanged();
}

void ShortcutActionButton::setExpanded(bool expanded)
{
    if (expanded == m_isExpanded)
        return;
    m_isExpanded = expanded;
    const qreal target = expanded ? 1.0 : 0.0;
    // Two running animations would both write `m_expansion`. Stopping also schedules the old one
    // for deletion, and the `QPointer` turns null once it is gone, so a finished animation is not
    // touched here.
    if (m_animation)
        m_animation->stop();
    // Also true when only an ancestor is hidden: there is nothing to watch, so the final state
    // applies at once.
    if (!isVisible()) {
        setExpansion(target);
        return;
    }
    auto *animation = new QVariantAnimation(this);
    // Starts from the present value, so a reversal does not jump: collapsing at 0.4 runs from 0.4
    // to 0, still over the full duration.
    animation->setStartValue(m_expansion);
    animation->setEndValue(target);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setDuration(isDemoModeEnabled(SettingsUserDefaults::shared()) ? 300 : 120);
    connect(animation, &QVariantAnimation::valueChanged, this,
        [this](const QVariant &value) { setExpansion(value.toReal()); });
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ShortcutActionButton::setRole(Role role)
{
    m_role = role;
    update();
}

void ShortcutActionButton::setProminent(bool prominent)
{
    m_isProminent = prominent;
    update();
}

void ShortcutActionButton::setForegroundColorOverride(const std::optional<QColor> &color)
{
    m_foregroundColorOverride = color;
    update();
}

void ShortcutActionButton::setHelpTitle(const QString &helpTitle)
{
    // An empty title must give an empty string, since empty paragraph tags would still count as a
    // tooltip. Otherwise escaping turns "<b>" into visible characters, and `pre` keeps runs of
    // spaces and stops wrapping.
    m_helpTitle = helpTitle;
    // Qt reads tooltips that look like markup as rich text; this one is always plain.
    setToolTip(
        helpTitle.isEmpty() ? QString() : u"<p style='white-space:pre'>"_s + helpTitle.toHtmlEscaped() + u"</p>"_s);
}

void ShortcutActionButton::setKeyCapShown(bool shown)
{
    if (shown == m_isKeyCapShown)
        return;
    m_isKeyCapShown = shown;
    contentChanged();
}

QString ShortcutActionButton::keyCapText() const
{
    return m_isKeyCapShown ? tr("[%1]").arg(m_keyLabel) : QString();
}

QColor ShortcutActionButton::foregroundColor() const
{
    if (m_foregroundColorOverride)
        return *m_foregroundColorOverride;
    // Tested before prominence, so a button that is both destructive and prominent is red.
    if (m_role == Role::destructive)
        return kRed;
    if (m_isProminent)
        return palette().color(QPalette::Highlight);
    return palette().color(QPalette::PlaceholderText);
}

void ShortcutActionButton::setExpansion(qreal expansion)
{
    m_expansion = expansion;
    contentChanged();
}

void ShortcutActionButton::contentChanged()
{
    // A new size hint alone does not guarantee a repaint, for example when the granted size stays
    // the same, so both calls are needed.
    updateGeometry();
    update();
}

QSize ShortcutActionButton::sizeHint() const
{
    const QFontMetricsF keyMetrics(keyCapFont());
    const QFontMetricsF titleMetrics(titleFont());
    const qreal keyWidth = keyMetrics.horizontalAdvance(keyCapText());
    const qreal titleWidth = m_title.isEmpty() ? 0 : kSpacing + titleMetrics.horizontalAdvance(m_title);
    // The title, its gap and the insets grow together. With a key cap of 20 and a title of 60,
    // half expansion gives 20 + 0.5 * (65 + 16) = 60.5, rounded up to 61; collapsed gives 20,
    // which the minimum side raises to 28.
    const qreal width = keyWidth + m_expansion * (titleWidth + 2 * kExpandedInset);
    const int height = qCeil(std::max(keyMetrics.height(), titleMetrics.height()));
    return QSize(std::max(kMinimumSide, qCeil(width)), std::max(kMinimumSide, height));
}

QSize ShortcutActionButton::minimumSizeHint() const
{
    const QFontMetricsF keyMetrics(keyCapFont());
    const qreal inset = 2 * kExpandedInset * m_expansion;
    // Leaves the title out, so a tight layout squeezes the title away before the key cap.
    return QSize(std::max(kMinimumSide, qCeil(keyMetrics.horizontalAdvance(keyCapText()) + inset)), kMinimumSide);
}

QString ShortcutActionButton::shownTitle() const
{
    if (m_expansion <= 0 || m_title.isEmpty())
        return {};
    const QFontMetricsF keyMetrics(keyCapFont());
    const qreal inset = kExpandedInset * m_expansion;
    // The reverse of the `sizeHint` sum: at full expansion, a width of 101 leaves 101 - 16 - 20 -
    // 5 = 60 for the title. Halfway, a width of 61 leaves 61 - 8 - 20 - 5 = 28, so a title of 60
    // is elided while the button opens. A negative remainder counts as 0.
    const qreal available = width() - 2 * inset - keyMetrics.horizontalAdvance(keyCapText()) - kSpacing;
    return QFontMetricsF(titleFont()).elidedText(m_title, Qt::ElideRight, std::max<qreal>(0, available));
}

void ShortcutActionButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, kCornerRadius, kCornerRadius);
    painter.fillPath(path, palette().color(QPalette::Base));
    painter.setPen(QPen(withAlpha(palette().color(QPalette::PlaceholderText), 0.24), 1));
    painter.drawPath(path);
    if (hasFocus()) {
        // The keyboard focus: an accent ring just inside the outline.
        QPainterPath ring;
        ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kCornerRadius - 0.5, kCornerRadius - 0.5);
        painter.setPen(QPen(withAlpha(palette().color(QPalette::Highlight), 0.85), 2));
        painter.drawPath(ring);
    }

    // `darker(130)` divides the brightness by 1.3 while the button is pressed: 255 becomes about
    // 196.
    const QColor foreground = isDown() ? foregroundColor().darker(130) : foregroundColor();
    const QFontMetricsF keyMetrics(keyCapFont());
    const QString title = shownTitle();
    const qreal keyWidth = keyMetrics.horizontalAdvance(keyCapText());
    // Measures the elided title, so the centring matches the text that is drawn.
    const qreal titleWidth = title.isEmpty() ? 0 : kSpacing + QFontMetricsF(titleFont()).horizontalAdvance(title);
    // The content is centred; the title slides in from the trailing edge as it fades in.
    const qreal contentWidth = keyWidth + titleWidth;
    qreal x = (width() - contentWidth) / 2.0;
    painter.setPen(foreground);
    painter.setFont(keyCapFont());
    painter.drawText(
        QRectF(x, 0, keyWidth, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextDontClip, keyCapText());
    if (!title.isEmpty()) {
        // The extra shift shrinks to nothing as the title arrives: at expansion 0.25 it is 0.75 *
        // 8 = 6 pixels, at 1 it is 0.
        x += keyWidth + kSpacing + (1.0 - m_expansion) * kExpandedInset;
        // Set after the key cap is drawn, so only the title fades.
        painter.setOpacity(m_expansion);
        painter.setFont(titleFont());
        painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, title);
    }
}

} // namespace pellix
