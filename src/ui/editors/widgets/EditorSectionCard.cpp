/*
 * Builds a titled card from nested layouts and paints its background itself, then implements a
 * switch drawn entirely by hand. In the switch, a click and the space key both go through
 * toggle(), which emits the signal, while setChecked() only changes the state, so code can load a
 * value without setting off its own handlers. The switch's sizeHint() and paintEvent() share the
 * track constants and have to change together.
 */
#include "ui/editors/widgets/EditorSectionCard.h"

#include "ui/editors/widgets/EditorCardHelpIcon.h"
#include "ui/editors/widgets/EditorStyle.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace pellix {

EditorSectionCard::EditorSectionCard(const QString &title, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(12);
    m_titleLine = new QHBoxLayout;
    m_titleLine->setSpacing(8);
    m_title = new QLabel(title, this);
    m_title->setFont(EditorStyle::headline());
    m_titleLine->addWidget(m_title);
    // The stretch follows the title, so whatever is appended later lands at the trailing edge.
    m_titleLine->addStretch(1);
    layout->addLayout(m_titleLine);
    m_content = new QVBoxLayout;
    m_content->setSpacing(8);
    m_content->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    layout->addLayout(m_content);
}

void EditorSectionCard::setHelpText(const QString &helpText)
{
    if (m_helpIcon) {
        m_helpIcon->setHelpText(helpText);
        return;
    }
    m_helpIcon = new EditorCardHelpIcon(helpText, this);
    // Index 1 lies between the title at 0 and the stretch, which keeps the icon beside the title
    // even when a trailing control was added first.
    m_titleLine->insertWidget(1, m_helpIcon);
}

void EditorSectionCard::setTrailingControl(QWidget *control)
{
    m_titleLine->addWidget(control);
}

void EditorSectionCard::setHighlighted(bool highlighted)
{
    if (m_isHighlighted == highlighted)
        return;
    m_isHighlighted = highlighted;
    update();
}

void EditorSectionCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor fill = m_isHighlighted ? EditorStyle::withOpacity(EditorStyle::accent(palette()), 0.08)
                                        : EditorStyle::controlBackground(palette());
    EditorStyle::drawRoundedCard(painter, QRectF(rect()), kCornerRadius, fill,
        EditorStyle::withOpacity(EditorStyle::gray(), 0.15), 1);
}

namespace {

constexpr int kTrackWidth = 32;
constexpr int kTrackHeight = 18;
constexpr int kTextGap = 8;
constexpr int kFocusRingRoom = 4;

} // namespace

EditorSwitch::EditorSwitch(const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
{
    // Focus comes by the Tab key only, so a mouse click does not bring up the focus ring.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void EditorSwitch::setChecked(bool checked)
{
    if (m_checked == checked)
        return;
    m_checked = checked;
    update();
}

void EditorSwitch::toggle()
{
    // The state changes before the signal goes out, so a slot that reads isChecked() sees the new
    // value.
    m_checked = !m_checked;
    update();
    Q_EMIT toggled(m_checked);
}

// Text 50 wide gives 50 + 8 + 32 + 4 = 94. The track then ends at 90 and the ring's rectangle at
// 93, still inside the widget; without the extra room the ring would be clipped.
QSize EditorSwitch::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Room around the track for the focus ring.
    return { metrics.horizontalAdvance(m_text) + kTextGap + kTrackWidth + kFocusRingRoom,
        std::max(kTrackHeight + 2 * kFocusRingRoom, metrics.height() + 2) };
}

void EditorSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(m_text);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(0, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeading, m_text);
    const QRectF track(textWidth + kTextGap, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_checked ? EditorStyle::accent(palette()) : EditorStyle::withOpacity(EditorStyle::gray(), 0.45));
    painter.drawRoundedRect(track, kTrackHeight / 2.0, kTrackHeight / 2.0);
    const qreal knob = kTrackHeight - 4;
    // The knob is 18 - 4 = 14 across and keeps 2 from the track's edge, so its left side moves
    // between 2 and 32 - 2 - 14 = 16 from the track's start.
    const qreal knobX = m_checked ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(knobX, track.top() + 2, knob, knob));
    if (hasFocus())
        EditorStyle::drawFocusRing(painter, track.adjusted(-3, -3, 3, 3), kTrackHeight / 2.0 + 3, palette());
}

void EditorSwitch::mouseReleaseEvent(QMouseEvent *event)
{
    // The release has to fall inside the widget, so dragging off before letting go cancels the
    // click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        toggle();
}

void EditorSwitch::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space) {
        toggle();
        return;
    }
    // Other keys go to the base class, which leaves them unhandled so that they can reach the
    // parent widget.
    QWidget::keyPressEvent(event);
}

} // namespace pellix
