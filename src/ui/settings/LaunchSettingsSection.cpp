#include "ui/settings/LaunchSettingsSection.h"

#include "services/login/LaunchAtLoginManager.h"
#include "navigation/widgets/HintTargetModifier.h"
#include "ui/settings/SettingsWidgets.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

void setTextColor(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

LaunchSettingsSection::LaunchSettingsSection(LaunchAtLoginManager &manager, AppActionRegistry *registry, QWidget *parent)
    : QWidget(parent)
    , m_manager(&manager)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_toggle = new QCheckBox(tr("Launch at Login"), this);
    outlineToggle();
    column->addWidget(m_toggle);
    m_status = settingsui::caption(QString(), settingsui::TextStyle::caption, this);
    column->addWidget(m_status);
    // The manager's rule: only a copy installed under /usr, /opt or ~/.local registers itself.
    m_waiting = settingsui::caption(
        tr("To allow login items, the app must be launched from its installed copy under /usr, /opt or ~/.local."),
        settingsui::TextStyle::caption2, this, false);
    setTextColor(m_waiting, settingsui::orange());
    column->addWidget(m_waiting);
    m_error = settingsui::caption(QString(), settingsui::TextStyle::caption2, this, false);
    setTextColor(m_error, QColor(255, 59, 48));
    column->addWidget(m_error);

    // `clicked` fires only for the user's change, never for the refresh below.
    connect(m_toggle, &QCheckBox::clicked, this, [this](bool checked) {
        if (m_manager)
            m_manager->setDesiredEnabled(checked);
    });
    for (auto signal : { &LaunchAtLoginManager::desiredEnabledChanged, &LaunchAtLoginManager::isRegisteredChanged,
             &LaunchAtLoginManager::statusMessageChanged, &LaunchAtLoginManager::lastErrorMessageChanged })
        connect(&manager, signal, this, &LaunchSettingsSection::refresh);
    refresh();

    if (registry) {
        new HintTargetModifier(m_toggle, *registry, u"settings.general.launchAtLogin"_s, tr("Launch at Login"), 0,
            [this] {
                if (m_manager)
                    m_manager->setDesiredEnabled(!m_manager->desiredEnabled());
            });
    }
}

void LaunchSettingsSection::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        outlineToggle();
}

void LaunchSettingsSection::outlineToggle()
{
    // The style fills the box with the base colour of the card it sits on and outlines it in a
    // shade of the window colour, which a dark palette makes as dark as the card: outlined in the
    // secondary text colour, the box reads in light and dark palettes alike.
    QPalette palette = m_toggle->palette();
    const QColor outline = this->palette().color(QPalette::PlaceholderText);
    if (palette.color(QPalette::Window) == outline)
        return;
    palette.setColor(QPalette::Window, outline);
    m_toggle->setPalette(palette);
}

void LaunchSettingsSection::refresh()
{
    if (!m_manager)
        return;
    m_toggle->setChecked(m_manager->desiredEnabled());
    m_status->setText(m_manager->statusMessage());
    const auto error = m_manager->lastErrorMessage();
    // The manager's refusal already says where the copy must be: one refusal, not two.
    m_waiting->setVisible(m_manager->isWaitingForApplicationsFolder() && !error);
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
}

} // namespace pellix
