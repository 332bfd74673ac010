#pragma once

// The messages between the keyboard tap and its grabber process (pellix-keyboard-grabber), which
// holds the keyboard grabs on an X connection of its own so that a stopped or hung application can
// never freeze the keyboard: the grabber answers a grabbed key itself when the application does not.
//
// Two SOCK_SEQPACKET sockets, one message per packet, both ends on the same machine and build:
// - requests: the tap sends a `GrabberRequest` and reads its `GrabberReply` when it comes (the
//   replies come in the order of the requests, and only a few are on their way at a time), or only
//   sends it when nothing depends on the answer (`wantsReply` 0): the socket keeps the order;
// - events: the grabber sends a `GrabberEventHeader`, followed in the same packet (kind Event) by
//   the xcb event as xcb hands it out: 32 bytes, the full sequence number, then a generic event's
//   extra data. The grabber never waits to send: a packet the socket has no room for (a stopped
//   application reads nothing) is dropped, and once there is room again a Resync notice says so.
//   The tap's reader thread sends a `LivenessProbe` the other way on this socket; the grabber
//   answers it with an Alive notice from its event loop, the loop that runs its watchdog.
// The grabber exits, answering what is frozen and releasing every grab, when the requests socket
// closes.

#include <cstddef>
#include <cstdint>

namespace pellix::grabber {

/// The descriptors the grabber finds its sockets on.
inline constexpr int kRequestsFd = 3;
inline constexpr int kEventsFd = 4;
/// A `TypingRecord` shared with the tap (optional): what a grabber ended while typing left down.
inline constexpr int kTypingRecordFd = 5;

/// The keys (by keycode bit) the grabber pressed through XTest whose release the server may not
/// have yet: the server keeps a key an XTest client pressed after that client is gone, so the tap
/// releases these, where the server still holds them, when it ends a grabber. Written by the
/// grabber only.
struct TypingRecord
{
    std::uint8_t pressed[32] = {};
};

enum class RequestKind : std::uint8_t {
    /// Answered at once: the grabber runs, and the application is there (see WatchdogAnswered).
    Ping,
    /// Observe the raw key events of the session (XInput2 on the root window).
    SelectRawEvents,
    /// A passive SYNC grab of a key with a modifier state; the reply says whether it was granted.
    GrabKey,
    UngrabKey,
    /// The SYNC keyboard grab of an open window; the reply says whether it is held.
    GrabKeyboard,
    UngrabKeyboard,
    /// The answer about a frozen key event (`serial`), with `answer`. Ignored when the grabber
    /// answered it already (its watchdog, or a grab change that ended the freeze).
    Answer,
    /// The application holds the frozen key event `serial` back on purpose (a short pause of its
    /// own): its watchdog waits `milliseconds` from now (at most two seconds) instead. The reply says
    /// whether the event is still frozen.
    Hold,
    /// Keeps the keys typed from now on (see Answer::Keep), for keys the application decided
    /// without a frozen event; unanswered frozen events are the first kept ones. `serial`: the
    /// newest event the application has decided; a key pressed after it that reached the
    /// applications already means keeping comes too late (see GrabberReply::wentAhead).
    Keep,
    /// Types `keyCount` key events (`keycodes`, pressed where `pressMask` has their bit) and then
    /// the kept keys, and ends keeping: no other client's request comes between the keyboard's
    /// release and these keys. Without keeping, types the events alone, unless keeping ended by
    /// itself or came too late: then nothing is typed (wentAhead), since the keys typed after the
    /// sequence reached the applications first.
    TypeKeys,
    /// Types the kept keys and ends keeping.
    EndKeeping,
    /// The application is about to decide the frozen key event `serial`, and to act on it. The
    /// reply says whether the key is still the application's (ok), that is, the watchdog has not
    /// let it go to the applications; then the watchdog waits for the answer while the application
    /// runs, up to kClaimGraceMilliseconds past the key's kMaxWaitWhileRunningMilliseconds. A key
    /// the application acts on never reaches the applications as well.
    Claim,
};

enum class Answer : std::uint8_t {
    /// The event goes to the applications in its place; the grab ends.
    Replay,
    /// Swallowed; the next key event comes frozen again.
    Continue,
    /// Swallowed, and the keyboard grab ends (always applied).
    Ungrab,
    /// Swallowed; the keys typed from now on are kept from the applications, in order (presses of
    /// keys still held included; releases of keys pressed before are dropped), until TypeKeys or
    /// EndKeeping types them again, or the grabber's limits end keeping (kMaxKeepMilliseconds). The
    /// keyboard never freezes meanwhile.
    Keep,
    /// Kept too, as the first of the kept keys (a key typed after the one that started keeping).
    KeepWithIt,
};

inline constexpr int kMaxTypedKeys = 16;
inline constexpr std::size_t kKeymapBytes = 32;
/// The longest a key waits in the grabber (kept, or frozen and held) while the application is
/// stopped (SIGSTOP, a debugger); the shortcut it waits for normally goes out within milliseconds.
inline constexpr int kMaxWaitWhileStoppedMilliseconds = 1000;
/// The longest a frozen key waits for an application that runs but is slow to decide it (a busy
/// machine); one that is stopped is not waited for past the watchdog's time.
inline constexpr int kMaxWaitWhileRunningMilliseconds = 2000;
/// How much longer a key the application has begun to decide (Claim) waits for its answer.
inline constexpr int kClaimGraceMilliseconds = 500;
/// The longest the grabber keeps keys for an application that runs: a busy machine delays the
/// shortcut by seconds, and the keys typed after it wait for it rather than go ahead of it.
inline constexpr int kMaxKeepMilliseconds = 5000;

struct GrabberRequest
{
    RequestKind kind = RequestKind::SelectRawEvents;
    Answer answer = Answer::Continue;
    std::uint8_t keycode = 0;
    std::uint16_t modifiers = 0;
    std::uint64_t serial = 0;
    std::uint32_t milliseconds = 0;
    /// TypeKeys.
    std::uint8_t keyCount = 0;
    std::uint16_t pressMask = 0;
    std::uint8_t keycodes[kMaxTypedKeys] = {};
    /// 0: carried out without a reply.
    std::uint8_t wantsReply = 1;
};

struct GrabberReply
{
    std::uint8_t ok = 0;
    /// TypeKeys: nothing was typed, since keys typed after the sequence reached the applications
    /// first (keeping ended by itself, or the Keep came after such a key).
    std::uint8_t wentAhead = 0;
};

enum class EventKind : std::uint8_t {
    /// An event of the grabber's connection; core key events are frozen until answered.
    Event,
    /// The application did not answer `serial` in time: the grabber replayed it.
    WatchdogAnswered,
    /// Events were dropped because the socket was full; a frozen one among them was replayed.
    Resync,
    /// The answer to the `LivenessProbe` numbered `serial`.
    Alive,
    /// Keeping ended (TypeKeys, EndKeeping, or the grabber's own limits, then with `letGo`: the
    /// kept keys went on without the keys the application was to type first): the kept keys follow
    /// as new events, to be decided as ever. The packet carries the keys the server has down at this
    /// point of the events (kKeymapBytes, a bit per keycode, as QueryKeymap answers).
    KeepingEnded,
};

struct GrabberEventHeader
{
    EventKind kind = EventKind::Event;
    /// WatchdogAnswered, Resync: a replay ended the keyboard grab.
    std::uint8_t releasedKeyboard = 0;
    /// Event: sent while the application was silent; the grabber let the key go on its own.
    std::uint8_t letGo = 0;
    /// Event, a core key event: kept, to be typed again when keeping ends, and not to be decided
    /// now. Sent so that the application knows which keys the server has down meanwhile.
    std::uint8_t kept = 0;
    std::uint64_t serial = 0;
    /// Event, a core key event: the serial of the raw event of the same key press or release that
    /// came right before it (the press that activated a passive grab), or 0.
    std::uint64_t twinSerial = 0;
};

/// From the tap's reader thread to the grabber, on the events socket.
struct LivenessProbe
{
    std::uint64_t serial = 0;
};

} // namespace pellix::grabber
