#pragma once

#include "core/Executor.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

namespace pellix {

class UserDefaults;
class WindowSummoning;

/// Shows and hides the one main window on request from every source (the tray, a second launch,
/// the onboarding, "OpenMainWindow"). The wish is the published `showMainWindow`: a change of it
/// reaches the window on a later turn of the main loop; an operation that wants the value it
/// already has applies it directly, since no change would be reported. The window is found by its
/// object name "main" and built by the opener when a show request finds none. Closing the window
/// only hides it. Main thread only.
class MainWindowPresentation final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool showMainWindow READ showMainWindow WRITE setShowMainWindow NOTIFY showMainWindowChanged)

public:
    static constexpr char16_t kMainWindowIdentifier[] = u"main";
    static constexpr char16_t kHasShownInitialWindowKey[] = u"hasShownInitialWindow";

    /// Builds a new main window (named "main") and answers it.
    using WindowOpener = std::function<QWidget *()>;

    MainWindowPresentation(UserDefaults &defaults, MainExecutor &executor, WindowOpener opener,
        QObject *parent = nullptr);
    ~MainWindowPresentation() override;

    bool showMainWindow() const { return m_showMainWindow; }
    /// A change applies the new visibility; the same value does nothing.
    void setShowMainWindow(bool show);

    /// Logs the request, wants the window shown, and builds it on a later turn when there is none.
    void requestMainWindowPresentation(const QString &source);
    void hideMainWindow();
    /// Queues `setMainWindowVisible`.
    void applyMainWindowVisibility(bool visible);
    /// Shows (raised, with the keyboard, on the desktop the user is on) or hides the main window;
    /// a show without one builds it first, a hide without one does nothing.
    void setMainWindowVisible(bool visible);
    /// Brings every shown window to the current desktop; without one (tests, no window system)
    /// a window stays where the toolkit shows it. Not owned.
    void setWindowSummoner(WindowSummoning *summoner) { m_summoner = summoner; }
    void openMainWindowIfNeeded(const QString &source);
    /// The first hidden or shown top-level widget named "main".
    static QWidget *findMainWindow();

    /// First launch ever (no "hasShownInitialWindow"): stores true and shows the window; every later
    /// launch starts hidden. Runs once per object.
    void evaluateInitialWindowPresentation();
    bool didEvaluateInitialWindowPresentation() const { return m_didEvaluateInitialWindowPresentation; }

    /// The window's close button: logs "mainWindow.close" and hides the window, which stays.
    void handleWindowClose();

Q_SIGNALS:
    void showMainWindowChanged(bool show);

private:
    void bringToCurrentDesktop(QWidget *window);

    UserDefaults &m_defaults;
    MainExecutor &m_executor;
    WindowOpener m_opener;
    WindowSummoning *m_summoner = nullptr;
    /// Named in the log when a show builds the window.
    QString m_lastRequestSource;
    bool m_showMainWindow = false;
    bool m_didEvaluateInitialWindowPresentation = false;
};

} // namespace pellix
