#pragma once

#include "ui/settings/SettingsTab.h"

#include <QPointer>
#include <QWidget>

class QTabBar;

namespace pellix {

class AppActionRegistry;
class AppOverlayHost;
struct SettingsEnvironment;

/// The root of the settings window: the tab row above the selected tab's view. It keeps the
/// registry's keyboard scope in step with the selected tab (when it appears, when its window
/// becomes active, at each tab change) and registers the two tab-switching actions in the three
/// settings scopes for as long as it is on screen.
///
/// appear/disappear are called by the window host on show and close; a minimise is neither.
class SettingsView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr QSize kSize { 760, 500 };
    /// The owner of the tab-switching registrations.
    static QString tabNavigationOwner();
    /// The owner of the window's own keys: Escape closes the window once no field holds the keys.
    static QString windowKeysOwner();

    SettingsView(const SettingsEnvironment &environment, SettingsTab initialTab = SettingsTab::general,
        QWidget *parent = nullptr);
    ~SettingsView() override;

    /// The tabs that have a view, in tab order; only they appear in the tab row.
    static QList<SettingsTab> offeredTabs();

    SettingsTab selectedTab() const { return m_selectedTab; }
    /// Shows a fresh view of the tab and moves the keyboard scope to it; the same tab changes nothing.
    void setSelectedTab(SettingsTab tab);
    void selectNextTab();
    void selectPreviousTab();

    void syncKeyboardScope();
    void registerTabNavigation();
    void registerWindowKeys();
    /// Escape: a focused field gives up the keyboard; without one the window closes.
    void handleEscape();
    void appear();
    void disappear();
    bool isOnScreen() const { return m_onScreen; }

    QWidget *currentTabView() const { return m_tabView; }
    QTabBar *tabBar() const { return m_tabBar; }
    /// Draws the hint badges, the command menu and the confirmation prompt of the settings scopes.
    AppOverlayHost *overlayHost() const { return m_overlayHost; }

private:
    QWidget *makeTabView(SettingsTab tab);
    void showTabView();

    const SettingsEnvironment &m_environment;
    QPointer<AppActionRegistry> m_registry;
    SettingsTab m_selectedTab;
    QTabBar *m_tabBar = nullptr;
    QWidget *m_content = nullptr;
    QPointer<QWidget> m_tabView;
    AppOverlayHost *m_overlayHost = nullptr;
    bool m_onScreen = false;
};

} // namespace pellix
