#pragma once

#include "core/Executor.h"
#include "engine/HotkeyManager.h"
#include "navigation/AppActionRegistry.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace pellix {

class AppActionRegistry;
class HotkeyManager;

/// The strip over the bottom edge of the main content while the debug UI is on: the engine's last
/// message in a capsule, and below it one chip per debug token, both centred. It draws nothing
/// else and lets the mouse through.
class DebugStrip final : public QWidget
{
    Q_OBJECT

public:
    explicit DebugStrip(QWidget *parent = nullptr);

    void setMessage(const std::optional<QString> &message);
    void setTokens(const QStringList &tokens);
    const std::optional<QString> &message() const { return m_message; }
    const QStringList &tokens() const { return m_tokens; }

    /// The capsules in the strip's coordinates, message first, then the chips in token order.
    QList<QRect> capsuleRects() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QString> m_message;
    QStringList m_tokens;
};

/// The main window's content once the onboarding is over: the configuration list screen filling
/// the space, the debug strip over its bottom edge while the debug UI is visible, and the keyboard
/// scope put right each time the window becomes the active window.
class ContentView final : public QWidget
{
    Q_OBJECT

public:
    /// Takes the list screen (none: an empty space). No executor: the live main queue.
    ContentView(HotkeyManager &hotkeyManager, AppActionRegistry &registry, QWidget *listScreen,
        MainExecutor *executor = nullptr, QWidget *parent = nullptr);

    QWidget *listScreen() const { return m_listScreen; }
    DebugStrip *debugStrip() const { return m_strip; }

    /// Leaves a config editor's scope alone; otherwise the inline editor's scope while one is open,
    /// else the list's.
    void handleWindowBecameKey();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void syncStrip();

    QPointer<HotkeyManager> m_hotkeyManager;
    QPointer<AppActionRegistry> m_registry;
    QPointer<QWidget> m_listScreen;
    DebugStrip *m_strip = nullptr;
};

} // namespace pellix
