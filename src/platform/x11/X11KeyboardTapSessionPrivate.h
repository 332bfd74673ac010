#pragma once

// The keyboard tap's inner workings, shared by the files that implement it, one concern each:
// - X11KeyboardTapSession.cpp: the session's interface, its own connection and its end;
// - X11KeyboardTapGrabberProcess.cpp: the grabber process's start, and its replacement;
// - X11KeyboardTapRequests.cpp: the request channel to the grabber and its replies;
// - X11KeyboardTapReader.cpp: the thread that reads the grabber's events and watches it;
// - X11KeyboardTapDecisions.cpp: what the callback sees, how frozen keys are answered, holding;
// - X11KeyboardTapKeeping.cpp: the keys kept after a sequence's last step;
// - X11KeyboardTapGrabs.cpp: the chord grabs and the keyboard grab of an open window.

#include "platform/x11/X11KeyboardTapSession.h"
#include "platform/x11/X11OwnKeyEvents.h"

#include "config/KeyTokenCodec.h"
#include "platform/x11/KeyboardGrabberProtocol.h"
#include "platform/x11/TapKeepingState.h"
#include "platform/x11/XHeldKeys.h"
#include "platform/x11/XKeycodeTable.h"
#include "platform/x11/XLockModifiers.h"

#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <sys/types.h>

#include <atomic>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace pellix {

namespace keyboardtap {

using namespace Qt::StringLiterals;

inline const QString kLogCategory = u"KeyboardMonitor"_s;

using SteadyTime = std::chrono::steady_clock::time_point;

struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
using EventPtr = std::unique_ptr<xcb_generic_event_t, FreeDeleter>;

template <typename T> std::unique_ptr<T, FreeDeleter> owned(T *p)
{
    return std::unique_ptr<T, FreeDeleter>(p);
}

constexpr quint16 kCapsLockVirtualKeyCode = 57;

/// Requests on their way to the grabber at most (sent, and not known to be read): its socket takes
/// a few hundred small packets, and so does ours for its replies, while a regrab of many chords
/// sends four requests per chord in one go. Only replies show how far it read.
constexpr std::uint64_t kMaxRequestsInFlight = 64;
/// Requests that wait for room at most: a grabber that reads none of them is taken for stopped.
constexpr std::size_t kMaxUnsentRequests = 4096;

/// Whether the process is stopped (SIGSTOP, a debugger) or gone. A grabber that is only slow to
/// answer (a busy machine, a server busy with its keys) is not ended: it would lose the keys it keeps.
bool isProcessStopped(pid_t pid);

/// A grabber that runs and answers nothing for this many of its usual bounds is taken for hung.
constexpr int kMaxBoundsForRunningGrabber = 10;

/// How long a replacement grabber asks again for chord grabs the server refuses.
constexpr double kReplacementGrabRetrySeconds = 3.0;

inline bool isModifierKey(quint16 virtualKeyCode)
{
    return KeyTokenCodec::modifierForKeyCode(virtualKeyCode).has_value() || virtualKeyCode == kCapsLockVirtualKeyCode;
}

inline grabber::GrabberRequest requestMessage(
    grabber::RequestKind kind, quint8 keycode, quint16 modifiers, quint64 serial, grabber::Answer answer)
{
    grabber::GrabberRequest message;
    message.kind = kind;
    message.answer = answer;
    message.keycode = keycode;
    message.modifiers = modifiers;
    message.serial = serial;
    return message;
}

} // namespace keyboardtap

class X11KeyboardTapSession::Private : public std::enable_shared_from_this<Private>
{
public:
    using SteadyTime = keyboardtap::SteadyTime;
    using EventPtr = keyboardtap::EventPtr;

    /// Where a key event came from: the raw event stream, or a core event of one of our grabs.
    enum class Source { Raw, Grab };

    struct Queued
    {
        /// Null for a marker: the grabber let keys go on its own from here on (its watchdog
        /// answered, it dropped events it had no room for, or it was replaced).
        EventPtr event;
        SteadyTime receivedAt;
        /// The grabber's, unique (server times repeat within a millisecond); 0 for events of our
        /// own connection.
        quint64 serial = 0;
        /// A core event's raw twin (the same key press), by serial; 0 for none.
        quint64 twinSerial = 0;
        /// The grabber let this key go undecided (sent while we were silent, or by a grabber that
        /// is gone): a grabbed key is not decided again; a raw one is observed as ever.
        bool letGo = false;
        /// Marker: events were dropped; what we know of the keyboard is read again.
        bool resync = false;
        /// Marker: the grabber typed the kept keys; the grabbed keys after it are decided again.
        bool keepingEnded = false;
        /// With keepingEnded: the keys the server had down then.
        std::optional<KeySet> serverKeys;
        /// A key the grabber keeps, told so that what we know of the keys down follows the server.
        bool kept = false;
        /// With keepingEnded: it ended by itself, without the keys we were to type first.
        bool keepingLapsed = false;
        /// Marker: the grabber's watchdog let a key go undecided; its key, if it was a press.
        bool letGoByWatchdog = false;
        quint8 letGoKeycode = 0;
    };

    /// A key event that one of our SYNC grabs delivered: the keyboard stays frozen until it is answered.
    struct Frozen
    {
        quint64 serial = 0;
        /// The raw event of the same press, 0 for none.
        quint64 twinSerial = 0;
        SteadyTime receivedAt;
        bool answered = false;
        bool answeredByWatchdog = false;
        /// The grabber was told that we hold it on purpose.
        bool isHeld = false;
        /// The grabber confirmed that the key is ours to act on (see claimNext()).
        bool isClaimed = false;
        /// The key of a press, 0 for a release.
        quint8 pressedKeycode = 0;
    };

    /// A raw key event already decided, kept so its core twin (by the grabber's pairing) is
    /// answered with the same decision instead of being decided again.
    struct Seen
    {
        quint64 serial;
        bool isPress;
        bool mayHaveTwin;
        KeyEventDecision decision;
        SteadyTime at;
        /// A press of a grabbed chord, shown to the callback once its grab event follows.
        std::optional<KeyTapEvent> waitsForTwin;
    };

    ~Private() { shutDown(); }

    bool open(const QByteArray &displayName, QString *reason);
    /// Starts a grabber. The first one is waited for (the tap is ready once its grabs are in
    /// place); a replacement is not (`waitsForStart` false): the main thread goes on deciding keys
    /// and drawing windows while it connects, and grabberStarted() asks for the grabs then.
    bool startGrabber(const QByteArray &displayName, QString *reason, bool waitsForStart = true);
    /// Main thread: the replacement's first answer arrived, or it ended before answering.
    void grabberStarted();
    void stopWaitingForStart();
    /// Sends a request to the grabber and waits for its reply, at most the watchdog's time (a
    /// grabber that does not answer is ended, and replaced on the next turn of the event loop);
    /// false when it refused or is gone.
    bool request(grabber::RequestKind kind, quint8 keycode = 0, quint16 modifiers = 0, quint64 serial = 0,
        grabber::Answer answer = grabber::Answer::Continue);
    bool request(const grabber::GrabberRequest &message, grabber::GrabberReply *answered = nullptr);
    /// Sends a request whose answer nothing waits for (an ungrab, the answer about a key, a hold):
    /// the grabber carries it out in order with the others and replies to none of it. The main
    /// thread does not wait a round trip per request; a grabber that stopped is caught by the
    /// reader's probe or the next request that waits.
    void tell(grabber::RequestKind kind, quint8 keycode = 0, quint16 modifiers = 0, quint64 serial = 0,
        grabber::Answer answer = grabber::Answer::Continue);
    void tell(grabber::GrabberRequest message);
    /// A request sent with a reply still to come.
    struct PendingReply
    {
        /// Runs on the main thread; null when a thread waits for the reply in request().
        std::function<void(bool)> onReply;
        /// Keys wait for it: what they mean depends on it. Not for a probe of how far the grabber read.
        bool keysWait = true;
        /// Its request's number among those sent to this grabber.
        std::uint64_t sequence = 0;
        bool isDone = false;
        bool ok = false;
        bool wentAhead = false;
    };
    /// A request that waits here for room (see kMaxRequestsInFlight), with what waits for its reply.
    struct Unsent
    {
        grabber::GrabberRequest message;
        std::shared_ptr<PendingReply> reply;
    };
    /// Sends `message` in order after everything asked for before; `reply` (null for none) is
    /// answered in the order of the requests. False when the grabber is gone. requestMutex held.
    bool sendLocked(const grabber::GrabberRequest &message, const std::shared_ptr<PendingReply> &reply);
    /// Sends what waited for room. requestMutex held.
    bool flushLocked();
    /// Main thread: the requests socket is watched while a reply for the main thread comes next.
    void updateReplyNotifier();
    /// Main thread: sends a request without waiting for it; `onReply` runs on the main thread once
    /// the grabber answered (replies come in the order of the requests), or at once with false when
    /// it cannot be sent. Keys that arrive meanwhile wait in the queue, as they did behind a request
    /// that blocked: what they mean depends on the grabs asked for.
    void ask(const grabber::GrabberRequest &message, std::function<void(bool)> onReply);
    /// Reads the replies that have arrived, in order, up to `waiter`'s own; without a waiter (the
    /// main thread) it stops at a reply another thread waits for, which that thread reads. True
    /// when replies for the main thread were read. requestMutex held.
    bool readRepliesLocked(const std::shared_ptr<PendingReply> &waiter);
    /// Ends every wait for a reply of a grabber that is gone. requestMutex held.
    void dropRepliesLocked();
    /// Main thread: runs what waited for the replies that arrived.
    void takeReplies();
    /// Main thread: the requests socket has something to read.
    void repliesArrived();
    void answer(quint64 serial, grabber::Answer answer);
    void shutDown();
    /// Ends the grabber process (if it still runs) and closes its sockets.
    void endGrabber();
    /// A grabber that ended or stopped answering is replaced: the keys it held went to the
    /// applications, so a marker tells the callback; the grabs are asked for again. Bounded: a
    /// grabber that ends right after its start is tried again a few times, then given up.
    void replaceGrabber();
    void killStalledGrabber();
    /// Releases the keys an ended grabber pressed in its typing that the server still holds.
    void releaseKeysOfEndedGrabber();
    void closeTypingRecord();

    void startReader();
    void stopReaderThread();
    void readerLoop();
    void wakeReader();
    /// Reader thread: a key press seen on our own connection; the grabber must show it is running.
    void probeGrabber(SteadyTime now);

    void processQueued();
    /// Main thread: the next queued event is a frozen press not yet claimed from the grabber, whose
    /// watchdog may have let it go to the applications while we were busy: it is claimed first,
    /// and decided once the grabber has answered (true). A key the engine acts on must not
    /// reach an application as well.
    bool claimNext();
    /// A key went to the applications because we were too slow to decide it (`keycode`: a press's
    /// key, or 0): said once until we decide a key in time again.
    void reportKeyLetGo(quint8 keycode);
    /// Asks the grabber to wait for the frozen events we hold rather than replay them.
    void holdFrozen();
    void endHolding();

    /// Keys typed after a sequence's last step are kept by the grabber until the keys we type for
    /// the sequence's action went ahead of them.
    using Keeping = TapKeepingState::Keeping;
    Keeping currentKeeping() { return keepingState.current(); }
    void setKeeping(Keeping value) { keepingState.set(value); }
    /// Main thread: the grabber keeps the keys typed from now on, and the frozen ones we hold.
    void beginKeeping();
    void endKeeping();
    /// Any thread: waits a moment while keeping was asked for and has not begun.
    TapKeepingState::Seen waitUntilKeeping();
    X11OwnKeyEvents::TypedAhead typeAheadOfKeptKeys(const std::vector<X11OwnKeyEvents::TypedKey> &keys);
    void wakeMain();
    void processEvent(const Queued &queued);
    /// `frozenSerial`: the serial of the press when it froze the keyboard (a passive grab).
    void handleKeyEvent(quint8 keycode, bool isPress, Source source, quint64 serial, quint64 twinSerial,
        std::optional<quint64> frozenSerial, std::optional<quint16> coreState, bool serverRepeat, bool letGo);
    /// Tells the callback that keys went on undecided (a marker of the queue).
    void deliverKeysLetGo(bool resync);
    /// `serverKeys`: the keys the server had down when keeping ended, which ours must match.
    /// `lapsed`: keeping ended by itself, without the keys we were to type first.
    void grabberEndedKeeping(const std::optional<KeySet> &serverKeys, bool lapsed);
    /// Shows an event to the callback; nothing when the callback closed the tap (the frozen key,
    /// if any, is answered then).
    std::optional<KeyEventDecision> callBack(
        const KeyTapEvent &event, std::optional<quint64> frozenSerial, bool isPress);
    /// A grabber event other than `twinSerial`'s grab event came: the raw presses that waited for
    /// theirs went to another client instead (one holding the keyboard, such as an open menu).
    void endWaitsForTwins(quint64 twinSerial);
    /// Answers a frozen key event (unless the watchdog did) together with the keyboard grab the
    /// open window needs: a passed press is replayed to the applications in its place; any other
    /// event is swallowed, and the keyboard stays frozen for the next one while the window is open.
    void settleFrozen(quint64 serial, KeyEventDecision decision, bool isPress);
    /// Claims a frozen event for an answer from the main thread; false when it was answered already.
    bool claimFrozen(quint64 serial);
    bool hasUnansweredFrozen();
    /// Asks for the SYNC keyboard grab of an open window: the grabber takes it and lets the first
    /// event through (the server freezes the keyboard after each one). `frozenSerial`: the frozen
    /// key of a passive grab that the keyboard grab takes over; refused, that key is swallowed and
    /// the passive grab ends.
    void askKeyboard(std::optional<quint64> frozenSerial);
    void keyboardAnswered(
        bool granted, std::optional<quint64> frozenSerial, quint64 changesAtAsk, quint64 releasesAtAsk);
    /// A raw event of this key and modifier state activated one of our passive grabs, so its
    /// grab twin follows: it has not reached an application.
    bool activatesPassiveGrab(quint8 keycode, quint16 xState) const;

    void applyGrabs();
    void grabAnswered(quint8 keycode, quint16 modifiers, bool granted);
    /// Every chord grab asked for has been answered: refused ones are asked for again or reported.
    void finishGrabs();
    void reconcileKeyboardGrab();
    void retryLater();

    void refreshKeymap();
    /// Reads the server's modifier map, after the keymap: which keys hold which modifier, and
    /// which modifier Num Lock is on.
    void readModifierMap();
    /// The keys the server has down now (one round trip); none when it does not answer.
    KeySet readServerKeysDown();
    /// Takes the server's keys down in place of ours. `isDrift`: ours should have matched (no key
    /// event went missing in between); a difference then is logged, once.
    void takeServerKeys(const KeySet &serverKeys, bool isDrift);
    ModifierFlags currentFlags() const;

    // Fixed after open().
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = 0;
    quint8 xiOpcode = 0;
    quint8 xkbEventBase = 0;
    int32_t coreKeyboard = -1;
    xkb_context *xkbContext = nullptr;
    xkb_keymap *keymap = nullptr;
    XLockModifiers lockModifiers;
    KeyTapCallback callback;
    X11KeyboardTapOptions options;

    // Main thread.
    bool isEnabled = false;
    bool isInvalidated = false;
    QStringList interceptedTokens;
    struct Grab
    {
        QString token;
        quint8 keycode;
        quint16 modifiers;
        /// The lock modifiers its variants were taken with.
        XLockModifiers locks;
        /// Every variant was granted.
        bool isGranted;
    };
    std::vector<Grab> grabs;
    QStringList refused;
    bool wantsKeyboard = false;
    /// What the key events said the server has down; the modifiers of a raw event come from it.
    XHeldKeys heldKeys;
    bool reportedKeyDrift = false;
    bool reportedKeyLetGo = false;
    std::deque<Seen> seen;
    QSocketNotifier *notifier = nullptr;
    QTimer *retryTimer = nullptr;
    /// Start of the current retry of refused chord grabs, and of the keyboard grab. Kept apart:
    /// a chord held by another client for good must not restart the keyboard's retry forever.
    std::optional<SteadyTime> chordRetryStartedAt;
    /// How long refused chord grabs are asked for again: longer for a replacement grabber, whose
    /// grabs the server refuses until it has noticed its predecessor's end (a loaded machine
    /// takes its time).
    std::optional<double> chordRetrySeconds;
    std::optional<SteadyTime> keyboardRetryStartedAt;
    bool reportedKeyboardFailure = false;
    bool insideCallback = false;
    bool isHolding = false;
    QTimer *holdTimer = nullptr;
    /// Replies to the main thread's requests still to come; keys wait while there are any.
    int repliesAwaited = 0;
    /// The serial of the newest grabber event taken from the queue.
    quint64 lastTakenSerial = 0;
    /// Bounds the wait for them: a grabber that does not answer is ended and replaced.
    QTimer *replyTimer = nullptr;
    int replyBoundsWaited = 0;
    /// Counts the grabbers: replies of an earlier one mean nothing.
    quint64 grabberGeneration = 0;
    int grabRepliesAwaited = 0;
    bool isApplyingGrabs = false;
    /// The intercepted keys changed while chord grabs were answered: applied once they are.
    bool reapplyGrabs = false;
    bool isAskingKeyboard = false;
    /// Changes of the keyboard grab told to the grabber (an ungrab, a replay, keeping): a grant
    /// asked for before one of them is not taken as held, and the grab is asked for again (the
    /// grabber grants one it holds at once).
    quint64 keyboardChanges = 0;

    // Shared with the reader thread.
    std::mutex mutex;
    std::deque<Queued> queue;
    std::deque<Frozen> frozen;
    std::atomic<bool> holdsKeyboard { false };
    std::atomic<bool> watchdogReleasedKeyboard { false };
    /// The grabber answered a frozen key for us; it does so at once until we speak to it again.
    std::atomic<bool> watchdogAnswered { false };
    /// The grabber's watchdog released the keyboard grab (counted by the reader).
    std::atomic<quint64> keyboardReleases { 0 };
    std::atomic<bool> isGrabberGone { false };
    std::atomic<bool> stopReader { false };
    /// The first serial of the next grabber: each one numbers its events from a range of its own.
    quint64 nextGrabberSerial = 1;
    std::thread reader;
    int mainWakeFd = -1;
    int readerWakeFd = -1;

    // The grabber process: it holds our grabs on its own connection and hands us its events.
    pid_t grabberPid = -1;
    int requestsFd = -1;
    int eventsFd = -1;
    /// Shared with the grabber: the keys its typing may have left down.
    int typingRecordFd = -1;
    grabber::TypingRecord *typingRecord = nullptr;
    bool reportedGrabberLoss = false;
    QByteArray grabberDisplay;
    SteadyTime grabberStartedAt;
    std::atomic<bool> isStartingGrabber { false };
    /// A replacement has been started and has not answered yet: nothing but its first answer may
    /// be read from it, so requests that wait are refused meanwhile and no grab is asked for.
    std::atomic<bool> isAwaitingStart { false };
    /// The requests socket: the replacement's first answer, then replies to the main thread's requests.
    QSocketNotifier *replyNotifier = nullptr;
    QTimer *startTimer = nullptr;
    /// Requests come from the main thread and, for the keys typed ahead of kept ones, from the
    /// thread that types them; the replies come in their order.
    std::mutex requestMutex;
    std::deque<std::shared_ptr<PendingReply>> pendingReplies;
    /// Requests that wait for room, in order.
    std::deque<Unsent> unsent;
    /// Requests sent to this grabber, and how many of them it is known to have read.
    std::uint64_t sentRequests = 0;
    std::uint64_t readRequests = 0;
    /// Replies to the main thread's requests that another thread read on its way to its own.
    std::deque<std::shared_ptr<PendingReply>> arrivedReplies;
    TapKeepingState keepingState { std::chrono::milliseconds(grabber::kMaxKeepMilliseconds) };
    std::unique_ptr<X11OwnKeyEvents::KeyKeeper> keeper;
    /// Grabbers in a row that ended right after their start.
    int quickGrabberEnds = 0;
    QTimer *restartTimer = nullptr;
    std::atomic<pid_t> runningGrabberPid { -1 };
    /// Set by the reader when it ended a grabber that did not answer its probe.
    std::atomic<bool> grabberStalled { false };
    // Reader thread only: the probe of the grabber's event loop in flight.
    quint64 probeSerial = 0;
    std::optional<SteadyTime> probeDeadline;
    SteadyTime probeSentAt;
};

/// Keeps the keys typed after a sequence's last step for what this process types (X11OwnKeyEvents).
std::unique_ptr<X11OwnKeyEvents::KeyKeeper> makeTapKeyKeeper(X11KeyboardTapSession::Private *d);

} // namespace pellix
