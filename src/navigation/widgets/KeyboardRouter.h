#pragma once

#include "engine/LocalKeyMonitoring.h"

#include <QObject>

#include <functional>

class QWidget;

namespace pellix {

class AppActionRegistry;

/// What the router asks about its surroundings for each key; an empty function means the live
/// answer (the application's state, the focused widget, the active shortcut recorder).
struct KeyboardRouterEnvironment
{
    struct OpenMenu
    {
        bool isOpen = false;
        bool hasHintTargets = false;
    };

    std::function<bool()> isApplicationActive;
    std::function<bool()> isTextInputFocused;
    std::function<bool()> isRecording;
    /// The pop-up menu or pop-up list that holds the keyboard now, if any.
    std::function<OpenMenu()> openMenu;
};

/// The entry of the application's own key presses into the registry of UI actions: one local
/// monitor on the key-monitor hub turns each key-down into a token, and `routeKeyEvent` decides
/// whether it is swallowed. The hub decides on ShortcutOverride and applies that verdict to the
/// KeyPress that follows, so Qt shortcuts and default buttons never fire before the registry, and
/// each physical press is routed once. Main thread only.
class KeyboardRouter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isMonitoring READ isMonitoring NOTIFY isMonitoringChanged)

public:
    KeyboardRouter(AppActionRegistry &registry, LocalKeyMonitoring &monitors,
        KeyboardRouterEnvironment environment = {}, QObject *parent = nullptr);
    ~KeyboardRouter() override;

    /// A modal window with this property set to true (a sheet of the window under it) has its keys
    /// routed like the window's own; any other modal window keeps its keys.
    static constexpr const char *kRoutesKeysProperty = "pellixRoutesAppKeys";

    /// The process-wide router over the shared registry and the shared hub, created on first use.
    static KeyboardRouter &shared();

    bool isMonitoring() const { return m_isMonitoring; }
    /// Installs the monitor once; a second start installs no second one.
    void startMonitoring();
    void stopMonitoring();

    /// Decides one event of the hub; flags-changed events always pass.
    KeyEventDecision handleKeyEvent(const KeyEventInfo &event);

    /// Whether the keyboard focus of the window (none: the open pop-up, else the active window) is
    /// a text input: line and text edits, spin boxes, every combo box and its pop-up list, and
    /// widgets whose class name contains "Menu" or "PopUpButton".
    static bool isTextInputFocused(QWidget *window = nullptr);
    /// The open pop-up (a menu, a combo box's list) and whether it shows hint targets.
    static KeyboardRouterEnvironment::OpenMenu openMenu();

Q_SIGNALS:
    void isMonitoringChanged(bool monitoring);

private:
    AppActionRegistry &m_registry;
    LocalKeyMonitoring &m_monitors;
    KeyboardRouterEnvironment m_environment;
    bool m_isMonitoring = false;
    LocalKeyMonitoring::Registration m_registration = 0;
};

} // namespace pellix
