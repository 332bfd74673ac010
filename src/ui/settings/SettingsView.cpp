/*
 * Builds the root of the settings window: a tab bar above a content area that holds one tab view
 * at a time. Clicks on the bar and the next/previous actions both end in setSelectedTab(), which
 * brings the bar, the view and the registry's keyboard scope into line. appear() sets the scope
 * and registers the keyboard actions, and disappear() removes those registrations. The environment
 * is kept by reference and handed to each tab view, so it must outlive this widget.
 */
#include "ui/settings/SettingsView.h"

#include "navigation/AppActionRegistry.h"
#include "navigation/widgets/AppOverlayHost.h"
#include "navigation/widgets/KeyboardRouter.h"
#include "navigation/widgets/WindowKeyObserver.h"
#include "ui/settings/AboutSettingsView.h"
#include "ui/settings/GeneralSettingsView.h"
#include "ui/settings/PluginsSettingsView.h"
#include "ui/settings/SettingsEnvironment.h"
#include "ui/settings/SettingsWidgets.h"

#include <QApplication>
#include <QEvent>
#include <QShortcut>
#include <QFrame>
#include <QHBoxLayout>
#include <QTabBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

QString tabSymbol(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return u"gear"_s;
    case SettingsTab::plugins:
        return u"puzzlepiece.extension"_s;
    case SettingsTab::about:
        return u"info.circle"_s;
    }
    return {};
}

} // namespace

// Registrations are dropped by owner, so the tab actions and the window keys have separate names
// and either set can be replaced without touching the other.
QString SettingsView::tabNavigationOwner()
{
    return u"SettingsView.TabNavigation"_s;
}

QString SettingsView::windowKeysOwner()
{
    return u"SettingsView.Window"_s;
}

// An initial tab that is not offered falls back to general.
SettingsView::SettingsView(const SettingsEnvironment &environment, SettingsTab initialTab, QWidget *parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_registry(environment.appActionRegistry)
    , m_selectedTab(offeredTabs().contains(initialTab) ? initialTab : SettingsTab::general)
{
    setObjectName(u"settings.root"_s);
    // Opens at 760 x 500 wherever the screen has room; on a smaller screen the window opens smaller
    // and the tabs' content scrolls. The user may make it larger or smaller from there.
    resize(kSize);
    // ctrl+w closes the window, as it does in other keyboard-driven applications; the router lets
    // the chord through because no UI action is bound to it.
    auto *closeShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    // The window context lets the chord work whichever child of the window has the focus.
    closeShortcut->setContext(Qt::WindowShortcut);
    connect(closeShortcut, &QShortcut::activated, this, [this] { window()->close(); });
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // The header: a segmented tab row on the window's bar background.
    auto *header = new QWidget(this);
    header->setAutoFillBackground(true);
    QPalette bar = header->palette();
    bar.setColor(QPalette::Window, bar.color(QPalette::Window).darker(104));
    header->setPalette(bar);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 14, 20, 14);
    m_tabBar = new QTabBar(header);
    m_tabBar->setAccessibleName(tr("Settings section"));
    m_tabBar->setExpanding(false);
    m_tabBar->setDrawBase(false);
    m_tabBar->setFocusPolicy(Qt::TabFocus);
    for (SettingsTab tab : offeredTabs()) {
        const int index = m_tabBar->addTab(
            settingsui::symbolIcon(tabSymbol(tab), palette().color(QPalette::WindowText)), settingsTabLabel(tab));
        // The tab's enum value travels with the bar entry, so the change handler need not assume
        // that bar positions equal enum values.
        m_tabBar->setTabData(index, static_cast<int>(tab));
    }
    headerRow->addStretch(1);
    headerRow->addWidget(m_tabBar);
    headerRow->addStretch(1);
    stack->addWidget(header);
    stack->addWidget(settingsui::divider(this));

    m_content = new QWidget(this);
    auto *contentLayout = new QVBoxLayout(m_content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(m_content, 1);
    header->raise();

    // Done before the signal is connected, so setting up the bar runs no handler; the first view
    // comes from showTabView() below.
    m_tabBar->setCurrentIndex(static_cast<int>(offeredTabs().indexOf(m_selectedTab)));
    connect(m_tabBar, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0)
            setSelectedTab(static_cast<SettingsTab>(m_tabBar->tabData(index).toInt()));
    });
    showTabView();

    // The scope follows the window whenever it becomes the key window again.
    new WindowKeyObserver(this, [this] {
        // Activation before appear() or after disappear() must not move the scope.
        if (m_onScreen)
            syncKeyboardScope();
    });
    if (m_registry && environment.hotkeyManager) {
        // Kept in a local because begin() and end() must come from the same list; two calls to
        // settingsScopes() would give iterators into two different temporaries.
        const QList<AppKeyboardScope> scopes = settingsScopes();
        m_overlayHost = new AppOverlayHost(this, QSet<AppKeyboardScope>(scopes.begin(), scopes.end()), *m_registry,
            *environment.hotkeyManager);
    }
}

SettingsView::~SettingsView()
{
    // Covers a view destroyed without the host having called disappear(); after a normal close it
    // does nothing.
    disappear();
}

QList<SettingsTab> SettingsView::offeredTabs()
{
    return allSettingsTabs();
}

QWidget *SettingsView::makeTabView(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return new GeneralSettingsView(m_environment, m_content);
    case SettingsTab::about:
        return new AboutSettingsView(m_environment, m_content);
    case SettingsTab::plugins:
        return new PluginsSettingsView(m_environment, m_content);
    }
    return nullptr;
}

// The old view is deleted at once, before its successor is built, so two tab views never exist
// together. On the first call the pointer is null and the delete has no effect.
void SettingsView::showTabView()
{
    // A tab's view lives only while its tab is selected: leaving it discards its state.
    delete m_tabView;
    m_tabView = makeTabView(m_selectedTab);
    if (m_tabView) {
        m_content->layout()->addWidget(m_tabView);
        // A child added to a window already on screen stays hidden until shown.
        m_tabView->show();
    }
}

void SettingsView::setSelectedTab(SettingsTab tab)
{
    if (tab == m_selectedTab || !offeredTabs().contains(tab))
        return;
    // Set before showTabView(), which reads it to decide what to build.
    m_selectedTab = tab;
    {
        // Without the blocker, moving the bar would emit currentChanged and call this method
        // again. When the change began with a click, the bar already stands at this index.
        const QSignalBlocker blocker(m_tabBar);
        m_tabBar->setCurrentIndex(static_cast<int>(offeredTabs().indexOf(tab)));
    }
    showTabView();
    if (m_registry)
        m_registry->setCurrentScope(settingsTabScope(tab));
}

void SettingsView::selectNextTab()
{
    setSelectedTab(nextSettingsTab(m_selectedTab, offeredTabs()));
}

void SettingsView::selectPreviousTab()
{
    setSelectedTab(previousSettingsTab(m_selectedTab, offeredTabs()));
}

void SettingsView::syncKeyboardScope()
{
    if (m_registry)
        m_registry->setCurrentScope(settingsTabScope(m_selectedTab));
}

void SettingsView::registerTabNavigation()
{
    if (!m_registry)
        return;
    // Clearing this owner's entries first makes a repeated call replace the registrations instead
    // of adding to them.
    m_registry->unregister(tabNavigationOwner());
    // The handlers are stored in the registry, outside this widget's control; the guarded pointer
    // turns null when the view is destroyed, so a late call does nothing.
    QPointer<SettingsView> self(this);
    const auto always = [] { return true; };
    for (AppKeyboardScope scope : settingsScopes()) {
        m_registry->registerAction(AppActionID::settingsNextTab, scope, tabNavigationOwner(), always, [self] {
            if (self)
                self->selectNextTab();
        });
    }
    for (AppKeyboardScope scope : settingsScopes()) {
        m_registry->registerAction(AppActionID::settingsPreviousTab, scope, tabNavigationOwner(), always, [self] {
            if (self)
                self->selectPreviousTab();
        });
    }
}

void SettingsView::registerWindowKeys()
{
    if (!m_registry)
        return;
    m_registry->unregister(windowKeysOwner());
    QPointer<SettingsView> self(this);
    // Registered in all three scopes, so Escape works whichever tab has set the current one.
    for (AppKeyboardScope scope : settingsScopes()) {
        m_registry->registerAction(AppActionID::cancel, scope, windowKeysOwner(), [] { return true; }, [self] {
            if (self)
                self->handleEscape();
        });
    }
}

void SettingsView::handleEscape()
{
    // Escape first takes the keyboard out of a field, as in every window of the application; with
    // no field holding it, Escape closes the window.
    QWidget *focus = QApplication::focusWidget();
    // focusWidget() covers the whole application, so the window comparison keeps Escape from
    // clearing a field in another window. With the cursor in a field here, the first Escape leaves
    // the field and the second closes the window.
    if (focus && focus->window() == window() && KeyboardRouter::isTextInputFocused(window())) {
        focus->clearFocus();
        return;
    }
    window()->close();
}

// Has no guard against a second call: setting the scope again is harmless, and both register
// methods clear their own entries first.
void SettingsView::appear()
{
    m_onScreen = true;
    syncKeyboardScope();
    registerTabNavigation();
    registerWindowKeys();
}

void SettingsView::disappear()
{
    // Makes repeated calls harmless, which the destructor relies on.
    if (!m_onScreen)
        return;
    m_onScreen = false;
    if (m_registry) {
        m_registry->unregister(tabNavigationOwner());
        m_registry->unregister(windowKeysOwner());
    }
}

} // namespace pellix
