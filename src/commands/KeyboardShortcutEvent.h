#pragma once

#include <QString>

namespace pellix {

/// One synthesized keyboard event of a shortcut. Key codes are the codec's virtual key codes;
/// flags use the codec's modifier masks.
struct KeyboardShortcutEvent
{
    enum class EventType { FlagsChanged, KeyDown, KeyUp };

    EventType type = EventType::KeyDown;
    quint16 keyCode = 0;
    quint64 flags = 0;
    bool isKeyDown = false;

    bool operator==(const KeyboardShortcutEvent &) const = default;
};

/// "flagsChanged", "keyDown" or "keyUp".
QString keyboardShortcutEventTypeName(KeyboardShortcutEvent::EventType type);

struct KeyboardShortcutModifier
{
    quint16 keyCode = 0;
    quint64 flag = 0;

    bool operator==(const KeyboardShortcutModifier &) const = default;
};

/// Where a shortcut goes: to one process (`local`) or into the whole session (`global`).
class KeyboardShortcutDeliveryRoute
{
public:
    static KeyboardShortcutDeliveryRoute local(qint32 processIdentifier)
    {
        return KeyboardShortcutDeliveryRoute(true, processIdentifier);
    }
    static KeyboardShortcutDeliveryRoute global() { return KeyboardShortcutDeliveryRoute(false, 0); }

    bool isLocal() const { return m_isLocal; }
    bool isGlobal() const { return !m_isLocal; }
    /// Meaningful for a local route only.
    qint32 processIdentifier() const { return m_processIdentifier; }

    bool operator==(const KeyboardShortcutDeliveryRoute &) const = default;

private:
    KeyboardShortcutDeliveryRoute(bool isLocal, qint32 processIdentifier)
        : m_isLocal(isLocal)
        , m_processIdentifier(processIdentifier)
    { }

    bool m_isLocal;
    qint32 m_processIdentifier;
};

} // namespace pellix
