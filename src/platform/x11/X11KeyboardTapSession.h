#pragma once

#include "engine/KeyboardEventTapSession.h"
#include "platform/x11/X11KeyboardTapSessionFactory.h"

#include <QObject>

#include <memory>

namespace pellix {

/// The X11 stand-in for a session event tap, on its own xcb connection.
///
/// - Observation: XInput2 raw key events on the root window feed the callback with every key-down
///   and modifier change of the session, once each, in arrival order. While one of our grabs is
///   active the server sends that grab's core events, and the raw ones only for the press that
///   activates a passive grab (seen on Xvfb: none at all under our active grab); an event and its
///   twin from the other source are recognised by key, direction and server time.
/// - Every grab is SYNC, so the server holds the keys behind a grabbed one until it is answered, and
///   a passed key is never typed anew: ReplayKeyboard hands that very event to the applications in
///   its place, before the keys typed after it, whether or not the user still holds it.
/// - Intercepted tokens: passive grabs (also with CapsLock, NumLock and both). A drop ends the grab
///   (so the key's own release and the keys after it reach the applications), or turns it into the
///   keyboard grab when the callback opened a suppression window.
/// - Suppressing: an active keyboard grab; every key goes to us, one at a time. A dropped key or
///   any release lets the next key through; a passed press is replayed, which ends the grab, and the
///   grab is taken again at once while the window stays open (keys already typed by then reach the
///   applications, in order).
/// - Key-up events are never shown to the callback. During an active grab they go to the grab;
///   applications see the grab's FocusOut/FocusIn, on which toolkits reset their key state.
/// - Keys the applications get whatever the callback answers are shown as `DeliveredKeyDown`: a key
///   typed with a modifier no token names (AltGr is Mod5), whose chord no grab of ours matches, and
///   a key that reached an application while the window was open but before our grab took effect.
/// - The grabs and the observed events live on the connection of a small process of ours
///   (pellix-keyboard-grabber, in a process group of its own), which a stopped or hung application
///   cannot freeze: a frozen key the main thread has not answered in time is replayed there (the
///   late answer is ignored and the key is not shown to the callback), which also gives a held
///   keyboard back, and every grabbed key after it is replayed at once until we answer again. A
///   reader thread moves its events to the main thread. The main thread takes the grab again once
///   it catches up, if the window is still open.
/// - Holding: the events stay in the queue undecided, so the frozen key is not answered and the
///   server keeps every key typed after it; the grabber is told to wait for it (up to
///   `holdSeconds`, then its usual watchdog) instead of replaying it. Holding ends when asked, or
///   after `holdSeconds` with a line in the log.
/// - Keeping: the grabber takes the keyboard without freezing it and keeps every key typed, in
///   order. What this process types meanwhile through XTest (X11OwnKeyEvents) goes to the grabber,
///   which types it first and then the kept keys, with the server grabbed so that no other client's
///   key comes between. The grabber ends keeping by itself after five seconds, or a second after
///   the first kept key while this process is stopped; what this process would type then is not
///   typed, since it would come after those keys. Kept keys die with a grabber that is killed, so
///   only a grabber that is stopped (or answers nothing for several seconds) is ended; keys its
///   typing left down are released then.
///
/// What X11 cannot do: raw events arrive after the applications got the key, so a key that is
/// neither grabbed nor under an active grab cannot be withdrawn; the callback's Drop answer for it
/// has no effect. Key-up events of keys pressed before an active grab go to that grab, not to the
/// applications (they get FocusOut/FocusIn instead). A modifier tap ("cmd") is seen only at its
/// release, after the modifier's press and release reached the focused application; it cannot be
/// grabbed either, so it is only observed. There is one way to tap the keyboard, so no second tap
/// location is tried when the first cannot be made.
class X11KeyboardTapSession final : public QObject, public KeyboardEventTapSession
{
    Q_OBJECT

public:
    /// Null when the connection or its extensions are unusable (the reason is logged).
    static std::unique_ptr<X11KeyboardTapSession> create(
        const QByteArray &displayName, KeyTapCallback callback, X11KeyboardTapOptions options = {});
    ~X11KeyboardTapSession() override;

    void enable() override;
    void invalidate() override;
    bool isInvalidated() const override;
    void setInterceptedTokens(const QStringList &tokens) override;
    void setSuppressing(bool suppressing) override;
    bool setHoldingEvents(bool holding) override;
    bool setKeepingKeys(bool keeping) override;

    /// The intercepted tokens whose grab the server refused (another client holds the chord).
    QStringList refusedTokens() const;
    /// True while the active keyboard grab is held.
    bool isHoldingKeyboard() const;

    class Private;

private:
    explicit X11KeyboardTapSession(std::shared_ptr<Private> d);
    /// Shared: the event loop keeps it alive while a callback destroys the session.
    std::shared_ptr<Private> d;
};

} // namespace pellix
