#pragma once

#include "commands/KeyboardShortcutEvent.h"

#include <functional>
#include <memory>
#include <optional>

namespace pellix {

/// The platform calls of a shortcut's local route (to one process). The live ones send
/// synthetic key events to the process's focused X window (platform/x11/X11KeyEventPoster.h).
class KeyboardShortcutEventSource
{
public:
    virtual ~KeyboardShortcutEventSource() = default;

    /// Builds the platform event for one shortcut event without posting it. False when it
    /// cannot be made.
    virtual bool makeEvent(const KeyboardShortcutEvent &event) = 0;

    /// Posts every event made so far, in order, to the process. False when they could not be
    /// delivered (the process has no window to receive them, or the display refused them), so
    /// that the command never reports a shortcut as sent that went nowhere.
    virtual bool postEvents(qint32 processIdentifier) = 0;
};

/// One open connection of the global route, which posts into the system's input stream.
class KeyboardShortcutConnection
{
public:
    virtual ~KeyboardShortcutConnection() = default;

    /// Posts one event: type 12 flags-changed, 10 key-down, 11 key-up; `flags` holds only the
    /// four modifier bits. Answers 0 on success, a platform result code otherwise.
    virtual int postEvent(int type, quint16 keyCode, quint64 flags, quint32 keyboardType) = 0;

    /// Closes the connection; 0 on success.
    virtual int close() = 0;
};

struct KeyboardShortcutLocalPlatform
{
    /// Asked anew on every run.
    std::function<bool()> isProcessTrusted;
    std::function<bool()> mayPostEvents;
    /// Null when no event source can be made.
    std::function<std::unique_ptr<KeyboardShortcutEventSource>()> makeEventSource;
};

struct KeyboardShortcutGlobalPlatform
{
    /// 0 when posting is granted.
    std::function<quint32()> checkPostAccess;
    /// Asks for the access; true when granted.
    std::function<bool()> requestPostAccess;
    /// Null when no connection can be opened (the opener logs why).
    std::function<std::unique_ptr<KeyboardShortcutConnection>()> openConnection;
    /// Read anew for each event.
    std::function<quint32()> keyboardType;
};

/// Everything a keyboard shortcut command needs of the platform. Functions left empty take
/// their failure path (not trusted, no access, no source, no connection, no frontmost process).
struct KeyboardShortcutPlatform
{
    KeyboardShortcutLocalPlatform local;
    KeyboardShortcutGlobalPlatform global;
    /// The process of the frontmost application, absent when there is none.
    std::function<std::optional<qint32>()> frontmostProcessIdentifier;
};

} // namespace pellix
