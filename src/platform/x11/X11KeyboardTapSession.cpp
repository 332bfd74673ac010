#include "platform/x11/X11KeyboardTapSession.h"
#include "platform/x11/X11OwnKeyEvents.h"

#include "core/KeyTrace.h"
#include "core/Log.h"
#include "platform/x11/KeyboardGrabberProtocol.h"
#include "platform/x11/XKeycodeTable.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include "platform/x11/XcbXkb.h"
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <csignal>

#include <atomic>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

extern char **environ;

namespace pellix {

namespace {

const QString kLogCategory = u"KeyboardMonitor"_s;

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

/// Lock and Num Lock change no token, so every grab is taken with each combination of them.
constexpr quint16 kIgnoredModifierVariants[] = { 0, XKeycodeTable::kXLockMask, XKeycodeTable::kXMod2Mask,
    XKeycodeTable::kXLockMask | XKeycodeTable::kXMod2Mask };

constexpr quint16 kCapsLockVirtualKeyCode = 57;

/// Requests on their way to the grabber at most (sent, and not known to be read): its socket takes
/// a few hundred small packets, and so does ours for its replies, while a regrab of many chords
/// sends four requests per chord in one go. Only replies show how far it read.
constexpr std::uint64_t kMaxRequestsInFlight = 64;
/// Requests that wait for room at most: a grabber that reads none of them is taken for stopped.
constexpr std::size_t kMaxUnsentRequests = 4096;

/// How long a replacement grabber asks again for chord grabs the server refuses.
constexpr double kReplacementGrabRetrySeconds = 3.0;

bool isModifierKey(quint16 virtualKeyCode)
{
    return KeyTokenCodec::modifierForKeyCode(virtualKeyCode).has_value() || virtualKeyCode == kCapsLockVirtualKeyCode;
}

/// Core modifiers that no token names and that do change the key: Mod5 is AltGr (ISO_Level3_Shift)
/// and Mod3 a layout's extra level. A key pressed with them types a different character.
constexpr quint16 kXMod3Mask = 1u << 5;
constexpr quint16 kXMod5Mask = 1u << 7;
constexpr quint16 kForeignModifiers = kXMod3Mask | kXMod5Mask;

} // namespace

class X11KeyboardTapSession::Private : public std::enable_shared_from_this<Private>
{
public:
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
    bool request(const grabber::GrabberRequest &message);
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

    void startReader();
    void stopReaderThread();
    void readerLoop();
    void wakeReader();
    /// Reader thread: a key press seen on our own connection; the grabber must show it is running.
    void probeGrabber(SteadyTime now);

    void processQueued();
    /// Asks the grabber to wait for the frozen events we hold rather than replay them.
    void holdFrozen();
    void endHolding();

    /// Keys typed after a sequence's last step are kept by the grabber until the keys we type for
    /// the sequence's action went ahead of them. Asked: the key being decided begins it.
    enum class Keeping { No, Asked, Yes };
    Keeping currentKeeping();
    void setKeeping(Keeping value);
    /// Main thread: the grabber keeps the keys typed from now on, and the frozen ones we hold.
    void beginKeeping();
    void endKeeping();
    /// Any thread: waits a moment while keeping was asked for and has not begun.
    bool waitUntilKeeping();
    bool typeAheadOfKeptKeys(const std::vector<X11OwnKeyEvents::TypedKey> &keys);
    void wakeMain();
    void processEvent(const Queued &queued);
    /// `frozenSerial`: the serial of the press when it froze the keyboard (a passive grab).
    void handleKeyEvent(quint8 keycode, bool isPress, Source source, quint64 serial, quint64 twinSerial,
        std::optional<quint64> frozenSerial, std::optional<quint16> coreState, bool serverRepeat, bool letGo);
    /// Tells the callback that keys went on undecided (a marker of the queue).
    void deliverKeysLetGo(bool resync);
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
    void keyboardAnswered(bool granted, std::optional<quint64> frozenSerial, quint64 changesAtAsk, quint64 releasesAtAsk);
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
    ModifierFlags currentFlags() const;

    // Fixed after open().
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = 0;
    quint8 xiOpcode = 0;
    quint8 xkbEventBase = 0;
    int32_t coreKeyboard = -1;
    xkb_context *xkbContext = nullptr;
    xkb_keymap *keymap = nullptr;
    xkb_state *state = nullptr;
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
        /// Every variant was granted.
        bool isGranted;
    };
    std::vector<Grab> grabs;
    QStringList refused;
    bool wantsKeyboard = false;
    std::bitset<256> keysDown;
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
    /// Bounds the wait for them: a grabber that does not answer is ended and replaced.
    QTimer *replyTimer = nullptr;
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
    std::mutex keepingMutex;
    std::condition_variable keepingChanged;
    Keeping keeping = Keeping::No;
    SteadyTime keepingSince;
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
};

namespace {

/// The grabber program: <prefix>/libexec/pellix beside <prefix>/bin (the installed layout), next to
/// the running executable (the build tree), else where the build put it (test programs live in
/// another folder).
QString grabberProgram()
{
    const QString folder = QFileInfo(u"/proc/self/exe"_s).canonicalPath();
    const QStringList candidates { folder + u"/../libexec/pellix/pellix-keyboard-grabber"_s,
        folder + u"/pellix-keyboard-grabber"_s };
    for (const QString &candidate : candidates) {
        if (QFileInfo(candidate).isExecutable())
            return QDir::cleanPath(candidate);
    }
    return QString::fromUtf8(PELLIX_KEYBOARD_GRABBER_BUILD_PATH);
}

/// A descriptor that is not 3 or 4, where the grabber expects its sockets (a dup2 onto itself
/// would keep close-on-exec).
int awayFromGrabberFds(int fd)
{
    if (fd != grabber::kRequestsFd && fd != grabber::kEventsFd)
        return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    return moved;
}

} // namespace

namespace {

grabber::GrabberRequest requestMessage(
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

} // namespace

bool X11KeyboardTapSession::Private::startGrabber(const QByteArray &displayName, QString *reason, bool waitsForStart)
{
    int requests[2];
    int events[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, requests) != 0) {
        *reason = u"cannot create the keyboard grabber's sockets"_s;
        return false;
    }
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, events) != 0) {
        close(requests[0]);
        close(requests[1]);
        *reason = u"cannot create the keyboard grabber's sockets"_s;
        return false;
    }
    requests[1] = awayFromGrabberFds(requests[1]);
    events[1] = awayFromGrabberFds(events[1]);
    {
        std::lock_guard lock(requestMutex);
        requestsFd = requests[0];
    }
    eventsFd = events[0];

    const QByteArray program = QFile::encodeName(grabberProgram());
    QByteArray display = displayName;
    QByteArray watchdogMs = QByteArray::number(qMax(1, qRound(options.watchdogSeconds * 1000)));
    // A replacement's events must not match what the tap remembers of its predecessor's.
    QByteArray firstSerial = QByteArray::number(nextGrabberSerial);
    nextGrabberSerial += quint64(1) << 40;
    char *argv[] = { const_cast<char *>(program.constData()), display.data(), watchdogMs.data(),
        firstSerial.data(), nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, requests[1], grabber::kRequestsFd);
    posix_spawn_file_actions_adddup2(&actions, events[1], grabber::kEventsFd);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A process group of its own: Ctrl+Z in the terminal that runs us must not stop it with us.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int spawned = posix_spawn(&grabberPid, program.constData(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(requests[1]);
    close(events[1]);
    if (spawned != 0) {
        grabberPid = -1;
        {
            std::lock_guard lock(requestMutex);
            close(requestsFd);
            requestsFd = -1;
        }
        close(eventsFd);
        eventsFd = -1;
        *reason = u"cannot start the keyboard grabber "_s + QString::fromLocal8Bit(program) + u": "_s
            + QString::fromLocal8Bit(strerror(spawned));
        return false;
    }
    runningGrabberPid.store(grabberPid);
    grabberStartedAt = std::chrono::steady_clock::now();
    isGrabberGone.store(false);
    grabberStalled.store(false);
    {
        std::weak_ptr<Private> weak = shared_from_this();
        replyNotifier = new QSocketNotifier(requestsFd, QSocketNotifier::Read);
        QObject::connect(replyNotifier, &QSocketNotifier::activated, replyNotifier, [weak] {
            if (auto self = weak.lock())
                self->repliesArrived();
        });
    }
    if (!waitsForStart) {
        // Its first answer comes once it has connected, which a loaded machine delays by seconds;
        // the main thread is told by a notifier instead of waiting for it.
        grabber::GrabberRequest ping = requestMessage(grabber::RequestKind::Ping, 0, 0, 0, grabber::Answer::Continue);
        {
            std::lock_guard lock(requestMutex);
            if (::send(requestsFd, &ping, sizeof ping, MSG_NOSIGNAL | MSG_DONTWAIT) != ssize_t(sizeof ping)) {
                *reason = u"the keyboard grabber "_s + QString::fromLocal8Bit(program) + u" did not start"_s;
                return false;
            }
        }
        isAwaitingStart.store(true);
        std::weak_ptr<Private> weak = shared_from_this();
        startTimer = new QTimer;
        startTimer->setSingleShot(true);
        QObject::connect(startTimer, &QTimer::timeout, startTimer, [weak] {
            if (auto self = weak.lock()) {
                // Stopped or hung in its start: ended, and replaced on the next turn.
                self->stopWaitingForStart();
                self->killStalledGrabber();
            }
        });
        startTimer->start(std::chrono::milliseconds(15000));
        return true;
    }
    // Its first answer waits for its start-up (its X connection), which a loaded machine delays.
    isStartingGrabber = true;
    const bool answered = request(grabber::RequestKind::Ping);
    isStartingGrabber = false;
    if (!answered) {
        *reason = u"the keyboard grabber "_s + QString::fromLocal8Bit(program) + u" did not start"_s;
        return false;
    }
    updateReplyNotifier();
    return true;
}

void X11KeyboardTapSession::Private::stopWaitingForStart()
{
    isAwaitingStart.store(false);
    if (startTimer) {
        startTimer->stop();
        startTimer->deleteLater();
        startTimer = nullptr;
    }
}

void X11KeyboardTapSession::Private::grabberStarted()
{
    if (!isAwaitingStart.load())
        return;
    grabber::GrabberReply reply;
    ssize_t received = -1;
    {
        std::lock_guard lock(requestMutex);
        if (requestsFd >= 0)
            received = recv(requestsFd, &reply, sizeof reply, MSG_DONTWAIT);
    }
    if (received < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    stopWaitingForStart();
    if (received != ssize_t(sizeof reply)) {
        // It ended before it had connected.
        isGrabberGone.store(true);
        wakeMain();
        return;
    }
    if (isEnabled && !isInvalidated) {
        tell(grabber::RequestKind::SelectRawEvents);
        chordRetryStartedAt.reset();
        chordRetrySeconds = std::max(options.grabRetrySeconds, kReplacementGrabRetrySeconds);
        applyGrabs();
        reconcileKeyboardGrab();
    }
    updateReplyNotifier();
    wakeMain();
}

bool X11KeyboardTapSession::Private::request(
    grabber::RequestKind kind, quint8 keycode, quint16 modifiers, quint64 serial, grabber::Answer answer)
{
    if (requestsFd < 0)
        return false;
    return request(requestMessage(kind, keycode, modifiers, serial, answer));
}

bool X11KeyboardTapSession::Private::request(const grabber::GrabberRequest &message)
{
    std::unique_lock lock(requestMutex);
    if (requestsFd < 0 || isGrabberGone.load() || isAwaitingStart.load())
        return false;
    const auto waiter = std::make_shared<PendingReply>();
    if (!sendLocked(message, waiter))
        return false;
    // Polled on a descriptor of its own: the main thread may close the socket meanwhile.
    const int fd = fcntl(requestsFd, F_DUPFD_CLOEXEC, 0);
    // A stopped grabber would keep us waiting for good, and the keyboard it froze with us. The bound
    // is generous (a loaded machine, a server round trip): the reader ends a stopped grabber much
    // sooner, on the key press that meets it, which ends this wait too.
    const QDeadlineTimer deadline(isStartingGrabber ? std::chrono::milliseconds(15000)
                                                    : std::chrono::milliseconds(qMax(1, qRound(options.watchdogSeconds * 10000))));
    for (;;) {
        readRepliesLocked(waiter);
        if (waiter->isDone || deadline.hasExpired())
            break;
        lock.unlock();
        pollfd ready { fd, POLLIN, 0 };
        // In short turns: another waiter may read this reply on its way to its own.
        poll(&ready, 1, static_cast<int>(std::min<qint64>(deadline.remainingTime(), 10)));
        lock.lock();
    }
    const bool done = waiter->isDone;
    const bool ok = waiter->ok;
    lock.unlock();
    if (fd >= 0)
        close(fd);
    if (!done) {
        killStalledGrabber();
        return false;
    }
    // The main thread takes the replies read here for it, and reads on behind this one.
    wakeMain();
    return ok;
}

bool X11KeyboardTapSession::Private::sendLocked(
    const grabber::GrabberRequest &message, const std::shared_ptr<PendingReply> &reply)
{
    if (requestsFd < 0 || isGrabberGone.load())
        return false;
    if (unsent.size() >= kMaxUnsentRequests) {
        isGrabberGone.store(true);
        dropRepliesLocked();
        wakeMain();
        return false;
    }
    unsent.push_back({ message, reply });
    if (!reply)
        unsent.back().message.wantsReply = 0;
    return flushLocked();
}

bool X11KeyboardTapSession::Private::flushLocked()
{
    while (!unsent.empty() && requestsFd >= 0) {
        const std::uint64_t inFlight = sentRequests - readRequests;
        if (inFlight >= kMaxRequestsInFlight && !pendingReplies.empty())
            return true; // sent once replies show that the grabber read what came before
        if (!unsent.front().reply && pendingReplies.empty() && inFlight + 1 >= kMaxRequestsInFlight / 2) {
            // Many requests without a reply: a ping's reply tells when the grabber has read them.
            auto probe = std::make_shared<PendingReply>();
            probe->onReply = [](bool) { };
            probe->keysWait = false;
            unsent.push_front({ requestMessage(grabber::RequestKind::Ping, 0, 0, 0, grabber::Answer::Continue), probe });
        }
        const Unsent &front = unsent.front();
        // A socket without room means a grabber that reads nothing: it is replaced like one that is gone.
        if (::send(requestsFd, &front.message, sizeof front.message, MSG_NOSIGNAL | MSG_DONTWAIT)
            != ssize_t(sizeof front.message)) {
            isGrabberGone.store(true);
            dropRepliesLocked();
            wakeMain();
            return false;
        }
        ++sentRequests;
        if (front.reply) {
            front.reply->sequence = sentRequests;
            pendingReplies.push_back(front.reply);
        }
        unsent.pop_front();
    }
    return requestsFd >= 0;
}

bool X11KeyboardTapSession::Private::readRepliesLocked(const std::shared_ptr<PendingReply> &waiter)
{
    bool readForMain = false;
    while (!pendingReplies.empty() && requestsFd >= 0 && !(waiter && waiter->isDone)) {
        const std::shared_ptr<PendingReply> front = pendingReplies.front();
        if (!waiter && !front->onReply)
            break;
        grabber::GrabberReply reply;
        const ssize_t received = recv(requestsFd, &reply, sizeof reply, MSG_DONTWAIT);
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            break;
        if (received != ssize_t(sizeof reply)) {
            isGrabberGone.store(true);
            dropRepliesLocked();
            wakeMain();
            break;
        }
        pendingReplies.pop_front();
        readRequests = front->sequence;
        front->isDone = true;
        front->ok = reply.ok != 0;
        if (front->onReply) {
            arrivedReplies.push_back(front);
            readForMain = true;
        }
        if (!flushLocked())
            break;
    }
    return readForMain;
}

void X11KeyboardTapSession::Private::dropRepliesLocked()
{
    // A thread that waits for its reply learns of the end from isDone without ok.
    for (const std::shared_ptr<PendingReply> &pending : pendingReplies)
        pending->isDone = true;
    for (const Unsent &waiting : unsent)
        if (waiting.reply)
            waiting.reply->isDone = true;
    pendingReplies.clear();
    unsent.clear();
    arrivedReplies.clear();
    readRequests = sentRequests;
}

void X11KeyboardTapSession::Private::ask(const grabber::GrabberRequest &message, std::function<void(bool)> onReply)
{
    bool sent = false;
    {
        std::lock_guard lock(requestMutex);
        if (!isAwaitingStart.load()) {
            auto pending = std::make_shared<PendingReply>();
            pending->onReply = std::move(onReply);
            sent = sendLocked(message, pending);
            if (!sent)
                onReply = std::move(pending->onReply);
        }
    }
    if (!sent) {
        if (onReply)
            onReply(false);
        return;
    }
    updateReplyNotifier();
    if (repliesAwaited++ > 0)
        return;
    if (!replyTimer) {
        replyTimer = new QTimer;
        replyTimer->setSingleShot(true);
        std::weak_ptr<Private> weak = shared_from_this();
        QObject::connect(replyTimer, &QTimer::timeout, replyTimer, [weak] {
            auto self = weak.lock();
            if (!self)
                return;
            // Replies that came in while the main thread was busy count: only a grabber that
            // answered nothing for the whole time is taken for stopped or hung.
            self->processQueued();
            if (self->repliesAwaited > 0 && self->replyTimer && !self->replyTimer->isActive())
                self->killStalledGrabber(); // replaced on the next turn; the keys go on with it
        });
    }
    replyTimer->start(std::chrono::milliseconds(qMax(1, qRound(options.watchdogSeconds * 10000))));
}

void X11KeyboardTapSession::Private::updateReplyNotifier()
{
    if (!replyNotifier || isAwaitingStart.load())
        return; // while it starts, the notifier waits for its first answer
    bool mainReplyNext = false;
    {
        std::lock_guard lock(requestMutex);
        mainReplyNext = !pendingReplies.empty() && pendingReplies.front()->onReply;
    }
    // Only then: a socket that ended stays readable for good, and a reply another thread waits
    // for is that thread's to read (it wakes us when it has).
    replyNotifier->setEnabled(mainReplyNext);
}

void X11KeyboardTapSession::Private::takeReplies()
{
    std::deque<std::shared_ptr<PendingReply>> arrived;
    {
        std::lock_guard lock(requestMutex);
        readRepliesLocked(nullptr);
        arrived.swap(arrivedReplies);
    }
    updateReplyNotifier();
    const quint64 generation = grabberGeneration;
    for (const std::shared_ptr<PendingReply> &reply : arrived) {
        if (generation != grabberGeneration || isInvalidated)
            return; // its grabber was replaced: the replacement is asked anew
        if (reply->keysWait)
            --repliesAwaited;
        reply->onReply(reply->ok);
    }
    if (!replyTimer || generation != grabberGeneration)
        return;
    if (repliesAwaited == 0)
        replyTimer->stop();
    else if (!arrived.empty())
        replyTimer->start();
}

void X11KeyboardTapSession::Private::repliesArrived()
{
    if (isAwaitingStart.load()) {
        grabberStarted();
        return;
    }
    // The keys that waited for these replies are decided now.
    processQueued();
}

void X11KeyboardTapSession::Private::tell(
    grabber::RequestKind kind, quint8 keycode, quint16 modifiers, quint64 serial, grabber::Answer answer)
{
    tell(requestMessage(kind, keycode, modifiers, serial, answer));
}

void X11KeyboardTapSession::Private::tell(grabber::GrabberRequest message)
{
    {
        std::lock_guard lock(requestMutex);
        sendLocked(message, nullptr);
    }
    // It may have come with a ping whose reply says how far the grabber read.
    updateReplyNotifier();
}

void X11KeyboardTapSession::Private::killStalledGrabber()
{
    // Ending it makes the server drop its grabs, which thaws a keyboard it froze.
    const pid_t pid = runningGrabberPid.load();
    if (pid > 0)
        ::kill(pid, SIGKILL);
    grabberStalled.store(true);
    isGrabberGone.store(true);
    wakeMain();
}

void X11KeyboardTapSession::Private::answer(quint64 serial, grabber::Answer answer)
{
    if (answer != grabber::Answer::Continue)
        ++keyboardChanges;
    tell(grabber::RequestKind::Answer, 0, 0, serial, answer);
}

bool X11KeyboardTapSession::Private::open(const QByteArray &displayName, QString *reason)
{
    grabberDisplay = displayName;
    connection = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), nullptr);
    if (!connection || xcb_connection_has_error(connection)) {
        *reason = u"cannot connect to the X display"_s;
        return false;
    }
    const xcb_setup_t *setup = xcb_get_setup(connection);
    root = xcb_setup_roots_iterator(setup).data->root;

    const xcb_query_extension_reply_t *xinput = xcb_get_extension_data(connection, &xcb_input_id);
    if (!xinput || !xinput->present) {
        *reason = u"the XInputExtension is missing"_s;
        return false;
    }
    xiOpcode = xinput->major_opcode;
    auto version
        = owned(xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 2), nullptr));
    if (!version || version->major_version < 2 || (version->major_version == 2 && version->minor_version < 1)) {
        *reason = u"XInput 2.1 or later is required"_s;
        return false;
    }

    quint8 xkbErrorBase = 0;
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &xkbEventBase, &xkbErrorBase)) {
        *reason = u"the XKEYBOARD extension is missing"_s;
        return false;
    }
    coreKeyboard = xkb_x11_get_core_keyboard_device_id(connection);
    xkbContext = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (coreKeyboard < 0 || !xkbContext) {
        *reason = u"the core keyboard cannot be read"_s;
        return false;
    }
    refreshKeymap();
    if (!keymap || !state) {
        *reason = u"the keymap cannot be read"_s;
        return false;
    }

    const uint16_t xkbEvents = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
    xcb_xkb_select_events(connection, XCB_XKB_ID_USE_CORE_KBD, xkbEvents, 0, xkbEvents, 0xff, 0xff, nullptr);

    mainWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    readerWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (mainWakeFd < 0 || readerWakeFd < 0) {
        *reason = u"cannot create the wake-up descriptors"_s;
        return false;
    }
    xcb_flush(connection);
    return startGrabber(displayName, reason);
}

void X11KeyboardTapSession::Private::refreshKeymap()
{
    xkb_keymap *newKeymap
        = xkb_x11_keymap_new_from_device(xkbContext, connection, coreKeyboard, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!newKeymap)
        return;
    xkb_state *newState = xkb_x11_state_new_from_device(newKeymap, connection, coreKeyboard);
    if (!newState) {
        xkb_keymap_unref(newKeymap);
        return;
    }
    if (state)
        xkb_state_unref(state);
    if (keymap)
        xkb_keymap_unref(keymap);
    keymap = newKeymap;
    state = newState;
}

ModifierFlags X11KeyboardTapSession::Private::currentFlags() const
{
    // With a keymap read from the server the eight core modifiers are the first eight xkb modifiers.
    const xkb_mod_mask_t mods = xkb_state_serialize_mods(state, XKB_STATE_MODS_EFFECTIVE);
    return XKeycodeTable::modifierFlags(static_cast<quint16>(mods & 0xff));
}

void X11KeyboardTapSession::Private::startReader()
{
    if (!notifier) {
        notifier = new QSocketNotifier(mainWakeFd, QSocketNotifier::Read);
        std::weak_ptr<Private> weak = shared_from_this();
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [weak] {
            if (auto self = weak.lock())
                self->processQueued();
        });
    }
    stopReader.store(false);
    probeSerial = 0;
    probeDeadline.reset();
    reader = std::thread([this] { readerLoop(); });
}

void X11KeyboardTapSession::Private::stopReaderThread()
{
    if (!reader.joinable())
        return;
    stopReader.store(true);
    wakeReader();
    reader.join();
}

void X11KeyboardTapSession::Private::wakeReader()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(readerWakeFd, &one, sizeof one);
}

void X11KeyboardTapSession::Private::probeGrabber(SteadyTime now)
{
    if (probeDeadline)
        return; // one probe at a time; its answer covers this key too
    if (isAwaitingStart.load())
        return; // a replacement still connecting reads no probe yet; its start has a bound of its own
    grabber::LivenessProbe probe;
    probe.serial = ++probeSerial;
    // Never waits; a grabber that reads nothing does not answer either.
    [[maybe_unused]] const ssize_t sent = ::send(eventsFd, &probe, sizeof probe, MSG_NOSIGNAL | MSG_DONTWAIT);
    probeDeadline = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(options.watchdogSeconds));
}

// The reader moves the grabber's events (and our own connection's keymap events) to the main
// thread's queue. It never waits for the main thread; the grabber answers for a main thread that is
// busy, stopped or hung. It watches the grabber in turn: every key press also reaches our own
// connection, and the grabber must answer a probe sent then, or it is ended. Nothing is watched
// while no key is pressed, so an idle tap never wakes up.
void X11KeyboardTapSession::Private::readerLoop()
{
    const int fd = xcb_get_file_descriptor(connection);
    // Room for the largest message, left uninitialized: only the pages messages are read into
    // become resident, not the whole buffer for as long as the tap runs.
    constexpr std::size_t kBufferSize = 65536;
    const auto buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
    bool eventsOpen = true;
    while (!stopReader.load()) {
        int timeout = -1;
        if (probeDeadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *probeDeadline - std::chrono::steady_clock::now());
            timeout = std::max(0, static_cast<int>(left.count()) + 1);
        }
        pollfd fds[3] = { { fd, POLLIN, 0 }, { readerWakeFd, POLLIN, 0 }, { eventsOpen ? eventsFd : -1, POLLIN, 0 } };
        poll(fds, 3, timeout);
        if (fds[1].revents & POLLIN) {
            uint64_t value = 0;
            [[maybe_unused]] const ssize_t readBytes = read(readerWakeFd, &value, sizeof value);
        }
        if (stopReader.load())
            break;
        if (xcb_connection_has_error(connection)) {
            wakeMain();
            break;
        }

        bool any = false;
        const auto now = std::chrono::steady_clock::now();
        while (xcb_generic_event_t *raw = xcb_poll_for_event(connection)) {
            EventPtr event(raw);
            const quint8 type = event->response_type & 0x7f;
            if (type == XCB_GE_GENERIC) {
                // Our own raw key presses only watch the grabber.
                const auto *ge = reinterpret_cast<const xcb_ge_generic_event_t *>(event.get());
                if (ge->extension == xiOpcode && ge->event_type == XCB_INPUT_RAW_KEY_PRESS && eventsOpen)
                    probeGrabber(now);
                continue;
            }
            std::lock_guard lock(mutex);
            queue.push_back({ std::move(event), now });
            any = true;
        }
        while (eventsOpen && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = recv(eventsFd, buffer.get(), kBufferSize, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                break;
            if (n < ssize_t(sizeof(grabber::GrabberEventHeader))) {
                // The grabber is gone; the server released its grabs with it.
                eventsOpen = false;
                probeDeadline.reset();
                isGrabberGone.store(true);
                any = true;
                break;
            }
            grabber::GrabberEventHeader header;
            std::memcpy(&header, buffer.get(), sizeof header);
            if (header.kind == grabber::EventKind::Alive) {
                if (header.serial == probeSerial)
                    probeDeadline.reset();
                continue;
            }
            std::lock_guard lock(mutex);
            if (header.kind == grabber::EventKind::WatchdogAnswered || header.kind == grabber::EventKind::Resync) {
                for (Frozen &f : frozen) {
                    // A Resync does not say which: every frozen event it dropped was replayed.
                    if (f.serial == header.serial || header.kind == grabber::EventKind::Resync) {
                        if (!f.answered)
                            f.answeredByWatchdog = true;
                        f.answered = true;
                    }
                }
                if (header.releasedKeyboard) {
                    keyboardReleases.fetch_add(1);
                    if (holdsKeyboard.exchange(false))
                        watchdogReleasedKeyboard.store(true);
                }
                watchdogAnswered.store(true);
                Queued marker;
                marker.receivedAt = now;
                marker.resync = header.kind == grabber::EventKind::Resync;
                queue.push_back(std::move(marker));
                any = true;
                continue;
            }
            const std::size_t size = std::size_t(n) - sizeof header;
            if (size < sizeof(xcb_generic_event_t))
                continue;
            EventPtr event(static_cast<xcb_generic_event_t *>(std::malloc(size)));
            std::memcpy(event.get(), buffer.get() + sizeof header, size);
            const quint8 type = event->response_type & 0x7f;
            // Core key events come only from our grabs, all SYNC: each one froze the keyboard.
            if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
                if (type == XCB_KEY_PRESS)
                    keytrace::mark("tap.reader");
                Frozen f;
                f.serial = header.serial;
                f.twinSerial = header.twinSerial;
                f.receivedAt = now;
                // Let go already: the grabber replayed it itself, and its raw twin is not decided.
                f.answered = header.letGo != 0;
                f.answeredByWatchdog = header.letGo != 0;
                frozen.push_back(f);
                while (frozen.size() > 32)
                    frozen.pop_front();
            }
            Queued queued;
            queued.event = std::move(event);
            queued.receivedAt = now;
            queued.serial = header.serial;
            queued.twinSerial = header.twinSerial;
            queued.letGo = header.letGo != 0;
            queue.push_back(std::move(queued));
            any = true;
        }
        if (probeDeadline && std::chrono::steady_clock::now() >= *probeDeadline) {
            // A key was pressed and the grabber's loop did not answer: it is stopped or hung, and
            // may hold the keyboard frozen.
            probeDeadline.reset();
            eventsOpen = false;
            killStalledGrabber();
            any = true;
        }
        if (any)
            wakeMain();
    }
}

void X11KeyboardTapSession::Private::processQueued()
{
    uint64_t value = 0;
    [[maybe_unused]] const ssize_t readBytes = read(mainWakeFd, &value, sizeof value);
    const std::shared_ptr<Private> self = shared_from_this();
    if (isInvalidated)
        return;
    if (xcb_connection_has_error(connection)) {
        // Nothing can be grabbed or observed any more; the keyboard is free, since a server that
        // dropped us dropped our grabs with us.
        if (isEnabled)
            logMessage(LogLevel::Error, kLogCategory, u"The X connection of the keyboard tap was lost"_s);
        isEnabled = false;
        // The grabber ends with its own connection; its socket, ended, would wake us for good.
        if (replyNotifier)
            replyNotifier->setEnabled(false);
        return;
    }
    if (isGrabberGone.load() && !reportedGrabberLoss)
        replaceGrabber();
    takeReplies();
    if (isInvalidated)
        return;
    if (watchdogReleasedKeyboard.exchange(false)) {
        logMessage(
            LogLevel::Error, kLogCategory, u"The main thread did not answer in time; the keyboard grab was released"_s);
    }
    // Held events stay queued, in order, until holding ends (an event may start holding); so do
    // events behind a request whose reply is still to come: what they mean depends on it.
    while (!isHolding) {
        if (repliesAwaited > 0) {
            // Decided once the replies are in, and what follows the queue's end with them.
            if (watchdogAnswered.exchange(false))
                tell(grabber::RequestKind::Ping);
            return;
        }
        Queued queued;
        {
            std::lock_guard lock(mutex);
            if (queue.empty())
                break;
            queued = std::move(queue.front());
            queue.pop_front();
        }
        if (queued.event)
            processEvent(queued);
        else
            deliverKeysLetGo(queued.resync);
        if (isInvalidated)
            return;
    }
    // The grabber answers every grabbed key itself while we are silent; we are back.
    if (watchdogAnswered.exchange(false))
        tell(grabber::RequestKind::Ping);
    if (isHolding)
        holdFrozen();
    // Asked for by a key without a frozen event of its own (nothing else would begin it).
    if (currentKeeping() == Keeping::Asked && !hasUnansweredFrozen())
        beginKeeping();
    reconcileKeyboardGrab();
}

void X11KeyboardTapSession::Private::deliverKeysLetGo(bool resync)
{
    if (resync) {
        // Key events were dropped while we were stopped: read the modifiers and the keys down anew.
        refreshKeymap();
        keysDown.reset();
        if (auto keymapReply
            = owned(xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr))) {
            for (int keycode = 8; keycode < 256; ++keycode)
                if (keymapReply->keys[keycode / 8] & (1u << (keycode % 8)))
                    keysDown.set(static_cast<std::size_t>(keycode));
        }
    }
    // Also when interception has just been given up: what the keys had opened is over either way.
    if (!callback)
        return;
    KeyTapEvent event;
    event.type = KeyTapEvent::Type::KeysLetGo;
    const KeyTapCallback call = callback;
    insideCallback = true;
    call(event);
    insideCallback = false;
    if (isInvalidated)
        shutDown();
}

void X11KeyboardTapSession::Private::endGrabber()
{
    stopWaitingForStart();
    if (replyNotifier) {
        replyNotifier->setEnabled(false);
        replyNotifier->deleteLater();
        replyNotifier = nullptr;
    }
    // What waited for its replies is asked of the next grabber anew.
    ++grabberGeneration;
    repliesAwaited = 0;
    grabRepliesAwaited = 0;
    reapplyGrabs = false;
    isAskingKeyboard = false;
    if (replyTimer)
        replyTimer->stop();
    // Closing its requests socket ends the grabber: it answers a key still frozen, so closing never
    // leaves the keyboard stuck, and its grabs end with its connection.
    {
        std::lock_guard lock(requestMutex);
        dropRepliesLocked();
        if (requestsFd >= 0)
            close(requestsFd);
        requestsFd = -1;
    }
    if (grabberPid > 0) {
        int status = 0;
        const QDeadlineTimer deadline(2000);
        while (waitpid(grabberPid, &status, WNOHANG) == 0) {
            if (deadline.hasExpired() || grabberStalled.load()) {
                ::kill(grabberPid, SIGKILL); // stopped by someone else: it must not outlive us
                waitpid(grabberPid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // polling a child's exit
        }
        grabberPid = -1;
    }
    runningGrabberPid.store(-1);
    if (eventsFd >= 0)
        close(eventsFd);
    eventsFd = -1;
}

void X11KeyboardTapSession::Private::replaceGrabber()
{
    const bool stalled = grabberStalled.load();
    const bool endedRightAfterStart
        = std::chrono::steady_clock::now() - grabberStartedAt < std::chrono::milliseconds(250);
    stopReaderThread();
    endGrabber();
    {
        // What the old grabber still had on its way went to the applications when it ended.
        std::lock_guard lock(mutex);
        for (Queued &queued : queue)
            if (queued.serial != 0)
                queued.letGo = true;
        frozen.clear();
        Queued marker;
        marker.receivedAt = std::chrono::steady_clock::now();
        queue.push_back(std::move(marker));
    }
    holdsKeyboard.store(false);
    watchdogAnswered.store(false);
    // Keys it kept ended with it.
    setKeeping(Keeping::No);
    // The server dropped its grabs with its connection.
    grabs.clear();
    quickGrabberEnds = endedRightAfterStart ? quickGrabberEnds + 1 : 0;
    if (quickGrabberEnds >= 3) {
        reportedGrabberLoss = true;
        isEnabled = false;
        logMessage(LogLevel::Error, kLogCategory,
            u"The keyboard grabber keeps ending right after its start; keys are no longer intercepted"_s);
        wakeMain();
        return;
    }
    logMessage(LogLevel::Error, kLogCategory,
        stalled ? u"The keyboard grabber did not answer in time; it was ended and is started again"_s
                : u"The keyboard grabber stopped; it is started again"_s);
    QString reason;
    if (!startGrabber(grabberDisplay, &reason, false)) {
        logMessage(LogLevel::Error, kLogCategory, u"The keyboard grabber could not be started again: "_s + reason);
        endGrabber();
        isGrabberGone.store(true);
        grabberStartedAt = std::chrono::steady_clock::now();
        // Tried again shortly, counted as an end right after a start.
        if (!restartTimer) {
            restartTimer = new QTimer;
            restartTimer->setSingleShot(true);
            std::weak_ptr<Private> weak = shared_from_this();
            QObject::connect(restartTimer, &QTimer::timeout, restartTimer, [weak] {
                if (auto self = weak.lock())
                    self->wakeMain();
            });
        }
        restartTimer->start(200);
        return;
    }
    // Its grabs are asked for once it answers (grabberStarted()).
    startReader();
    wakeMain();
}

X11KeyboardTapSession::Private::Keeping X11KeyboardTapSession::Private::currentKeeping()
{
    std::lock_guard lock(keepingMutex);
    // The grabber ends keeping by itself after a while: keys it sends from then on are decided.
    if (keeping == Keeping::Yes
        && std::chrono::steady_clock::now() - keepingSince > std::chrono::milliseconds(grabber::kMaxKeepMilliseconds))
        keeping = Keeping::No;
    return keeping;
}

void X11KeyboardTapSession::Private::setKeeping(Keeping value)
{
    {
        std::lock_guard lock(keepingMutex);
        keeping = value;
        keepingSince = std::chrono::steady_clock::now();
    }
    keepingChanged.notify_all();
}

void X11KeyboardTapSession::Private::beginKeeping()
{
    {
        // The grabber keeps the frozen keys we have not answered too, as the first kept ones: they
        // are not decided here.
        std::lock_guard lock(mutex);
        for (Frozen &f : frozen) {
            if (!f.answered) {
                f.answered = true;
                f.answeredByWatchdog = true;
            }
        }
    }
    // Nothing waits for its reply: the keys typed ahead of the kept ones are sent after it.
    ++keyboardChanges;
    tell(grabber::RequestKind::Keep);
    holdsKeyboard.store(false);
    setKeeping(Keeping::Yes);
}

void X11KeyboardTapSession::Private::endKeeping()
{
    const Keeping state = currentKeeping();
    if (state == Keeping::No)
        return;
    setKeeping(Keeping::No);
    if (state == Keeping::Yes) {
        ++keyboardChanges;
        tell(grabber::RequestKind::EndKeeping);
    }
}

bool X11KeyboardTapSession::Private::waitUntilKeeping()
{
    std::unique_lock lock(keepingMutex);
    // The main thread begins it as soon as it has decided the key in hand.
    keepingChanged.wait_for(lock, std::chrono::seconds(1), [this] { return keeping != Keeping::Asked; });
    return keeping == Keeping::Yes;
}

bool X11KeyboardTapSession::Private::typeAheadOfKeptKeys(const std::vector<X11OwnKeyEvents::TypedKey> &keys)
{
    if (keys.size() > std::size_t(grabber::kMaxTypedKeys) || !waitUntilKeeping())
        return false;
    grabber::GrabberRequest message;
    message.kind = grabber::RequestKind::TypeKeys;
    message.keyCount = static_cast<std::uint8_t>(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        message.keycodes[i] = keys[i].keycode;
        if (keys[i].isPress)
            message.pressMask = static_cast<std::uint16_t>(message.pressMask | (1u << i));
    }
    if (!request(message))
        return false;
    setKeeping(Keeping::No);
    return true;
}

namespace {

class TapKeyKeeper final : public X11OwnKeyEvents::KeyKeeper
{
public:
    explicit TapKeyKeeper(X11KeyboardTapSession::Private *d)
        : m_d(d)
    { }
    bool isKeeping() override;
    bool typeAhead(const std::vector<X11OwnKeyEvents::TypedKey> &keys) override;

private:
    X11KeyboardTapSession::Private *m_d;
};

bool TapKeyKeeper::isKeeping()
{
    if (m_d->waitUntilKeeping())
        return true;
    // The caller types on a connection of its own next. Its keys must not meet a grab the grabber
    // was told to end but has not ended yet: the reply to a ping comes after everything told before.
    m_d->request(grabber::RequestKind::Ping);
    return false;
}

bool TapKeyKeeper::typeAhead(const std::vector<X11OwnKeyEvents::TypedKey> &keys)
{
    return m_d->typeAheadOfKeptKeys(keys);
}

} // namespace

void X11KeyboardTapSession::Private::holdFrozen()
{
    std::vector<quint64> serials;
    {
        std::lock_guard lock(mutex);
        for (Frozen &f : frozen) {
            if (!f.answered && !f.isHeld) {
                f.isHeld = true;
                serials.push_back(f.serial);
            }
        }
    }
    for (const quint64 serial : serials) {
        grabber::GrabberRequest message;
        message.kind = grabber::RequestKind::Hold;
        message.serial = serial;
        // The watchdog still runs, from the latest end of holding: a hung main thread is caught.
        message.milliseconds = static_cast<std::uint32_t>((options.holdSeconds + options.watchdogSeconds) * 1000);
        tell(message);
    }
}

void X11KeyboardTapSession::Private::endHolding()
{
    if (!isHolding)
        return;
    isHolding = false;
    if (holdTimer)
        holdTimer->stop();
    // The held events are decided on the next turn of the event loop, never inside the caller.
    wakeMain();
}

void X11KeyboardTapSession::Private::wakeMain()
{
    if (mainWakeFd < 0)
        return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(mainWakeFd, &one, sizeof one);
}

void X11KeyboardTapSession::Private::processEvent(const Queued &queued)
{
    const EventPtr &event = queued.event;
    const quint8 type = event->response_type & 0x7f;
    if (type == 0)
        return; // errors of unchecked requests: grabs are checked where they are made
    if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
        const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event.get());
        std::optional<quint64> frozenSerial;
        {
            std::lock_guard lock(mutex);
            for (const Frozen &f : frozen)
                if (f.serial == queued.serial)
                    frozenSerial = f.serial;
        }
        handleKeyEvent(key->detail, type == XCB_KEY_PRESS, Source::Grab, queued.serial, queued.twinSerial,
            frozenSerial, key->state, false, queued.letGo);
        return;
    }
    if (type == XCB_GE_GENERIC) {
        const auto *ge = reinterpret_cast<const xcb_ge_generic_event_t *>(event.get());
        if (ge->extension != xiOpcode)
            return;
        if (ge->event_type != XCB_INPUT_RAW_KEY_PRESS && ge->event_type != XCB_INPUT_RAW_KEY_RELEASE)
            return;
        const auto *raw = reinterpret_cast<const xcb_input_raw_key_press_event_t *>(event.get());
        const bool serverRepeat = (raw->flags & XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT) != 0;
        handleKeyEvent(static_cast<quint8>(raw->detail), ge->event_type == XCB_INPUT_RAW_KEY_PRESS, Source::Raw,
            queued.serial, 0, std::nullopt, std::nullopt, serverRepeat, queued.letGo);
        return;
    }
    if (type == XCB_MAPPING_NOTIFY) {
        const auto *mapping = reinterpret_cast<const xcb_mapping_notify_event_t *>(event.get());
        // Only the grabs whose keys moved are redone: a chord that kept its key stays grabbed
        // throughout, so one pressed during a layout switch does not reach the application.
        if (mapping->request == XCB_MAPPING_KEYBOARD || mapping->request == XCB_MAPPING_MODIFIER) {
            refreshKeymap();
            applyGrabs();
        }
        return;
    }
    if (xkbEventBase != 0 && type == xkbEventBase) {
        // Every XKB event shares one type; the kind is in the second byte.
        const quint8 xkbType = reinterpret_cast<const uint8_t *>(event.get())[1];
        if (xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkbType == XCB_XKB_MAP_NOTIFY) {
            refreshKeymap();
            applyGrabs();
        }
    }
}

void X11KeyboardTapSession::Private::handleKeyEvent(quint8 keycode, bool isPress, Source source, quint64 serial,
    quint64 twinSerial, std::optional<quint64> frozenSerial, std::optional<quint16> coreState, bool serverRepeat,
    bool letGo)
{
    const auto settle = [&](KeyEventDecision decision) {
        if (frozenSerial)
            settleFrozen(*frozenSerial, decision, isPress);
    };
    // The core event of a press whose raw event was decided already: the raw event of the press
    // that activates a passive grab arrives right before the grab's own event, and the grabber
    // pairs them (server times repeat within a millisecond, so they cannot).
    if (twinSerial != 0) {
        for (auto it = seen.rbegin(); it != seen.rend(); ++it) {
            if (it->serial == twinSerial) {
                const KeyEventDecision decision = it->decision;
                seen.erase(std::next(it).base());
                settle(decision);
                return;
            }
        }
    }
    // With a keymap read from the server the eight core modifiers are the first eight xkb modifiers.
    const quint16 xState = coreState
        ? *coreState
        : static_cast<quint16>(xkb_state_serialize_mods(state, XKB_STATE_MODS_EFFECTIVE) & 0xff);
    const bool mayHaveTwin = source == Source::Raw && isPress && activatesPassiveGrab(keycode, xState);
    // Every raw event is kept for a while: a grab may turn out to have taken it after all.
    auto remember = [&](KeyEventDecision decision) {
        if (source != Source::Raw)
            return;
        seen.push_back({ serial, isPress, mayHaveTwin, decision, std::chrono::steady_clock::now() });
        while (seen.size() > 64)
            seen.pop_front();
    };

    // A key this process typed itself (a sent shortcut) is the application's, never a step; so is
    // a grabbed key the grabber let go on its own. (Keys no grab took are observed as ever.)
    bool skipCallback = X11OwnKeyEvents::claim(keycode, isPress) || (letGo && source == Source::Grab);
    // A grabbed key on its way when keeping began: the grabber kept it, to be typed again later.
    if (source == Source::Grab && currentKeeping() == Keeping::Yes)
        skipCallback = true;
    if (isPress && (frozenSerial || source == Source::Raw)) {
        // The application already has a key the watchdog passed; the engine must not act on it too.
        // Its raw twin comes first in the stream; the grabber names it.
        std::lock_guard lock(mutex);
        for (const Frozen &f : frozen) {
            const bool same = frozenSerial ? f.serial == *frozenSerial : f.twinSerial == serial;
            if (same && f.answeredByWatchdog)
                skipCallback = true;
        }
    }

    const ModifierFlags flagsBefore = XKeycodeTable::modifierFlags(xState);
    const bool wasDown = keysDown.test(keycode);
    keysDown.set(keycode, isPress);
    xkb_state_update_key(state, keycode + 0u, isPress ? XKB_KEY_DOWN : XKB_KEY_UP);
    const quint16 virtualKeyCode = XKeycodeTable::virtualKeyCode(keycode);
    const bool modifierKey = isModifierKey(virtualKeyCode);

    if (skipCallback || !isEnabled || (!isPress && !modifierKey)) {
        // Key-up events of ordinary keys are never shown and always pass.
        remember(KeyEventDecision::Pass);
        settle(KeyEventDecision::Pass);
        return;
    }

    KeyTapEvent event;
    if (modifierKey) {
        event.type = KeyTapEvent::Type::FlagsChanged;
        event.info = KeyEventInfo { virtualKeyCode, currentFlags(), KeyEventKind::FlagsChanged, false };
        if (isPress && wasDown) {
            // A held modifier repeats; that changes nothing.
            remember(KeyEventDecision::Pass);
            settle(KeyEventDecision::Pass);
            return;
        }
    } else {
        // A key typed with AltGr (or another modifier no token names) is another character, not the
        // chord its token would name; a grab of that chord does not catch it either. A key typed
        // while the window is open that still reached an application (before our grab took
        // effect) is the application's. Neither may act as a step.
        const bool hasForeignModifiers = (xState & kForeignModifiers) != 0;
        const bool reachedApplication = source == Source::Raw && wantsKeyboard && !reportedKeyboardFailure
            && !activatesPassiveGrab(keycode, xState);
        event.type = hasForeignModifiers || reachedApplication ? KeyTapEvent::Type::DeliveredKeyDown
                                                               : KeyTapEvent::Type::KeyDown;
        event.info = KeyEventInfo { virtualKeyCode, flagsBefore, KeyEventKind::KeyDown, wasDown || serverRepeat };
    }

    const std::shared_ptr<Private> self = shared_from_this();
    const KeyTapCallback call = callback;
    if (isPress)
        keytrace::mark("tap.main");
    insideCallback = true;
    const KeyEventDecision decision = call(event);
    insideCallback = false;
    if (isPress)
        keytrace::mark("tap.decided");
    if (isInvalidated) {
        // Closed by the callback (a recorder that finished): its answer still applies to the key.
        if (frozenSerial)
            settleFrozen(*frozenSerial, decision, isPress);
        shutDown();
        return;
    }
    remember(decision);
    if (frozenSerial) {
        settleFrozen(*frozenSerial, decision, isPress);
    } else if (!mayHaveTwin) {
        // A raw event's key reached the applications before we saw it: its decision cannot be
        // applied. A window it opened takes the keyboard at once, so fewer keys slip out before it.
        // (The twin of a grabbed press answers its freeze itself; a grab taken before that would
        // swallow it undecided.)
        reconcileKeyboardGrab();
    }
}

bool X11KeyboardTapSession::Private::claimFrozen(quint64 serial)
{
    std::lock_guard lock(mutex);
    for (Frozen &f : frozen) {
        if (f.serial != serial)
            continue;
        if (f.answered)
            return false;
        f.answered = true;
        return true;
    }
    return false;
}

bool X11KeyboardTapSession::Private::hasUnansweredFrozen()
{
    {
        std::lock_guard lock(mutex);
        if (std::any_of(frozen.begin(), frozen.end(), [](const Frozen &f) { return !f.answered; }))
            return true;
    }
    // A raw press that activated a passive grab: its frozen grab event is on its way.
    const auto now = std::chrono::steady_clock::now();
    const auto limit = std::chrono::duration<double>(options.watchdogSeconds);
    return std::any_of(seen.begin(), seen.end(),
        [&](const Seen &s) { return s.mayHaveTwin && s.isPress && now - s.at < limit; });
}

void X11KeyboardTapSession::Private::settleFrozen(quint64 serial, KeyEventDecision decision, bool isPress)
{
    if (!claimFrozen(serial))
        return; // the grabber passed it already
    if (const Keeping state = currentKeeping(); state != Keeping::No) {
        if (state == Keeping::Asked) {
            // The sequence's last step: the keys after it are kept from here on.
            answer(serial, isPress && decision == KeyEventDecision::Pass ? grabber::Answer::KeepWithIt
                                                                         : grabber::Answer::Keep);
            holdsKeyboard.store(false);
            setKeeping(Keeping::Yes);
        }
        // Otherwise the grabber kept it already.
        return;
    }
    if (isPress && decision == KeyEventDecision::Pass) {
        // The server delivers this very event to the applications, before any key typed after it
        // (those wait frozen behind it), so a held key is pressed once and released by the user.
        // The replay ends the grab; a window still open takes the keyboard again.
        answer(serial, grabber::Answer::Replay);
        holdsKeyboard.store(false);
        reconcileKeyboardGrab();
        return;
    }
    if (isEnabled && wantsKeyboard) {
        // Swallowed; the next key comes to us frozen again. A passive grab becomes our keyboard
        // grab, before any key behind it can slip out to an application.
        if (holdsKeyboard.load()) {
            answer(serial, grabber::Answer::Continue);
            return;
        }
        askKeyboard(serial);
        return;
    }
    // Ending the grab drops the event and lets the rest (a passive grab's own release included)
    // reach the applications.
    answer(serial, grabber::Answer::Ungrab);
    holdsKeyboard.store(false);
    if (isEnabled && wantsKeyboard)
        reconcileKeyboardGrab();
}

void X11KeyboardTapSession::Private::askKeyboard(std::optional<quint64> frozenSerial)
{
    // A freeze the grab ended counts as answered in the grabber.
    isAskingKeyboard = true;
    const quint64 changes = keyboardChanges;
    const quint64 releases = keyboardReleases.load();
    ask(requestMessage(grabber::RequestKind::GrabKeyboard, 0, 0, 0, grabber::Answer::Continue),
        [this, frozenSerial, changes, releases](bool granted) { keyboardAnswered(granted, frozenSerial, changes, releases); });
}

void X11KeyboardTapSession::Private::keyboardAnswered(
    bool granted, std::optional<quint64> frozenSerial, quint64 changesAtAsk, quint64 releasesAtAsk)
{
    isAskingKeyboard = false;
    if (granted) {
        if (keyboardChanges == changesAtAsk && keyboardReleases.load() == releasesAtAsk) {
            holdsKeyboard.store(true);
            // A release the reader counted in between wins (it clears the flag after counting).
            if (keyboardReleases.load() != releasesAtAsk)
                holdsKeyboard.store(false);
        }
        keyboardRetryStartedAt.reset();
        reportedKeyboardFailure = false;
        // The window may have closed meanwhile, or the grab been let go: reconciled below.
        reconcileKeyboardGrab();
        return;
    }
    if (frozenSerial) {
        // Ending the grab drops the event and lets the rest (a passive grab's own release included)
        // reach the applications.
        answer(*frozenSerial, grabber::Answer::Ungrab);
        holdsKeyboard.store(false);
    }
    if (isInvalidated || !isEnabled || !wantsKeyboard)
        return;
    // Another client holds the keyboard (an open menu, a screen locker): try again for a moment.
    if (!keyboardRetryStartedAt)
        keyboardRetryStartedAt = std::chrono::steady_clock::now();
    if (std::chrono::steady_clock::now() - *keyboardRetryStartedAt
        < std::chrono::duration<double>(options.grabRetrySeconds)) {
        retryLater();
        return;
    }
    keyboardRetryStartedAt.reset();
    if (!reportedKeyboardFailure) {
        reportedKeyboardFailure = true;
        logMessage(LogLevel::Error, kLogCategory,
            u"The keyboard cannot be grabbed; keys of the open sequence reach the applications"_s);
    }
}

bool X11KeyboardTapSession::Private::activatesPassiveGrab(quint8 keycode, quint16 xState) const
{
    const quint16 modifiers = xState & ~(XKeycodeTable::kXLockMask | XKeycodeTable::kXMod2Mask);
    return std::any_of(grabs.begin(), grabs.end(),
        [&](const Grab &grab) { return grab.isGranted && grab.keycode == keycode && grab.modifiers == modifiers; });
}

void X11KeyboardTapSession::Private::applyGrabs()
{
    // A replacement still starting gets the grabs wanted then.
    if (isInvalidated || isAwaitingStart.load())
        return;
    // What the grabs on their way are granted is known once they are answered; the rest waits.
    if (grabRepliesAwaited > 0) {
        reapplyGrabs = true;
        return;
    }
    reapplyGrabs = false;
    std::vector<Grab> wanted;
    if (isEnabled) {
        for (const QString &token : std::as_const(interceptedTokens)) {
            const auto parsed = KeyTokenCodec::parseToken(token);
            if (!parsed)
                continue; // a modifier tap cannot be grabbed; it is only observed
            const auto keycode = XKeycodeTable::xKeycode(parsed->keyCode);
            if (!keycode)
                continue;
            wanted.push_back(
                { parsed->normalizedToken, *keycode, XKeycodeTable::xModifierState(parsed->flags), false });
        }
    }
    const auto sameKey
        = [](const Grab &a, const Grab &b) { return a.keycode == b.keycode && a.modifiers == b.modifiers; };
    // Only what changed is ungrabbed and grabbed: a key pressed in between would slip through.
    // Refused grabs are given up here and asked for again below.
    std::vector<Grab> kept;
    for (const Grab &grab : grabs) {
        const bool stillWanted
            = std::any_of(wanted.begin(), wanted.end(), [&](const Grab &w) { return sameKey(w, grab); });
        if (stillWanted && grab.isGranted) {
            kept.push_back(grab);
            continue;
        }
        for (const quint16 variant : kIgnoredModifierVariants)
            tell(grabber::RequestKind::UngrabKey, grab.keycode, grab.modifiers | variant);
    }
    grabs = std::move(kept);
    isApplyingGrabs = true;
    for (Grab &grab : wanted) {
        if (std::any_of(grabs.begin(), grabs.end(), [&](const Grab &g) { return sameKey(g, grab); }))
            continue;
        // Granted until a variant is refused; kept even then, so the granted variants are released later.
        grab.isGranted = true;
        grabs.push_back(grab);
        for (const quint16 variant : kIgnoredModifierVariants) {
            ++grabRepliesAwaited;
            ask(requestMessage(grabber::RequestKind::GrabKey, grab.keycode, grab.modifiers | variant, 0,
                    grabber::Answer::Continue),
                [this, keycode = grab.keycode, modifiers = grab.modifiers](
                    bool granted) { grabAnswered(keycode, modifiers, granted); });
        }
    }
    isApplyingGrabs = false;
    if (grabRepliesAwaited == 0)
        finishGrabs();
}

void X11KeyboardTapSession::Private::grabAnswered(quint8 keycode, quint16 modifiers, bool granted)
{
    if (!granted) {
        for (Grab &grab : grabs)
            if (grab.keycode == keycode && grab.modifiers == modifiers)
                grab.isGranted = false;
    }
    if (--grabRepliesAwaited == 0 && !isApplyingGrabs)
        finishGrabs();
}

void X11KeyboardTapSession::Private::finishGrabs()
{
    if (reapplyGrabs) {
        applyGrabs();
        return;
    }
    QStringList failed;
    for (const Grab &grab : grabs)
        if (!grab.isGranted)
            failed.append(grab.token);
    if (failed.isEmpty()) {
        refused.clear();
        chordRetryStartedAt.reset();
        chordRetrySeconds.reset();
        return;
    }
    if (!chordRetryStartedAt)
        chordRetryStartedAt = std::chrono::steady_clock::now();
    if (std::chrono::steady_clock::now() - *chordRetryStartedAt
        < std::chrono::duration<double>(chordRetrySeconds.value_or(options.grabRetrySeconds))) {
        retryLater();
        return;
    }
    chordRetrySeconds.reset();
    if (failed != refused) {
        logMessage(LogLevel::Error, kLogCategory,
            u"Another application holds these keys, they cannot be intercepted: "_s + failed.join(u", "_s));
    }
    refused = failed;
    chordRetryStartedAt.reset();
}

void X11KeyboardTapSession::Private::retryLater()
{
    if (!retryTimer) {
        retryTimer = new QTimer;
        retryTimer->setSingleShot(true);
        retryTimer->setInterval(25);
        std::weak_ptr<Private> weak = shared_from_this();
        QObject::connect(retryTimer, &QTimer::timeout, retryTimer, [weak] {
            if (auto self = weak.lock()) {
                if (self->chordRetryStartedAt)
                    self->applyGrabs();
                self->reconcileKeyboardGrab();
            }
        });
    }
    retryTimer->start();
}

void X11KeyboardTapSession::Private::reconcileKeyboardGrab()
{
    // A grab on its way is reconciled once it is answered.
    if (isInvalidated || isAwaitingStart.load() || isAskingKeyboard)
        return;
    const bool wanted = isEnabled && wantsKeyboard;
    if (wanted == holdsKeyboard.load()) {
        reportedKeyboardFailure = false;
        keyboardRetryStartedAt.reset();
        return;
    }
    // A frozen key is answered first: its answer applies the window's grab, while a change now
    // would swallow it undecided (a new grab) or lose it (an ungrab).
    if (hasUnansweredFrozen())
        return;
    if (!wanted) {
        ++keyboardChanges;
        tell(grabber::RequestKind::UngrabKeyboard);
        holdsKeyboard.store(false);
        return;
    }
    askKeyboard(std::nullopt);
}

void X11KeyboardTapSession::Private::shutDown()
{
    if (keeper) {
        // Waits for a call in progress; the grabber types what it kept when it ends.
        X11OwnKeyEvents::removeKeyKeeper(keeper.get());
        keeper.reset();
    }
    setKeeping(Keeping::No);
    stopReaderThread();
    if (notifier) {
        notifier->setEnabled(false);
        notifier->deleteLater();
        notifier = nullptr;
    }
    if (retryTimer) {
        retryTimer->stop();
        retryTimer->deleteLater();
        retryTimer = nullptr;
    }
    if (holdTimer) {
        holdTimer->stop();
        holdTimer->deleteLater();
        holdTimer = nullptr;
    }
    if (replyTimer) {
        replyTimer->stop();
        replyTimer->deleteLater();
        replyTimer = nullptr;
    }
    if (restartTimer) {
        restartTimer->stop();
        restartTimer->deleteLater();
        restartTimer = nullptr;
    }
    isHolding = false;
    endGrabber();
    if (connection) {
        xcb_disconnect(connection);
        connection = nullptr;
    }
    holdsKeyboard.store(false);
    if (state)
        xkb_state_unref(state);
    if (keymap)
        xkb_keymap_unref(keymap);
    if (xkbContext)
        xkb_context_unref(xkbContext);
    state = nullptr;
    keymap = nullptr;
    xkbContext = nullptr;
    if (mainWakeFd >= 0)
        close(mainWakeFd);
    if (readerWakeFd >= 0)
        close(readerWakeFd);
    mainWakeFd = readerWakeFd = -1;
}

// --- the session ---------------------------------------------------------------------------------

std::unique_ptr<X11KeyboardTapSession> X11KeyboardTapSession::create(
    const QByteArray &displayName, KeyTapCallback callback, X11KeyboardTapOptions options)
{
    auto d = std::make_shared<Private>();
    d->callback = std::move(callback);
    d->options = options;
    QString reason;
    if (!d->open(displayName, &reason)) {
        logMessage(LogLevel::Error, kLogCategory, u"No keyboard tap: "_s + reason);
        return nullptr;
    }
    d->startReader();
    d->keeper = std::make_unique<TapKeyKeeper>(d.get());
    X11OwnKeyEvents::setKeyKeeper(d->keeper.get());
    return std::unique_ptr<X11KeyboardTapSession>(new X11KeyboardTapSession(std::move(d)));
}

X11KeyboardTapSession::X11KeyboardTapSession(std::shared_ptr<Private> d)
    : d(std::move(d))
{ }

X11KeyboardTapSession::~X11KeyboardTapSession()
{
    if (!d->isInvalidated)
        invalidate();
}

void X11KeyboardTapSession::enable()
{
    if (d->isInvalidated || d->isEnabled)
        return;
    d->isEnabled = true;
    // The stream starts from the server's current modifier state.
    d->refreshKeymap();
    // In order before the grabs; nothing waits for its reply.
    d->tell(grabber::RequestKind::SelectRawEvents);
    // Our own connection sees every key press too (XInput 2.1 and later deliver raw events
    // whoever holds a grab), so the reader can tell when the grabber stops answering.
    struct
    {
        xcb_input_event_mask_t header;
        std::uint32_t mask;
    } selection { { XCB_INPUT_DEVICE_ALL_MASTER, 1 }, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS };
    xcb_input_xi_select_events(d->connection, d->root, 1, &selection.header);
    d->applyGrabs();
    d->reconcileKeyboardGrab();
    xcb_flush(d->connection);
    // The tap is ready once its grabs are in place: the grabber carries out its requests in order,
    // so they are once it answers this. The grants are taken on the next turn of the event loop.
    d->request(grabber::RequestKind::Ping);
}

void X11KeyboardTapSession::invalidate()
{
    if (d->isInvalidated)
        return;
    d->isInvalidated = true;
    d->isEnabled = false;
    d->callback = nullptr;
    // Inside the callback the key being decided is still frozen; it is answered, and the
    // connection closed, once the callback returns.
    if (!d->insideCallback)
        d->shutDown();
}

bool X11KeyboardTapSession::isInvalidated() const
{
    return d->isInvalidated;
}

void X11KeyboardTapSession::setInterceptedTokens(const QStringList &tokens)
{
    if (d->isInvalidated || tokens == d->interceptedTokens)
        return;
    d->interceptedTokens = tokens;
    d->chordRetryStartedAt.reset();
    d->applyGrabs();
}

void X11KeyboardTapSession::setSuppressing(bool suppressing)
{
    if (d->isInvalidated)
        return;
    d->wantsKeyboard = suppressing;
    // Inside the callback the grab changes after the frozen key was answered (a replay would end
    // a keyboard grab taken before it); the event loop applies it then.
    if (!d->insideCallback)
        d->reconcileKeyboardGrab();
}

bool X11KeyboardTapSession::setHoldingEvents(bool holding)
{
    if (!holding) {
        d->endHolding();
        return false;
    }
    if (d->isInvalidated || !d->isEnabled)
        return false;
    if (d->isHolding)
        return true;
    d->isHolding = true;
    if (!d->holdTimer) {
        d->holdTimer = new QTimer;
        d->holdTimer->setSingleShot(true);
        d->holdTimer->setTimerType(Qt::PreciseTimer);
        std::weak_ptr<Private> weak = d;
        QObject::connect(d->holdTimer, &QTimer::timeout, d->holdTimer, [weak] {
            if (auto self = weak.lock()) {
                logMessage(LogLevel::Error, kLogCategory, u"Held keys were not asked for in time; they go on"_s);
                self->endHolding();
            }
        });
    }
    d->holdTimer->start(std::chrono::milliseconds(static_cast<qint64>(d->options.holdSeconds * 1000)));
    // Events already queued are held too; a frozen one among them must not be replayed meanwhile.
    d->holdFrozen();
    return true;
}

bool X11KeyboardTapSession::setKeepingKeys(bool keep)
{
    if (!keep) {
        d->endKeeping();
        return false;
    }
    if (d->isInvalidated || !d->isEnabled || d->isGrabberGone.load() || d->isAwaitingStart.load())
        return false;
    if (d->currentKeeping() != Private::Keeping::No)
        return true;
    d->setKeeping(Private::Keeping::Asked);
    // Inside the callback the key being decided begins it (it is not kept itself); otherwise
    // every key still frozen came after the last step.
    if (!d->insideCallback)
        d->beginKeeping();
    return true;
}

QStringList X11KeyboardTapSession::refusedTokens() const
{
    return d->refused;
}

bool X11KeyboardTapSession::isHoldingKeyboard() const
{
    return d->holdsKeyboard.load();
}

} // namespace pellix
