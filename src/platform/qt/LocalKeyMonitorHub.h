#pragma once

#include "engine/LocalKeyMonitoring.h"

#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QKeyEvent;

namespace pellix {

/// The one application-wide event filter behind every local key monitor. Qt calls application
/// event filters last-installed-first, so registering each monitor as a filter of its own would
/// reverse their order; the hub calls its monitors in registration order instead.
///
/// Handles ShortcutOverride and KeyPress (a dropped key neither triggers a shortcut nor reaches the
/// focused widget; the monitors see each key once) and turns presses and releases of modifier keys
/// and Caps Lock into flags-changed events with the flags after the change. Other key releases
/// always pass.
///
/// Held keys (`setKeysHeld`) are copied and swallowed at their first delivery; they are sent again,
/// in order, to where a key typed at that moment would go (the open pop-up, else the focus widget
/// of the active window). Window shortcuts (`QShortcut`) are matched by the platform layer before
/// a key reaches any widget, so a held key no longer triggers one.
class LocalKeyMonitorHub final : public QObject, public LocalKeyMonitoring
{
    Q_OBJECT

public:
    /// Virtual key code of a native scan code (X11: `XKeycodeTable::virtualKeyCode`); none for a
    /// key the hub cannot name, which then passes unseen.
    using ScanCodeTranslator = std::function<std::optional<quint16>(quint32 nativeScanCode)>;

    /// Installs the filter on the application object, which must exist.
    explicit LocalKeyMonitorHub(ScanCodeTranslator translator, QObject *parent = nullptr);
    ~LocalKeyMonitorHub() override;

    Registration addLocalMonitor(Handler handler) override;
    void removeLocalMonitor(Registration registration) override;
    /// While held, every key event addressed to the application's windows (presses, releases,
    /// modifiers) is kept back in arrival order, unseen by the monitors and the widgets. When the
    /// hold ends they are delivered on a later turn, in that order, and the monitors judge each one
    /// as it goes; keys arriving meanwhile queue behind them. A key delivered from the queue may
    /// start a new hold: the rest waits for that one. The application ties it to `KeyHolds`.
    void setKeysHeld(bool held);

    /// The neutral event of a Qt key event; none for events the monitors never see.
    std::optional<KeyEventInfo> translate(const QKeyEvent &event) const;

    /// A key begins to repeat only after it has been held this long, whatever the settings allow.
    static constexpr quint64 kShortestRepeatDelayMs = 100;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::optional<KeyEventInfo> translate(const QKeyEvent &event, bool repeat) const;
    bool isRepeat(const QKeyEvent &event);
    KeyEventDecision dispatch(const KeyEventInfo &info);
    void hold(const QKeyEvent &event);
    static QObject *keyTarget();
    void queueDelivery();
    void deliverHeld();

    struct Monitor
    {
        Registration registration;
        Handler handler;
    };

    ScanCodeTranslator m_translator;
    std::vector<Monitor> m_monitors;
    Registration m_nextRegistration = 1;

    /// The key event last decided: Qt sends one key to the window, the focused widget and its
    /// parents (and a ShortcutOverride before it), and the monitors must see it only once.
    struct Decided
    {
        quint64 timestamp = 0;
        quint32 nativeScanCode = 0;
        int key = 0;
        bool isRelease = false;
        bool isAutoRepeat = false;
        KeyEventDecision decision = KeyEventDecision::Pass;
    };
    std::optional<Decided> m_lastDecided;

    /// When each key's press began, by native scan code: a repeat comes only once the key has
    /// been held for a while.
    std::unordered_map<quint32, quint64> m_pressedSince;

    bool m_keysHeld = false;
    std::deque<std::unique_ptr<QKeyEvent>> m_held;
    bool m_isDeliveryQueued = false;
    /// The held key being delivered, if any: the monitors judge it like a key just typed.
    const QKeyEvent *m_deliveringHeld = nullptr;
};

} // namespace pellix
