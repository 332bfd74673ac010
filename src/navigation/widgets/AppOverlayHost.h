#pragma once

#include "core/Executor.h"
#include "navigation/AppActionRegistry.h"
#include "navigation/AppKeyboardScope.h"
#include "navigation/HintTarget.h"
#include "navigation/HotkeySuspending.h"
#include "navigation/widgets/CommandMenuSurface.h"
#include "navigation/widgets/ConfirmationModalSurface.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <memory>

namespace pellix {

class HintOverlaySurface;
class SurfaceGhost;
class HintTargetSyncCoordinator;
class HotkeyManager;

/// The layer over one window that shows the registry's modal surfaces and brings the window's hint
/// targets to the registry. A child widget covering the window's root, raised above its content,
/// with from bottom to top: the hint badges (mouse-transparent), the command menu and the
/// confirmation prompt. It shows badges and confirmations only while the registry's scope is one
/// of its scopes, and the command menu only when the menu was opened for one of them. While any of
/// these is up in its scopes, it suspends the trigger engine under "AppOverlayHost-" followed by
/// its sorted scope names. The command menu closes when its window stops being the active window.
///
/// Each change of the registry's state, and each move, resize, show or hide around a hint target,
/// schedules one coalesced sync: the visible targets (positive size, not clipped away by the root
/// or by a scroll area; a target partly inside keeps its full frame) are compared with what was
/// pushed last and any change reaches the registry and the engine one turn later. It draws only the
/// badges of targets it pushed itself, so a window never shows another window's labels at that
/// window's coordinates. While a pop-up that has a host of its own (the tray menu) holds the
/// keyboard, every other host pushes an empty list: the labels are the pop-up's. Under the test
/// runner (XCTestConfigurationFilePath set) the host draws nothing and pushes nothing.
class AppOverlayHost : public QWidget
{
    Q_OBJECT

public:
    /// The engine port is kept alive until the host's last queued push has run; none means the
    /// engine is not suspended. No executor: the live main queue.
    AppOverlayHost(QWidget *root, const QSet<AppKeyboardScope> &supportedScopes, AppActionRegistry &registry,
        std::shared_ptr<HotkeySuspending> engine, MainExecutor *executor = nullptr);
    /// Suspends the application's own engine.
    AppOverlayHost(QWidget *root, const QSet<AppKeyboardScope> &supportedScopes, AppActionRegistry &registry,
        HotkeyManager &engine);
    ~AppOverlayHost() override;

    /// The host of the window that holds the widget (the nearest host over one of its ancestors).
    static AppOverlayHost *of(QWidget *widget);

    QWidget *root() const { return m_root; }
    /// A window of the same scopes shown over the root, such as a sheet: while it is visible the
    /// host lives in it, collects only its hint targets and draws there. None stops covering.
    void coverWindow(QWidget *window);
    QWidget *coveredWindow() const { return m_covered; }
    /// Where the host collects and draws now: the covered window while it is visible, else the root
    /// (the move follows a show or hide one turn later).
    QWidget *activeRoot() const;
    const QSet<AppKeyboardScope> &supportedScopes() const { return m_supportedScopes; }
    AppActionRegistry &registry() const { return *m_registry; }

    // Derived from the registry's state at each call.
    AppKeyboardScope effectiveScope() const;
    bool supportsCurrentScope() const;
    bool showsHintOverlay() const;
    bool showsCommandMenu() const;
    bool showsConfirmation() const;
    bool shouldSuspendHotkeys() const;
    QString suspensionKey() const { return m_suspensionKey; }
    static QString suspensionKey(const QSet<AppKeyboardScope> &scopes);

    /// The hint targets inside the root that are on screen, in tree order, framed in the root's
    /// coordinates.
    QList<HintTargetGeometry> visibleHintTargets() const;
    /// The registry's labelled targets among those this host pushed last: the badges it draws in
    /// hint mode.
    QList<HintResolvedTarget> ownHintTargets() const;

    HintOverlaySurface *hintOverlay() const { return m_hintOverlay; }
    CommandMenuSurface *commandMenu() const { return m_commandMenu; }
    ConfirmationModalSurface *confirmation() const { return m_confirmation; }

    /// Runs the scheduled sync now.
    void syncNow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool hasLeavingSurfaces() const;
    void watchLeaving(SurfaceGhost *picture);
    void scheduleSync();
    void refreshSurfaces();
    /// Moves the host into the active root when that changed.
    void followActiveRoot();
    /// Closes a menu shown here once its window is no longer the active window.
    void closeCommandMenuIfInactive();
    /// Cancels the prompt and ends the hint modes and the menu shown in this host's scopes, once its
    /// root has left the screen.
    void dismissModesOfHiddenRoot();

    QPointer<QWidget> m_root;
    QPointer<QWidget> m_covered;
    QSet<AppKeyboardScope> m_supportedScopes;
    QPointer<AppActionRegistry> m_registry;
    std::shared_ptr<HotkeySuspending> m_engine;
    MainExecutor &m_executor;
    QString m_suspensionKey;
    std::unique_ptr<HintTargetSyncCoordinator> m_sync;
    bool m_isSyncScheduled = false;
    HintOverlaySurface *m_hintOverlay = nullptr;
    QPointer<CommandMenuSurface> m_commandMenu;
    QPointer<QWidget> m_focusBeforeCommandMenu;
    QPointer<ConfirmationModalSurface> m_confirmation;
};

} // namespace pellix
