/*
 * Lays out the settings page as titled boxes in a scroll area and shows the outcome of storage
 * actions in an alert. The constructor adds the sections from top to bottom, fills those whose
 * services the environment supplies, and then hides the boxes left empty. The demo content comes
 * later, from the first show event, and is then moved into its place in the Tab order. Storage
 * results arrive through a callback that records the message and opens a message box, replacing an
 * earlier one.
 */
#include "ui/settings/GeneralSettingsView.h"

#include "services/login/LaunchAtLoginManager.h"
#include "ui/settings/ActivationLogSection.h"
#include "ui/settings/AdvancedSettingsSection.h"
#include "ui/settings/FileDialogConfigFilePanels.h"
#include "ui/settings/KeyboardSettingsSection.h"
#include "ui/settings/LaunchSettingsSection.h"
#include "ui/settings/PermissionsSettingsSection.h"
#include "ui/settings/SettingsEnvironment.h"
#include "ui/settings/StorageSettingsSection.h"
#include "windows/ApplicationActivationTraceStore.h"

#include <QCoreApplication>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

/// The Tab stops inside `container`, in focus-chain order.
QList<QWidget *> generalTabStopsIn(QWidget *container)
{
    QList<QWidget *> stops;
    // The focus chain is a ring through the whole window. The walk starts after the container and
    // ends at the first widget outside it, so it relies on the container's descendants standing
    // together in the chain. Coming back to the container also ends it, since a widget is not its
    // own ancestor.
    for (QWidget *widget = container->nextInFocusChain(); container->isAncestorOf(widget);
         widget = widget->nextInFocusChain()) {
        if ((widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
            stops.append(widget);
    }
    return stops;
}

/// A section made after the page joins the end of the window's Tab order; this moves its stops
/// to follow the last stop of the section shown above it, so Tab goes down the page as it reads.
void placeInTabOrderAfter(QWidget *above, QWidget *section)
{
    const QList<QWidget *> before = above ? generalTabStopsIn(above) : QList<QWidget *>();
    // Without a stop to follow, the existing order is left alone.
    if (before.isEmpty())
        return;
    QWidget *previous = before.last();
    // The section's stops are collected before the loop relinks the chain. If the section above
    // ends in X and this one holds A and B, the calls link X to A and then A to B.
    for (QWidget *stop : generalTabStopsIn(section)) {
        QWidget::setTabOrder(previous, stop);
        previous = stop;
    }
}

} // namespace

GeneralSettingsView::GeneralSettingsView(const SettingsEnvironment &environment, QWidget *parent)
    : QWidget(parent)
    , m_environment(environment)
{
    setObjectName(u"settings.general"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page is no control of its own: Tab goes to its controls, which it scrolls into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll);

    auto *content = new QWidget(scroll);
    auto *form = new QVBoxLayout(content);
    form->setContentsMargins(20, 16, 20, 20);
    form->setSpacing(18);
    scroll->setWidget(content);

    ConfigFilePanelPresenting *panels = environment.configFilePanels;
    // The storage section receives the panels by reference, so the fallback is kept in a member
    // rather than in a local variable.
    if (!panels) {
        m_ownPanels = std::make_unique<FileDialogConfigFilePanels>(this);
        panels = m_ownPanels.get();
    }

    QWidget *storage = addSection(form, tr("Storage"), 12);
    m_storage = new StorageSettingsSection(*environment.configManager, *panels,
        [this](const QString &message) { reportResult(message); }, environment.appActionRegistry, storage);
    storage->layout()->addWidget(m_storage);

    // Filled by the demo preparation's section, made when the view is first shown.
    addSection(form, tr("Demo Mode"), 8);
    QWidget *permissions = addSection(form, tr("Permissions"), 0);
    // Without a probe the box stays empty, and the loop at the end of the constructor hides it.
    if (environment.keyboardAccessProbe) {
        m_permissions = new PermissionsSettingsSection(
            *environment.hotkeyManager, environment.keyboardAccessProbe, environment.appActionRegistry, permissions);
        m_permissions->setSessionRefusal(environment.keyboardAccessSessionRefusal);
        permissions->layout()->addWidget(m_permissions);
    }

    QWidget *launch = addSection(form, tr("Launch"), 0);
    if (environment.launchAtLoginManager) {
        m_launch = new LaunchSettingsSection(*environment.launchAtLoginManager, environment.appActionRegistry, launch);
        launch->layout()->addWidget(m_launch);
    }

    QWidget *activation = addSection(form, tr("Activation Debug"), 12);
    m_activationLog = new ActivationLogSection(environment.activationTraceStore
            ? *environment.activationTraceStore
            : ApplicationActivationTraceStore::shared(),
        activation);
    activation->layout()->addWidget(m_activationLog);

    QWidget *keyboard = addSection(form, tr("Keyboard"), 10);
    m_keyboard = new KeyboardSettingsSection(*environment.userDefaults, environment.appActionRegistry, keyboard);
    keyboard->layout()->addWidget(m_keyboard);

    QWidget *advanced = addSection(form, tr("Advanced"), 0);
    std::function<void()> quit = environment.quitAfterReset;
    if (!quit)
        quit = [] { QCoreApplication::exit(0); };
    m_advanced = new AdvancedSettingsSection(*environment.userDefaults, quit, environment.appActionRegistry, advanced);
    advanced->layout()->addWidget(m_advanced);
    // The stretch takes any spare height, which keeps the sections together at the top of a tall
    // window.
    form->addStretch(1);

    // A section without content yet shows its title only.
    for (const auto &section : m_sections)
        section.second->setVisible(section.second->layout()->count() > 0);
}

// Defined here, where the panel interface is a complete type; the header only forward-declares it,
// and destroying the `unique_ptr` needs the full definition.
GeneralSettingsView::~GeneralSettingsView() = default;

// Adds a heading and an empty bordered box to the form, and records the pair for lookup by title.
// The caller puts its content into the returned box's layout; `spacing` is the gap between items
// there.
QWidget *GeneralSettingsView::addSection(QVBoxLayout *form, const QString &title, int spacing)
{
    auto *heading = new QLabel(title, this);
    QFont bold = heading->font();
    bold.setWeight(QFont::DemiBold);
    heading->setFont(bold);
    form->addWidget(heading);

    // A grouped-form box; it stays hidden until it has content, so an unfilled section is its title.
    auto *body = new QFrame(this);
    body->setObjectName(u"settingsSectionBody"_s);
    // The selector names this one object because `QLabel` derives from `QFrame`: a plain `QFrame`
    // rule would also draw the border around every label inside the box.
    body->setStyleSheet(u"QFrame#settingsSectionBody { background: palette(base); border: 1px solid palette(mid); "
                        "border-radius: 8px; }"_s);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(spacing);
    form->addWidget(body);
    m_sections.append({ title, body });
    return body;
}

QStringList GeneralSettingsView::sectionTitles() const
{
    QStringList titles;
    for (const auto &section : m_sections)
        titles.append(section.first);
    return titles;
}

// Compares translated titles, so callers must pass the same `tr()` text that was given to
// `addSection`.
QWidget *GeneralSettingsView::sectionBody(const QString &title) const
{
    for (const auto &section : m_sections) {
        if (section.first == title)
            return section.second;
    }
    return nullptr;
}

void GeneralSettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_demoSectionMade)
        return;
    // Set before the maker is looked up or run, so there is one attempt per view: a missing maker
    // or a null result is not tried again on later shows.
    m_demoSectionMade = true;
    if (!m_environment.makeDemoSection)
        return;
    QWidget *body = sectionBody(tr("Demo Mode"));
    m_demoSection = m_environment.makeDemoSection(body);
    if (m_demoSection) {
        body->layout()->addWidget(m_demoSection);
        // The constructor hid this box because it was empty, so it has to be shown explicitly now.
        body->setVisible(true);
        placeInTabOrderAfter(m_storage, m_demoSection);
    }
}

// The message must be stored first, because `presentAlert` reads its text from the member.
void GeneralSettingsView::reportResult(const QString &message)
{
    m_alertMessage = message;
    m_showAlert = true;
    presentAlert();
}

void GeneralSettingsView::presentAlert()
{
    // Deletion is deferred to the event loop, so a replacement requested from within the old
    // alert's own signal handling does not destroy it there.
    if (m_alert)
        m_alert->deleteLater();
    auto *alert = new QMessageBox(QMessageBox::NoIcon, tr("Configuration"), m_alertMessage, QMessageBox::NoButton,
        this);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    // Messages can contain paths and error descriptions; plain text keeps characters such as "<"
    // from being read as markup.
    alert->setTextFormat(Qt::PlainText);
    QPushButton *ok = alert->addButton(tr("OK"), QMessageBox::RejectRole);
    // The key router's confirm and cancel decide; the dialog has no default of its own.
    ok->setAutoDefault(false);
    alert->setEscapeButton(ok);
    // Only the current alert may clear the flag. If a replaced one finishes late, `m_alert`
    // already points to its successor, which stays marked as shown.
    connect(alert, &QMessageBox::finished, this, [this, alert] {
        if (m_alert == alert)
            m_showAlert = false;
    });
    m_alert = alert;
    alert->open();
}

} // namespace pellix
