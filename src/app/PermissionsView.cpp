/*
 * Builds an onboarding screen around one keyboard-access row and keeps it in step with a
 * capability probe. Showing the view probes at once and starts a timer that repeats the probe;
 * hiding or destroying it cancels the timer. Each probe stores its result in m_axTrusted, and
 * applyState() then derives the row, the closing note, the finishing button and that button's hint
 * from it. The row's button leads to a message box that asks the environment afresh why access is
 * missing. Finishing is left to the user, through the button or its hint, which both call
 * m_onDone.
 */
#include "app/PermissionsView.h"

#include "app/AppSymbols.h"
#include "core/Log.h"
#include "core/QtMainExecutor.h"
#include "navigation/widgets/HintTargetModifier.h"
#include "ui/settings/SettingsWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace pellix {

using namespace Qt::StringLiterals;

namespace {

const QColor kGreen(0x34, 0xc7, 0x59);
const QColor kBlue(0x0a, 0x84, 0xff);

QLabel *symbolLabel(const QString &name, const QColor &color, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(appSymbol(name, color, size).pixmap(size, size));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Gives a button the accent look and keeps Enter from pressing it by default. The rules go into
// the button's own style sheet, so a caller can append more to them, as the finishing button does
// for its padding.
void makeProminent(QPushButton *button)
{
    button->setAutoDefault(false);
    button->setDefault(false);
    // The accent fill of a prominent button; disabled it falls back to the palette.
    button->setStyleSheet(u"QPushButton { background: palette(highlight); color: palette(highlighted-text);"
                          " border: none; border-radius: 5px; padding: 4px 10px; }"
                          " QPushButton:disabled { background: palette(mid); color: palette(base); }"_s);
}

} // namespace

// Builds the row from left to right: state symbol, texts, then button and checkmark. The action is
// called without a check, both by a click and by the hint, so it must not be empty. A null
// registry gives a row without a hint target.
PermissionRow::PermissionRow(const QString &title, const QString &description, const QString &icon, bool isGranted,
    std::function<void()> action, AppActionRegistry *registry, QWidget *parent)
    : QWidget(parent)
    , m_icon(icon)
{
    setObjectName(u"permissions.row"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);

    m_symbol = new QLabel(this);
    m_symbol->setFixedWidth(40);
    m_symbol->setAlignment(Qt::AlignCenter);
    row->addWidget(m_symbol);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *titleLabel = new QLabel(title, this);
    QFont headline = titleLabel->font();
    headline.setBold(true);
    titleLabel->setFont(headline);
    texts->addWidget(titleLabel);
    texts->addWidget(settingsui::caption(description, settingsui::TextStyle::caption, this));
    // The texts take all the spare width, which pushes the button or checkmark to the right edge.
    row->addLayout(texts, 1);

    m_grant = new QPushButton(tr("Grant..."), this);
    m_grant->setFixedWidth(80);
    makeProminent(m_grant);
    connect(m_grant, &QPushButton::clicked, this, [action] { action(); });
    if (registry)
        new HintTargetModifier(m_grant, *registry, hintIdentifier(title), title, 0, action);
    row->addWidget(m_grant);

    m_checkmark = symbolLabel(u"checkmark.circle.fill"_s, kGreen, 20, this);
    row->addWidget(m_checkmark);
    // Comes last because setGranted() uses the symbol, the button and the checkmark, which must
    // all exist by then.
    setGranted(isGranted);
}

QString PermissionRow::hintIdentifier(const QString &title)
{
    // "Keyboard Access" becomes "permissions.keyboard-access".
    return u"permissions."_s + title.toLower().replace(u' ', u'-');
}

// Recolours the symbol and shows exactly one of button and checkmark. Both stay in the layout, so
// the row can switch back if the access is lost again.
void PermissionRow::setGranted(bool granted)
{
    m_isGranted = granted;
    m_symbol->setPixmap(appSymbol(m_icon, granted ? kGreen : settingsui::orange(), 24).pixmap(24, 24));
    m_grant->setVisible(!granted);
    m_checkmark->setVisible(granted);
}

// Paints the rounded card behind the child widgets. The base colour at half opacity lets the
// window's background show through, and reading the palette on each paint makes the card follow a
// theme change.
void PermissionRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor background = palette().color(QPalette::Base);
    background.setAlphaF(0.5);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(path, background);
}

// Members are initialised in the order of their declaration, so m_environment is filled before
// m_executor is chosen. The choice must read the member, because the parameter has been moved from
// by then. A given executor is held by reference and must outlive the view.
PermissionsView::PermissionsView(Environment environment, std::function<void()> onDone, QWidget *parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
    , m_executor(m_environment.executor ? *m_environment.executor
                                        : static_cast<MainExecutor &>(QtMainExecutor::shared()))
    , m_onDone(std::move(onDone))
{
    setObjectName(u"permissions"_s);
    // Never larger than its design size, smaller down to what its lines need.
    setMaximumSize(kSize);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(40, 40, 40, 40);
    stack->setSpacing(24);

    auto *header = new QVBoxLayout;
    header->setSpacing(8);
    header->setContentsMargins(0, 16, 0, 0);
    header->addWidget(symbolLabel(u"shield.checkered"_s, kBlue, 48, this));
    auto *title = new QLabel(tr("Required Permissions"), this);
    QFont large = title->font();
    // Scales the default font instead of fixing a size, so the user's setting still counts: 10 pt
    // becomes 22 pt.
    large.setPointSizeF(large.pointSizeF() * 2.2);
    large.setBold(true);
    title->setFont(large);
    title->setAlignment(Qt::AlignCenter);
    header->addWidget(title);
    QLabel *subtitle = settingsui::caption(
        tr("Pellix! needs the following permissions to work correctly and safely."), settingsui::TextStyle::caption,
        this);
    subtitle->setAlignment(Qt::AlignCenter);
    header->addWidget(subtitle);
    stack->addLayout(header);

    // Starts as not granted, like m_axTrusted; the first probe happens only when the view is
    // shown.
    m_row = new PermissionRow(tr("Keyboard Access"), tr("Required to detect keyboard sequences across the system."),
        u"keyboard"_s, false, [this] { explainMissingCapability(); }, m_environment.registry, this);
    stack->addWidget(m_row);
    m_missing = settingsui::caption(QString(), settingsui::TextStyle::caption, this, false);
    m_missing->setObjectName(u"permissions.missing"_s);
    m_missing->setAlignment(Qt::AlignCenter);
    QPalette orange = m_missing->palette();
    orange.setColor(QPalette::WindowText, settingsui::orange());
    m_missing->setPalette(orange);
    // Hidden while there is no reason to name, so that it takes no room or spacing in the stack.
    m_missing->hide();
    stack->addWidget(m_missing);
    stack->addStretch(1);

    m_done = new QPushButton(this);
    m_done->setObjectName(u"permissions.done"_s);
    makeProminent(m_done);
    // Appended after the shared rules: with equal selectors the later padding wins, while colours
    // and border stay.
    m_done->setStyleSheet(m_done->styleSheet() + u" QPushButton { padding: 8px 10px; }"_s);
    connect(m_done, &QPushButton::clicked, this, [this] {
        if (m_onDone)
            m_onDone();
    });
    stack->addWidget(m_done);

    m_note = settingsui::caption(QString(), settingsui::TextStyle::caption2, this);
    m_note->setAlignment(Qt::AlignCenter);
    stack->addWidget(m_note);
    // Needs the row, button and note created above. It also sets the button's first text and
    // registers its first hint.
    applyState();
}

PermissionsView::~PermissionsView()
{
    m_timer.cancel();
}

// A missing probe counts as no access. The reason is asked for only while access is missing, so a
// granted state clears the line.
void PermissionsView::recheck()
{
    m_axTrusted = m_environment.probe && m_environment.probe();
    const QString reason = !m_axTrusted && m_environment.missingReason ? m_environment.missingReason() : QString();
    m_missing->setText(reason.isEmpty() ? QString() : tr("Missing now: %1").arg(reason));
    // isVisibleTo() tells whether the label would show together with this view, so the comparison
    // also holds while the view itself is hidden. The layout is redone only when the line appears
    // or goes, not on each tick.
    if (m_missing->isVisibleTo(this) != !reason.isEmpty()) {
        m_missing->setVisible(!reason.isEmpty());
        // Laid out now, not on a later turn: the line must not flash at the window's corner.
        layout()->activate();
    }
    applyState();
}

QString PermissionsView::x11SessionAdvice()
{
    return tr("Pellix! needs an X11 session: log out, choose an X11 session on the login screen (for example "
              "\"GNOME on Xorg\" or \"Plasma (X11)\"), log in and start Pellix! there.");
}

// Brings the widgets in line with m_axTrusted without probing, so it can be called repeatedly.
// Without access the button reads as a skip and is disabled, and its hint is titled "Skip".
void PermissionsView::applyState()
{
    // A recheck can never succeed in a session that refuses keyboard access: say what helps instead.
    const QString refusal = !m_axTrusted && m_environment.sessionRefusal ? m_environment.sessionRefusal() : QString();
    m_note->setText(refusal.isEmpty()
            ? tr("The app will automatically recheck the status once the X session offers keyboard access.")
            : x11SessionAdvice());
    m_row->setGranted(m_axTrusted);
    m_done->setText(m_axTrusted ? tr("Continue") : tr("Skip (not recommended)"));
    // Only the control is disabled: choosing its hint still finishes the onboarding.
    m_done->setEnabled(m_axTrusted);
    m_done->setToolTip(m_axTrusted ? QString() : tr("The app needs keyboard access to work."));
    const QString hintTitle = m_axTrusted ? tr("Continue") : tr("Skip");
    // This runs on every tick, so the hint target is replaced only when its title changes, for
    // example from "Skip" to "Continue". The old one is deleted first, so that two targets never
    // share the identifier.
    if (m_environment.registry && (!m_doneHint || m_doneHint->title() != hintTitle)) {
        delete m_doneHint;
        m_doneHint = new HintTargetModifier(m_done, *m_environment.registry, u"permissions.done"_s, hintTitle, 0, [this] {
            if (m_onDone)
                m_onDone();
        });
    }
}

void PermissionsView::explainMissingCapability()
{
    // There is no settings pane to open on X11: the capability comes with the display server.
    logMessage(LogLevel::Info, u"App"_s,
        u"Keyboard access is granted by no settings pane on X11; showing what is missing instead"_s);
    // Asked anew rather than taken from the label, so the box names the reason as of this click.
    // With no reason, m_axTrusted from the last recheck decides whether both extensions are
    // reported as available; otherwise the text adds nothing here.
    const QString reason = m_environment.missingReason ? m_environment.missingReason() : QString();
    QString text = tr("pellix watches and sends keys through the X server's XInput2 (2.1 or later) and XTEST "
                      "extensions. On X11 nothing is granted in a settings pane: the display server must offer "
                      "both.");
    if (!reason.isEmpty())
        text += u"\n\n"_s + tr("Missing now: %1").arg(reason);
    else if (m_axTrusted)
        text += u"\n\n"_s + tr("Both are available now.");
    const bool refused = m_environment.sessionRefusal && !m_environment.sessionRefusal().isEmpty();
    text += u"\n\n"_s
        + (refused ? x11SessionAdvice()
                   : tr("Start pellix in an X11 session (not Wayland) whose server has both extensions enabled; "
                        "this screen notices the change within a second."));
    // At most one box exists. The QPointer turns null when a closed box deletes itself, so this
    // delete either removes a box still up or does nothing.
    delete m_explanation;
    m_explanation = new QMessageBox(QMessageBox::Information, tr("Keyboard Access"), text, QMessageBox::Ok, this);
    m_explanation->setAttribute(Qt::WA_DeleteOnClose);
    m_explanation->setWindowModality(Qt::WindowModal);
    // open() returns at once, so the rechecks go on behind the box.
    m_explanation->open();
}

QSize PermissionsView::sizeHint() const
{
    return kSize;
}

bool PermissionsView::hasHeightForWidth() const
{
    // Its wrapped lines would otherwise size it to their height and the design size would be lost.
    return false;
}

// Probes before the first tick is due, so the screen does not start with a state up to a second
// old.
void PermissionsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    recheck();
    scheduleTick();
}

void PermissionsView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer.cancel();
}

// Arms a single tick that arms the next one. Cancelling first keeps one chain running even if the
// view gets several show events.
void PermissionsView::scheduleTick()
{
    m_timer.cancel();
    // The callback holds a guarded pointer, so a tick that still runs after the view is gone does
    // nothing.
    QPointer<PermissionsView> self(this);
    m_timer = m_executor.postAfter(kRecheckSeconds, [self] {
        if (!self)
            return;
        self->recheck();
        // Armed only after the probe has returned, so slow probes delay the next tick instead of
        // piling up.
        self->scheduleTick();
    });
}

} // namespace pellix
