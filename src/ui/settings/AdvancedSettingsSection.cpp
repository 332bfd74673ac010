/*
 * Offers one red button that wipes the user defaults and then quits. A click and, where a registry
 * is given, the button's hint both end in resetAppState, so the two routes cannot differ. No
 * question is asked on the way.
 */
#include "ui/settings/AdvancedSettingsSection.h"

#include "config/UserDefaults.h"
#include "core/Log.h"
#include "navigation/widgets/HintTargetModifier.h"
#include "ui/settings/SettingsWidgets.h"

#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellix {

AdvancedSettingsSection::AdvancedSettingsSection(
    UserDefaults &userDefaults, std::function<void()> quit, AppActionRegistry *registry, QWidget *parent)
    : QWidget(parent)
    , m_userDefaults(userDefaults)
    , m_quit(std::move(quit))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_reset = new QPushButton(settingsui::symbolIcon(u"trash"_s, QColor(255, 59, 48)), tr("Reset App State"), this);
    m_reset->setAutoDefault(false);
    // The destructive role: red title.
    QPalette red = m_reset->palette();
    // The palette role colours only the title; the icon gets the same red separately when it is
    // made.
    red.setColor(QPalette::ButtonText, QColor(255, 59, 48));
    m_reset->setPalette(red);
    m_reset->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    column->addWidget(m_reset);
    column->addWidget(settingsui::caption(
        tr("This clears settings and forces onboarding on the next launch. The app will quit."),
        settingsui::TextStyle::caption2, this));

    connect(m_reset, &QPushButton::clicked, this, &AdvancedSettingsSection::resetAppState);
    if (registry) {
        new HintTargetModifier(m_reset, *registry, u"settings.general.resetState"_s, tr("Reset App State"), 0,
            [this] { resetAppState(); });
    }
}

// The order matters: quit may end the process, so the removal and the log line have to come before
// it.
void AdvancedSettingsSection::resetAppState()
{
    // The store writes itself to disk as part of the removal.
    m_userDefaults.removeAll();
    logMessage(LogLevel::Info, u"Settings"_s, u"appState.reset cleared the user defaults; quitting"_s);
    // Calling an empty std::function throws. Without a quit function the application runs on with
    // its defaults cleared.
    if (m_quit)
        m_quit();
}

} // namespace pellix
