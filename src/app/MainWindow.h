#pragma once

#include "app/ContentView.h"
#include "app/PermissionsView.h"
#include "navigation/widgets/AppOverlayHost.h"
#include "core/Executor.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QMenuBar;
class QStackedLayout;

namespace pellix {

class AppActionRegistry;
class AppCommands;
class AppOverlayHost;
class AppUpdater;
class ContentView;
class HotkeyManager;

/// What the main window's content is built from.
struct MainContentEnvironment
{
    HotkeyManager *hotkeyManager = nullptr;
    AppActionRegistry *appActionRegistry = nullptr;
    AppUpdater *appUpdater = nullptr;
    /// Builds the configuration list screen into the parent; none leaves the space empty.
    std::function<QWidget *(QWidget *parent)> makeListScreen;
    /// Told when the list screen comes on screen (the window shown with the content, not the
    /// onboarding) and when it leaves it.
    std::function<void(QWidget *listScreen, bool onScreen)> listScreenOnScreenChanged;
    /// The onboarding's capability reads; its registry and executor are filled in from here.
    PermissionsView::Environment onboarding;
    /// The onboarding's completion action.
    std::function<void()> finishOnboarding;
    /// None: the live main queue.
    MainExecutor *executor = nullptr;
};

/// The one main window (object name "main", 900 x 600): the application commands in its menu bar,
/// below them the onboarding screen or the main content, each under an overlay host for the list's
/// and the inline editor's scopes (the list screen may bring its own). Its close button never closes it: `closeRequested` asks the shell to
/// hide it, so it keeps its content and state for the next showing.
class MainWindow final : public QWidget
{
    Q_OBJECT

public:
    static constexpr QSize kDefaultSize { 900, 600 };

    explicit MainWindow(MainContentEnvironment environment, QWidget *parent = nullptr);
    ~MainWindow() override;

    /// Shows the onboarding in place of the main content, or the content again.
    void setShowsOnboarding(bool onboarding);
    bool showsOnboarding() const { return !m_permissions.isNull(); }

    QMenuBar *menuBar() const { return m_menuBar; }
    AppCommands *commands() const { return m_commands; }
    ContentView *contentView() const { return m_content; }
    /// Whether the list screen was last reported on screen.
    bool isListScreenOnScreen() const { return m_isListScreenOnScreen; }
    PermissionsView *permissionsView() const { return m_permissions; }
    /// The host over what is shown now.
    AppOverlayHost *overlayHost() const;

Q_SIGNALS:
    void closeRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    AppOverlayHost *makeOverlayHost(QWidget *root) const;
    void syncListScreenOnScreen();

    MainContentEnvironment m_environment;
    QMenuBar *m_menuBar = nullptr;
    AppCommands *m_commands = nullptr;
    QWidget *m_root = nullptr;
    QStackedLayout *m_stack = nullptr;
    QPointer<ContentView> m_content;
    QPointer<PermissionsView> m_permissions;
    QPointer<QWidget> m_onboardingFrame;
    QPointer<AppOverlayHost> m_contentHost;
    QPointer<AppOverlayHost> m_onboardingHost;
    bool m_isListScreenOnScreen = false;
};

} // namespace pellix
