/*
 * Builds the settings section that starts a demo preparation and shows how it goes, along with the
 * small turning ring seen while it runs. The button and the optional hint target both lead to
 * startDemoPreparation, which hands a newly made service to the controller. Progress comes back
 * through the controller's stateChanged signal to render, which sets the button, the progress row
 * and the status text from the state it is given. Showing or hiding the progress row also starts
 * or stops the ring, through the ring's own show and hide events.
 */
#include "ui/settings/demo/widgets/DemoPreparationSection.h"

#include "navigation/widgets/HintTargetModifier.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    // pointSizeF is -1 for a font sized in pixels, so 10 points stands in for it; the caption then
    // gets 9 points.
    const qreal base = QFont().pointSizeF() > 0 ? QFont().pointSizeF() : 10.0;
    font.setPointSizeF(base * 0.9);
    label->setFont(font);
    return label;
}

void setTextColor(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

constexpr int kTicks = 8;

} // namespace

BusyIndicator::BusyIndicator(QWidget *parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
{
    setFixedSize(sizeHint());
    m_timer->setInterval(100);
    // The step runs from 0 to 7 and wraps, so at 100 ms a step the ring turns once in about 0.8
    // seconds.
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kTicks;
        update();
    });
}

bool BusyIndicator::isSpinning() const
{
    return m_timer->isActive();
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // With the origin at the centre, each tick is the same vertical line, placed by rotation
    // alone.
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal radius = std::min(width(), height()) / 2.0;
    QColor color = palette().color(QPalette::WindowText);
    for (int i = 0; i < kTicks; ++i) {
        // The tick at the current step is darkest; the ones behind it fade out.
        const int age = (m_step - i + kTicks) % kTicks;
        // Opacity falls from 1.0 at age 0 to 0.2 at age 7. At step 2, tick 2 has age 0, tick 1 has
        // age 1 and tick 3 has age (2 - 3 + 8) % 8 = 7; adding kTicks keeps the left side from
        // going negative.
        color.setAlphaF(1.0 - 0.8 * age / (kTicks - 1));
        painter.setPen(QPen(color, radius / 4.0, Qt::SolidLine, Qt::RoundCap));
        // Without save and restore the rotations would add up: tick 2 would be turned by 0 + 45 +
        // 90 degrees instead of 90.
        painter.save();
        painter.rotate(360.0 * i / kTicks);
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.85));
        painter.restore();
    }
}

void BusyIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer->start();
}

void BusyIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}

DemoPreparationSection::DemoPreparationSection(DemoPreparationJobs &jobs, ConfigManager &configManager,
    ServiceMaker makeService, AppActionRegistry *registry, QWidget *parent)
    : QWidget(parent)
    , m_controller(new DemoPreparationController(jobs, this))
    , m_configManager(configManager)
    , m_makeService(std::move(makeService))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    QLabel *explanation = caption(
        tr("Set up the landing-page demo configuration, helper scripts, and isolated AeroSpace checkout."), this);
    setTextColor(explanation, explanation->palette().color(QPalette::PlaceholderText));
    layout->addWidget(explanation);

    m_button = new QPushButton(tr("Prepare Demo"), this);
    // The key router's confirm and cancel keys win over a default button.
    m_button->setAutoDefault(false);
    connect(m_button, &QPushButton::clicked, this, &DemoPreparationSection::startDemoPreparation);
    layout->addWidget(m_button, 0, Qt::AlignLeft);
    if (registry) {
        // The action holds a QPointer, which turns null when the section is destroyed, so a late
        // call does nothing.
        new HintTargetModifier(m_button, *registry, kHintTargetID, tr("Prepare Demo"), 0, [section = QPointer(this)] {
            if (section)
                section->startDemoPreparation();
        });
    }

    m_progressRow = new QWidget(this);
    auto *progressLayout = new QHBoxLayout(m_progressRow);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(6);
    m_progress = new BusyIndicator(m_progressRow);
    m_progressLabel = caption(tr("Preparing demo\u2026"), m_progressRow);
    progressLayout->addWidget(m_progress);
    progressLayout->addWidget(m_progressLabel);
    progressLayout->addStretch();
    layout->addWidget(m_progressRow);

    m_status = caption(QString(), this);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_status);

    connect(m_controller, &DemoPreparationController::stateChanged, this, &DemoPreparationSection::render);
    // The signal reports later changes only, so the state the controller already has is drawn once
    // here.
    render(m_controller->state());
}

void DemoPreparationSection::startDemoPreparation()
{
    // The hint target calls this method directly, so the disabled button alone would not stop a
    // second start during a run.
    if (m_controller->state().isPreparing())
        return;
    m_controller->prepare(m_makeService(), m_configManager);
}

void DemoPreparationSection::render(const DemoPreparationState &state)
{
    m_button->setEnabled(!state.isPreparing());
    m_progressRow->setVisible(state.isPreparing());
    switch (state.kind) {
    case DemoPreparationState::Kind::Idle:
    case DemoPreparationState::Kind::Preparing:
        m_status->clear();
        m_status->setVisible(false);
        break;
    case DemoPreparationState::Kind::Success:
        m_status->setText(tr("Demo is ready and its configuration is active."));
        // The colour is set again for each visible result because one label serves both: a success
        // after a failure would otherwise stay red.
        setTextColor(m_status, palette().color(QPalette::PlaceholderText));
        m_status->setVisible(true);
        break;
    case DemoPreparationState::Kind::Failure:
        // The message is the error's own text, shown as it is.
        m_status->setText(state.message);
        setTextColor(m_status, QColor(255, 59, 48));
        m_status->setVisible(true);
        break;
    }
}

} // namespace pellix
