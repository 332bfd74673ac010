/*
 * Shows a trigger as a clickable chip and lets the user record a new one. The controller holds the
 * recording state and the keys; this widget starts, confirms or discards through it and redraws
 * from it. Every `changed` signal leads to sync(), which sets the visibility of the parts, starts
 * or ends the pulse of the dot and renews the hint target. A left click and the hint both end in
 * the controller's startRecording(). The controller must exist before the first sync(), and the
 * hint target must go before the controller, because its action uses it.
 */
#include "ui/editors/widgets/InlineShortcutRecorder.h"

#include "config/TimingSettings.h"
#include "navigation/widgets/HintTargetModifier.h"
#include "ui/editors/widgets/EditorStyle.h"
#include "ui/editors/widgets/TokenSequenceView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

constexpr qreal kCornerRadius = 8;
constexpr qreal kLowOpacity = 0.45;

/// The red recording dot; its opacity is the recorder's pulse.
class RecordingDot : public QWidget
{
public:
    // The dot borrows the pointer and reads the value at each paint, so whoever changes the value
    // must also call update() on the dot. The pointed-to value has to outlive the dot's last
    // paint.
    RecordingDot(const qreal *opacity, QWidget *parent)
        : QWidget(parent)
        , m_opacity(opacity)
    {
        setFixedSize(InlineShortcutRecorder::kDotSide, InlineShortcutRecorder::kDotSide);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(*m_opacity);
        painter.setPen(Qt::NoPen);
        painter.setBrush(EditorStyle::red());
        painter.drawEllipse(QRectF(rect()));
    }

private:
    const qreal *m_opacity;
};

QToolButton *makeBorderlessButton(EditorStyle::Symbol symbol, const QColor &colour, const QString &help, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    // A click on the button leaves the keyboard focus where it is.
    button->setFocusPolicy(Qt::NoFocus);
    button->setIcon(EditorStyle::symbolIcon(symbol, colour, 16));
    button->setIconSize(QSize(16, 16));
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setCursor(Qt::ArrowCursor);
    return button;
}

} // namespace

InlineShortcutRecorder::InlineShortcutRecorder(InlineShortcutRecorderController::KeysBinding keys,
    InlineShortcutRecorderController::Options options, const EditorEnvironment &environment, QWidget *parent)
    : QWidget(parent)
    , m_environment(environment)
{
    InlineShortcutRecorderController::Dependencies deps;
    deps.engine = environment.engine;
    deps.executor = environment.executor;
    deps.makeHandler = environment.makeRecorder;
    // Without a registry `holdKeys` stays empty, as there is nothing to hold keys on.
    if (environment.registry) {
        AppActionRegistry *registry = environment.registry;
        deps.holdKeys = [registry] { return KeyHolds::of(*registry).hold(u"recorded trigger"_s); };
    }
    m_controller = std::make_unique<InlineShortcutRecorderController>(std::move(keys), std::move(options), std::move(deps));

    setCursor(Qt::PointingHandCursor);
    // As tall as its chips take: a long trigger wraps rather than widen the card past its window.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *layout = new QHBoxLayout(this);
    // The top and bottom margins of 8 make up the 16 in the minimum height below, so they must
    // change together. With buttons 24 high and a font 15 high, that height is 16 + max(24, 15 +
    // 8) = 40.
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(8);
    m_dot = new RecordingDot(&m_dotOpacity, this);
    layout->addWidget(m_dot);
    m_placeholder = new QLabel(this);
    QPalette secondary = m_placeholder->palette();
    secondary.setColor(QPalette::WindowText, EditorStyle::secondary(palette()));
    m_placeholder->setPalette(secondary);
    layout->addWidget(m_placeholder);
    m_tokenView = new TokenSequenceView(this);
    m_tokenView->setWraps(true);
    layout->addWidget(m_tokenView);
    layout->addStretch(1);
    m_discardButton = makeBorderlessButton(
        EditorStyle::Symbol::xmarkCircle, EditorStyle::secondary(palette()), tr("Discard recording"), this);
    m_confirmButton = makeBorderlessButton(
        EditorStyle::Symbol::checkmarkCircleFill, EditorStyle::accent(palette()), tr("Confirm recording"), this);
    layout->addWidget(m_discardButton);
    layout->addWidget(m_confirmButton);
    // The chip's minimum height does not jump when the buttons appear.
    setMinimumHeight(16 + std::max(m_confirmButton->sizeHint().height(), m_tokenView->fontMetrics().height() + 8));

    connect(m_discardButton, &QToolButton::clicked, m_controller.get(),
        &InlineShortcutRecorderController::discardRecording);
    connect(m_confirmButton, &QToolButton::clicked, m_controller.get(),
        &InlineShortcutRecorderController::confirmRecording);
    connect(m_controller.get(), &InlineShortcutRecorderController::changed, this, &InlineShortcutRecorder::sync);
    sync();
}

InlineShortcutRecorder::~InlineShortcutRecorder()
{
    // Stopping an animation midway does not emit `finished`, so the handler that would start the
    // next phase does not run during destruction.
    if (m_pulse)
        m_pulse->stop();
    // Goes before the controller so that the hint can no longer call startRecording() on it.
    delete m_hintTarget;
    // The controller ends a recording under way here, while the view's children still exist.
    m_controller.reset();
}

void InlineShortcutRecorder::refresh()
{
    sync();
}

int InlineShortcutRecorder::pulsePhaseMilliseconds() const
{
    // This is the length of one fade, half of a full pulse: 800 ms up and 800 ms down make 1.6 s,
    // and 4 s in demo mode. Without user defaults the normal speed applies.
    const bool demo = m_environment.userDefaults && isDemoModeEnabled(*m_environment.userDefaults);
    return demo ? 2000 : 800;
}

// Derives the whole view from the controller and can run at any time and repeatedly. The
// placeholder and the token view take turns: exactly one of them is set visible, depending on
// whether there are tokens.
void InlineShortcutRecorder::sync()
{
    const bool recording = m_controller->isRecording();
    const QStringList tokens = m_controller->displayedTokens();
    m_dot->setVisible(recording);
    m_placeholder->setVisible(tokens.isEmpty());
    m_placeholder->setText(m_controller->placeholderText());
    m_tokenView->setVisible(!tokens.isEmpty());
    m_tokenView->setTokens(tokens);
    m_discardButton->setVisible(recording);
    m_confirmButton->setVisible(recording);
    m_confirmButton->setEnabled(m_controller->canConfirm());
    // Checking for a running pulse keeps it going smoothly, since each further change during a
    // recording comes through here too.
    if (recording && !m_pulse)
        startPulse();
    if (!recording && m_pulse) {
        m_pulse->stop();
        delete m_pulse;
        // The pulse may have ended at any opacity, so the value goes back to full.
        m_dotOpacity = 1.0;
    }
    updateHintTarget();
    update();
}

void InlineShortcutRecorder::updateHintTarget()
{
    const QString title = m_controller->hintTitle();
    // Keeps the target while the title is unchanged, so that most calls of sync() do not register
    // it anew.
    if (m_hintTarget && m_hintTitle == title)
        return;
    // The target's title is fixed at creation; a new title needs a new target.
    delete m_hintTarget;
    m_hintTitle = title;
    // The title is stored even without a registry, but no target is created then.
    if (!m_environment.registry)
        return;
    m_hintTarget = new HintTargetModifier(this, *m_environment.registry, m_controller->effectiveHintID(), title,
        kHintPriority, [weak = QPointer<InlineShortcutRecorder>(this)] {
            if (weak)
                weak->m_controller->startRecording();
        });
}

// Fades the dot from 0.45 to 1.0 and back until sync() or the destructor stops it. The animation
// runs one phase at a time and restarts itself, since the duration may change between phases.
void InlineShortcutRecorder::startPulse()
{
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(kLowOpacity);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setDuration(pulsePhaseMilliseconds());
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_dotOpacity = value.toReal();
        m_dot->update();
    });
    // Each phase reads the demo setting again, so switching it takes effect at the next phase.
    connect(animation, &QVariantAnimation::finished, this, [this, animation] {
        // Running backward plays the same values from the end, so the opacity goes from 1.0 down
        // to 0.45 without a jump.
        animation->setDirection(animation->direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                      : QAbstractAnimation::Forward);
        animation->setDuration(pulsePhaseMilliseconds());
        animation->start();
    });
    m_pulse = animation;
    // Matches the animation's start value, so the dot does not flash at full opacity before the
    // first step.
    m_dotOpacity = kLowOpacity;
    animation->start();
}

void InlineShortcutRecorder::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Read from the controller at each paint; sync() requests the repaint when the state changes.
    // Recording shows an accent border 2 wide, otherwise a faint gray one 1 wide.
    const bool recording = m_controller->isRecording();
    EditorStyle::drawRoundedCard(painter, QRectF(rect()), kCornerRadius, EditorStyle::controlBackground(palette()),
        recording ? EditorStyle::accent(palette()) : EditorStyle::withOpacity(EditorStyle::gray(), 0.2),
        recording ? 2 : 1);
}

void InlineShortcutRecorder::mousePressEvent(QMouseEvent *event)
{
    // Other buttons go to the base class, which ignores the press so that it can reach the card
    // behind. The left press is accepted and stops here.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    m_controller->startRecording();
}

void InlineShortcutRecorder::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Passed on at every show, without a first-time check as in the group card, so the controller
    // must cope with repeated calls.
    m_controller->handleShown();
}

} // namespace pellix
