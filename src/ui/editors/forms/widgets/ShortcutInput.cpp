/*
 * Draws a clickable box showing a controller's key tokens and, while it records, the tokens so far
 * with a pulsing dot. The controller holds the recording state: a left click goes to it, and its
 * signals come back to lay out the chips, repaint, and start or stop the pulse. A child view shows
 * the tokens; the widget paints the box, the placeholder text when there are no tokens, and the
 * dot.
 */
#include "ui/editors/forms/widgets/ShortcutInput.h"

#include "config/KeyTokenCodec.h"
#include "config/TimingSettings.h"
#include "ui/editors/forms/widgets/FormStyle.h"
#include "ui/editors/widgets/TokenSequenceView.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

namespace pellix {

ShortcutInput::ShortcutInput(ShortcutInputOptions options, ShortcutInputController::KeysReader readKeys,
    ShortcutInputController::KeysWriter writeKeys, const ShortcutInputEnvironment &environment, QWidget *parent)
    : QWidget(parent)
    , m_controller(std::make_unique<ShortcutInputController>(std::move(options), std::move(readKeys),
          std::move(writeKeys), environment.engine, environment.recording))
    , m_defaults(environment.defaults)
    , m_pulse(new QVariantAnimation(this))
    , m_chips(new TokenSequenceView(this))
{
    // Presses on the chips fall through to this widget, so a click anywhere in the box reaches
    // mousePressEvent().
    m_chips->setAttribute(Qt::WA_TransparentForMouseEvents);
    setMinimumHeight(32);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    // One loop goes from 0.5 up to 1.0 and back, so the endless repeat has no jump in opacity.
    m_pulse->setKeyValueAt(0.0, 0.5);
    m_pulse->setKeyValueAt(0.5, 1.0);
    m_pulse->setKeyValueAt(1.0, 0.5);
    m_pulse->setEasingCurve(QEasingCurve::InOutSine);
    m_pulse->setLoopCount(-1);
    connect(m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_dotOpacity = value.toDouble();
        update();
    });
    connect(m_controller.get(), &ShortcutInputController::displayChanged, this, [this] {
        syncChips();
        update();
    });
    connect(m_controller.get(), &ShortcutInputController::isEditingChanged, this, &ShortcutInput::updatePulse);
    syncChips();
}

QStringList ShortcutInput::shownTokens() const
{
    // The stored keys are hidden as soon as recording starts, even before the first token arrives.
    return m_controller->isEditing() ? m_controller->recordingTokens() : m_controller->keys();
}

void ShortcutInput::syncChips()
{
    const QStringList tokens = shownTokens();
    m_chips->setTokens(tokens);
    m_chips->setVisible(!tokens.isEmpty());
    const QSize chips = m_chips->sizeHint();
    // In a box 200 wide the chips start at 8 and get at most 168, ending at 176; the dot starts at
    // 184, which leaves a gap of 8. The result depends on the widget's size, so resizeEvent() runs
    // this again.
    m_chips->setGeometry(8, (height() - chips.height()) / 2, qMin(chips.width(), width() - 16 - 16), chips.height());
}

void ShortcutInput::refresh()
{
    syncChips();
    update();
}

void ShortcutInput::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    syncChips();
}

ShortcutInput::~ShortcutInput() = default;

double ShortcutInput::pulsePhaseSeconds() const
{
    return m_defaults && isDemoModeEnabled(*m_defaults) ? 2.0 : 0.8;
}

void ShortcutInput::updatePulse(bool editing)
{
    if (editing) {
        // A loop holds two phases and the duration is in milliseconds: 0.8 s gives 1600, 2.0 s
        // gives 4000. The mode is read at each start, so a change shows from the next recording
        // on.
        m_pulse->setDuration(int(pulsePhaseSeconds() * 2000));
        m_pulse->start();
    } else {
        m_pulse->stop();
        m_dotOpacity = 1.0;
    }
    update();
}

QString ShortcutInput::displayText() const
{
    const auto drawn = [](const QStringList &tokens) {
        QStringList shown;
        for (const QString &token : tokens)
            shown.append(KeyTokenCodec::displayToken(token));
        return shown.join(u" \u2192 "_s);
    };
    if (m_controller->isEditing()) {
        const QStringList tokens = m_controller->recordingTokens();
        return tokens.isEmpty() ? QCoreApplication::translate("ShortcutInput", "Listening...") : drawn(tokens);
    }
    const QStringList keys = m_controller->keys();
    return keys.isEmpty() ? m_controller->emptyLabel() : drawn(keys);
}

QSize ShortcutInput::sizeHint() const
{
    // The placeholder is painted, not held by a child, so its width comes from the font. Chips 100
    // wide give a hint of 146, and syncChips() then allows them 114, enough to show them in full.
    const int content = shownTokens().isEmpty() ? fontMetrics().horizontalAdvance(displayText()) : m_chips->sizeHint().width();
    return QSize(content + 16 + 30, qMax(32, m_chips->sizeHint().height() + 8));
}

QSize ShortcutInput::minimumSizeHint() const
{
    return QSize(60, 32);
}

void ShortcutInput::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool editing = m_controller->isEditing();
    const double lineWidth = editing ? 2.0 : 1.0;
    // The pen is centred on the outline, so the inset of half its width, 1 while recording and 0.5
    // when idle, keeps the stroke inside the widget.
    const QRectF bounds = QRectF(rect()).adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
    painter.setBrush(FormStyle::controlBackground(palette()));
    painter.setPen(QPen(editing ? FormStyle::accent(palette()) : FormStyle::gray(0.2), lineWidth));
    painter.drawRoundedRect(bounds, 6, 6);

    const QRectF content = QRectF(rect()).adjusted(8, 4, -8, -4);
    if (shownTokens().isEmpty()) {
        painter.setPen(editing ? FormStyle::secondary(palette()) : FormStyle::tertiary(palette()));
        // While recording, the text gives up 16 on the right, 8 for the dot and 8 as a gap; the
        // rectangle and the eliding width must shrink together.
        painter.drawText(content.adjusted(0, 0, editing ? -16 : 0, 0), Qt::AlignVCenter | Qt::AlignLeading,
            fontMetrics().elidedText(displayText(), Qt::ElideMiddle, int(content.width()) - (editing ? 16 : 0)));
    }
    if (editing) {
        QColor dot = FormStyle::red();
        dot.setAlphaF(m_dotOpacity);
        painter.setPen(Qt::NoPen);
        painter.setBrush(dot);
        painter.drawEllipse(QRectF(content.right() - 8, content.center().y() - 4, 8, 8));
    }
}

void ShortcutInput::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_controller->click();
    // Presses of other buttons do nothing but are accepted too, so they do not go on to the
    // parent.
    event->accept();
}

} // namespace pellix
