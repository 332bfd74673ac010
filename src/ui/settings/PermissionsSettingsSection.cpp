/*
 * Shows whether the engine may use the keyboard and, while it may not, offers help below the row.
 * The granted state is read from the engine in refresh, which runs at construction, on
 * axTrustedChanged and when a session refusal is set. The probe runs on a button press: Check
 * Again hands its answer to the engine, whose change signal leads back to refresh, while Fix just
 * words the answer in the missing line and leaves the engine as it was.
 */
#include "ui/settings/PermissionsSettingsSection.h"

#include "config/TimingSettings.h"
#include "engine/HotkeyManager.h"
#include "navigation/widgets/HintTargetModifier.h"
#include "ui/settings/SettingsWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellix {

PermissionsSettingsSection::PermissionsSettingsSection(HotkeyManager &hotkeyManager,
    std::function<KeyboardAccessStatus()> probe, AppActionRegistry *registry, QWidget *parent)
    : QWidget(parent)
    , m_hotkeyManager(&hotkeyManager)
    , m_probe(std::move(probe))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(8);
    m_indicator = new StatusIndicator(this);
    row->addWidget(m_indicator, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto *title = new QLabel(tr("Keyboard Access"), this);
    QFont headline = title->font();
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    texts->addWidget(title);
    m_state = settingsui::caption(QString(), settingsui::TextStyle::caption, this);
    texts->addWidget(m_state);
    row->addLayout(texts);
    row->addStretch(1);
    m_fix = new QPushButton(tr("Fix"), this);
    // An auto-default button in a dialog would be pressed by Enter, so both buttons opt out.
    m_fix->setAutoDefault(false);
    row->addWidget(m_fix, 0, Qt::AlignVCenter);
    column->addLayout(row);

    // The explanation, the missing line and Check Again share this container, so refresh hides or
    // shows them with one call.
    m_details = new QWidget(this);
    auto *details = new QVBoxLayout(m_details);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(0);
    m_explanation = settingsui::caption(tr("The app requires keyboard access to listen for keyboard shortcuts: an "
                                           "X11 display with XInput 2.1 or later and the XTEST extension."),
        settingsui::TextStyle::caption, m_details);
    m_explanation->setContentsMargins(0, 0, 0, 8);
    details->addWidget(m_explanation);
    m_missing = settingsui::caption(QString(), settingsui::TextStyle::caption, m_details, false);
    QPalette orange = m_missing->palette();
    orange.setColor(QPalette::WindowText, settingsui::orange());
    m_missing->setPalette(orange);
    m_missing->setContentsMargins(0, 0, 0, 8);
    // Hidden before the first refresh below, which shows the line again just for a session
    // refusal.
    m_missing->hide();
    details->addWidget(m_missing);
    auto *buttons = new QHBoxLayout;
    m_checkAgain = new QPushButton(tr("Check Again"), m_details);
    m_checkAgain->setAutoDefault(false);
    buttons->addWidget(m_checkAgain);
    buttons->addStretch(1);
    details->addLayout(buttons);
    column->addWidget(m_details);

    connect(m_fix, &QPushButton::clicked, this, &PermissionsSettingsSection::explainMissingAccess);
    connect(m_checkAgain, &QPushButton::clicked, this, &PermissionsSettingsSection::refreshPermissions);
    connect(&hotkeyManager, &HotkeyManager::axTrustedChanged, this, &PermissionsSettingsSection::refresh);
    refresh();

    // Without a registry the buttons still work by click; the hint targets run the same methods.
    if (!registry)
        return;
    new HintTargetModifier(m_fix, *registry, u"settings.general.fixAccessibility"_s, tr("Fix Keyboard Access"), 0,
        [this] { explainMissingAccess(); });
    new HintTargetModifier(m_checkAgain, *registry, u"settings.general.refreshPermissions"_s, tr("Check Again"), 0,
        [this] { refreshPermissions(); });
}

void PermissionsSettingsSection::refresh()
{
    // The pointer clears itself when the engine is destroyed, and the row then reads as not
    // granted.
    const bool trusted = m_hotkeyManager && m_hotkeyManager->axTrusted();
    m_indicator->setGranted(trusted);
    m_state->setText(trusted ? tr("Granted") : tr("No permission"));
    m_fix->setVisible(!trusted);
    m_details->setVisible(!trusted);
    // The refusal is asked for just while access is missing, and an unset function is never
    // called, since that would throw.
    const QString refusal = !trusted && m_sessionRefusal ? m_sessionRefusal() : QString();
    if (!refusal.isEmpty()) {
        m_missing->setText(missingText(refusal));
        m_missing->show();
    } else if (trusted) {
        // While access is missing and no refusal is given, neither branch runs, so a text put
        // there by Fix survives a refresh. Once access is granted the line is hidden itself, not
        // just its container, so an old finding does not return if access is lost later.
        m_missing->hide();
    }
}

void PermissionsSettingsSection::setSessionRefusal(std::function<QString()> refusal)
{
    m_sessionRefusal = std::move(refusal);
    refresh();
}

QString PermissionsSettingsSection::missingText(const QString &missing)
{
    return tr("Missing: %1. There is no permission to grant on X11: run Pellix! in an X11 session whose server "
              "offers XInput 2.1 and XTEST.")
        .arg(missing);
}

void PermissionsSettingsSection::refreshPermissions()
{
    if (!m_hotkeyManager)
        return;
    // Calling an empty probe would throw, so a default-constructed status takes its place.
    const KeyboardAccessStatus status = m_probe ? m_probe() : KeyboardAccessStatus {};
    // The answer must be assigned before monitoring starts, because the monitor stays off while
    // the engine counts access as missing.
    m_hotkeyManager->setAxTrusted(status.granted);
    m_hotkeyManager->updateDebugTokens();
    m_hotkeyManager->startMonitoring();
}

void PermissionsSettingsSection::explainMissingAccess()
{
    // Logs that there is no privacy pane to open on this desktop.
    openAccessibilitySettings();
    const KeyboardAccessStatus status = m_probe ? m_probe() : KeyboardAccessStatus {};
    // Access may have appeared since the last check. The row keeps saying "No permission" here,
    // because the engine learns of it through Check Again.
    if (status.granted) {
        m_missing->setText(tr("Nothing is missing now. Press Check Again to start listening."));
    } else {
        // A probe that fails without naming a cause still gives a full sentence: "Missing:
        // keyboard access could not be checked. There is no permission to grant on X11…"
        const QString missing = status.missing.isEmpty() ? tr("keyboard access could not be checked") : status.missing;
        m_missing->setText(missingText(missing));
    }
    m_missing->show();
}

} // namespace pellix
