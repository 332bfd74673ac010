#pragma once

#include "app/DebugOverlayView.h"
#include "core/Executor.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

namespace pellix {

class HotkeyManager;
class OverlayWindowHints;

/// The click-through debug strip near the bottom of the primary screen: the engine's hint options
/// and debug tokens, on every desktop, above ordinary windows. `show` and `hide` may be called from
/// any thread; each queues its steps on the main thread, so they run in the order of the calls. The
/// window is created at the first show and kept; hiding makes it transparent and unmaps it.
class DebugOverlay final : public QObject
{
    Q_OBJECT

public:
    /// The hints `makeWindowHints` answers put the window on every desktop and announce its empty
    /// input shape; null leaves that to the window system's defaults. It is called when the window
    /// is created (the hints hold a display connection, which a strip never shown does not need).
    using WindowHintsMaker = std::function<std::shared_ptr<OverlayWindowHints>()>;
    DebugOverlay(MainExecutor &mainExecutor, WindowHintsMaker makeWindowHints);
    ~DebugOverlay() override;

    void show(const QStringList &tokens, HotkeyManager &hotkeyManager);
    void hide();

    /// The window once the first show ran.
    DebugOverlayView *window() const { return m_window; }

private:
    void showNow(const QStringList &tokens, const QPointer<HotkeyManager> &hotkeyManager);
    void hideNow();

    MainExecutor &m_mainExecutor;
    WindowHintsMaker m_makeWindowHints;
    std::shared_ptr<OverlayWindowHints> m_windowHints;
    QPointer<DebugOverlayView> m_window;
    QMetaObject::Connection m_hintOptionsConnection;
};

} // namespace pellix
