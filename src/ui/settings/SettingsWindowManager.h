#pragma once

#include "navigation/SettingsWindowPresenting.h"
#include "ui/settings/SettingsEnvironment.h"
#include "ui/settings/SettingsView.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace pellix {

class WindowSummoning;

/// Owns the one settings window: made on the first `show`, kept (hidden) when closed, and shown
/// again with a freshly built root view at every `show`. Its frame is kept in the user defaults
/// under "PellixSettingsWindow" and restored when the window is made. Main thread only.
///
/// The services are held weakly; while one is missing `show` does nothing. The composition root
/// owns the one manager and hands it to the registry and the tray as the way to open settings.
class SettingsWindowManager final : public QObject, public SettingsWindowPresenting
{
    Q_OBJECT

public:
    static constexpr char16_t kFrameAutosaveName[] = u"PellixSettingsWindow";

    explicit SettingsWindowManager(QObject *parent = nullptr);
    ~SettingsWindowManager() override;

    /// Replaces the services; an existing window gets a freshly built root view.
    void setEnvironment(SettingsEnvironment environment);
    const SettingsEnvironment &environment() const { return *m_environment; }

    /// Builds the root view, makes or reuses the window, and brings it to the front with the
    /// keyboard, on the desktop the user is on.
    void show();
    /// Brings the shown window to the current desktop; without one the window stays where the
    /// toolkit shows it. Not owned.
    void setWindowSummoner(WindowSummoning *summoner) { m_summoner = summoner; }
    void showSettingsWindow() override { show(); }

    QWidget *window() const { return m_window; }
    SettingsView *rootView() const { return m_root; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    /// Null while a service is missing.
    std::unique_ptr<SettingsView> makeRootView() const;
    void installRootView(std::unique_ptr<SettingsView> root);
    void saveFrame();

    // The views keep a reference to the environment: it lives at one address for good, and a
    // change replaces its content only after the old views are gone.
    std::unique_ptr<SettingsEnvironment> m_environment;
    QPointer<QWidget> m_window;
    QPointer<SettingsView> m_root;
    WindowSummoning *m_summoner = nullptr;
    bool m_stateWasReset = false;
};

} // namespace pellix
