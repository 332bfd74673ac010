// pellix-keyboard-grabber: holds the keyboard tap's grabs on an X connection of its own and hands
// every key event of that connection to the application (see KeyboardGrabberProtocol.h). It runs
// in a process group of its own, so a stopped application (Ctrl+Z, a debugger) leaves it running:
// a grabbed key the application does not answer in time is replayed to the applications, and
// while the application stays silent every further grabbed key is replayed at once. It never waits
// on the application: what the application's socket has no room for waits in a bounded queue, and
// beyond it is dropped (a frozen key among it replayed), with a notice once there is room. It waits
// for the server answering the tap's liveness probes, so a busy machine does not get it ended, and
// it records the keys its typing presses in a page shared with the tap (descriptor 5, optional),
// which releases what an ended grabber left down.
//
// Usage: pellix-keyboard-grabber <display or empty> <watchdog milliseconds> [first serial]

#include "core/KeyTrace.h"
#include "platform/x11/KeyboardGrabberProtocol.h"
#include "platform/x11/TypedKeyPlan.h"
#include "platform/x11/XServerKeyState.h"

#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>
#include "platform/x11/XcbXkb.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace pellix::grabber;
namespace keytrace = pellix::keytrace;
using Clock = std::chrono::steady_clock;

/// True when sequence number `a` was sent before `b` (they wrap).
bool isBefore(std::uint32_t a, std::uint32_t b)
{
    return static_cast<std::int32_t>(a - b) < 0;
}

/// Whether the process that started us is stopped (SIGSTOP, Ctrl+Z, a debugger): then keys do not
/// wait for it longer than kMaxWaitWhileStoppedMilliseconds. One that is only busy is waited for.
bool isApplicationStopped()
{
    std::ifstream stat("/proc/" + std::to_string(getppid()) + "/stat");
    std::string line;
    std::getline(stat, line);
    // "pid (comm) state ..."; comm may hold blanks and parentheses.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size())
        return false;
    const char state = line[close + 2];
    return state == 'T' || state == 't';
}

class Grabber
{
public:
    ~Grabber()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }

    bool open(const char *displayName, int watchdogMs, std::uint64_t firstSerial)
    {
        void *record = mmap(nullptr, sizeof(TypingRecord), PROT_READ | PROT_WRITE, MAP_SHARED, kTypingRecordFd, 0);
        if (record != MAP_FAILED)
            m_record = static_cast<TypingRecord *>(record);
        m_watchdog = std::chrono::milliseconds(watchdogMs);
        m_nextSerial = std::max<std::uint64_t>(1, firstSerial);
        m_connection = xcb_connect(displayName && *displayName ? displayName : nullptr, nullptr);
        if (!m_connection || xcb_connection_has_error(m_connection)) {
            std::fprintf(stderr, "pellix-keyboard-grabber: cannot connect to the X display\n");
            return false;
        }
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        // A held key repeats as presses only, so a repeat is told from a new press.
        std::free(xcb_xkb_use_extension_reply(m_connection, xcb_xkb_use_extension(m_connection, 1, 0), nullptr));
        std::free(xcb_xkb_per_client_flags_reply(m_connection,
            xcb_xkb_per_client_flags(m_connection, XCB_XKB_ID_USE_CORE_KBD,
                XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0,
                0),
            nullptr));
        return true;
    }

    int run()
    {
        const int xFd = xcb_get_file_descriptor(m_connection);
        for (;;) {
            const short eventsWanted = static_cast<short>(POLLIN | (owesNotice() ? POLLOUT : 0));
            pollfd fds[3] = { { xFd, POLLIN, 0 }, { kRequestsFd, POLLIN, 0 },
                { m_eventsOpen ? kEventsFd : -1, eventsWanted, 0 } };
            poll(fds, 3, timeoutMs());
            if (xcb_connection_has_error(m_connection))
                return 1; // the server dropped us, and our grabs with us; the tap sees the events end
            // The application that spoke again before the keys that came meanwhile decides them:
            // they are not let go as if it were still silent.
            const bool requestFirst = m_isUnresponsive;
            if (requestFirst && !readRequest(fds[1].revents))
                return 0;
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                handleEvent(event);
                std::free(event);
            }
            if (fds[2].revents & (POLLIN | POLLHUP | POLLERR))
                readProbes();
            if (!requestFirst && !readRequest(fds[1].revents))
                return 0;
            finishCancellingRepeat();
            answerOverdue();
            if (m_keeping && keepingIsOverdue())
                finishKeeping(nullptr, true);
            // Events that came in while xcb waited for a reply above (a grab's answer) are in its
            // queue, no longer in the socket: poll() would not wake for them, and a key among them
            // would hold the keyboard frozen with nobody told of it.
            while (xcb_generic_event_t *event = xcb_poll_for_queued_event(m_connection)) {
                handleEvent(event);
                std::free(event);
            }
            sendNotices();
            xcb_flush(m_connection);
        }
    }

private:
    /// Handles a request waiting on the requests socket; false once the tap closed it (what is
    /// frozen went on, and every grab ended).
    bool readRequest(short revents)
    {
        if (!(revents & (POLLIN | POLLHUP | POLLERR)))
            return true;
        GrabberRequest request;
        const ssize_t n = recv(kRequestsFd, &request, sizeof request, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            finish();
            return false;
        }
        if (n == sizeof request)
            handle(request);
        return true;
    }

    struct Frozen
    {
        std::uint64_t serial;
        std::uint32_t sequence;
        std::uint8_t keycode;
        bool isPress;
        /// When the watchdog answers it.
        Clock::time_point deadline;
        bool answered;
        Clock::time_point arrivedAt;
        /// When the key was typed: it may have waited in the server behind keys frozen before it.
        Clock::time_point typedAt;
        /// The application holds it on purpose (Hold), or decides it now (Claim).
        bool isHeld = false;
        /// Replayed to the applications without the application's answer.
        bool wentOn = false;
    };

    static constexpr std::chrono::milliseconds kMaxWaitWhileStopped { kMaxWaitWhileStoppedMilliseconds };
    /// How often a key that waited that long looks again whether the application is stopped.
    static constexpr std::chrono::milliseconds kStoppedCheckInterval { 50 };

    /// When a key that waits since `since` next looks whether the application is stopped.
    static Clock::time_point stoppedCheckAt(Clock::time_point since, Clock::time_point now)
    {
        return std::max(since + kMaxWaitWhileStopped, now + kStoppedCheckInterval);
    }

    /// When a key event with the server time `serverTime` was typed. The server stamps an event with
    /// its monotonic clock in milliseconds when the key comes in, ours on this machine. A key from
    /// longer ago than a running application is waited for counts as that old, and so does a time
    /// that does not fit (a server elsewhere): it waits the watchdog's time, as it did before.
    static Clock::time_point typedAt(xcb_timestamp_t serverTime, Clock::time_point now)
    {
        const auto nowMs = static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
        const auto age = static_cast<std::int32_t>(nowMs - serverTime);
        if (age <= 0 || age > kMaxWaitWhileRunningMilliseconds)
            return now - std::chrono::milliseconds(age > 0 ? kMaxWaitWhileRunningMilliseconds : 0);
        return now - std::chrono::milliseconds(age);
    }

    /// The longest the application may hold a frozen key on purpose.
    static constexpr std::chrono::milliseconds kMaxHold { 2000 };
    static constexpr std::chrono::milliseconds kMaxWaitWhileRunning { kMaxWaitWhileRunningMilliseconds };
    /// How much longer than that a key the application has claimed may wait for its answer.
    static constexpr std::chrono::milliseconds kClaimGrace { kClaimGraceMilliseconds };
    /// Messages waiting for room in the events socket beyond this many are dropped.
    static constexpr std::size_t kMaxUnsent = 16384;
    /// Kept key events beyond this many end keeping early. Keys typed at once arrive faster than
    /// a shortcut is sent: a burst of text behind a sequence is kept whole, not cut in two.
    static constexpr std::size_t kMaxKept = 8192;

    int timeoutMs() const
    {
        int timeout = -1;
        const auto now = Clock::now();
        const auto consider = [&](Clock::time_point at) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(at - now);
            const int candidate = std::max(0, static_cast<int>(left.count()) + 1);
            timeout = timeout < 0 ? candidate : std::min(timeout, candidate);
        };
        for (const Frozen &f : m_frozen) {
            if (f.answered)
                continue;
            consider(f.deadline);
            if (f.isHeld)
                consider(stoppedCheckAt(f.arrivedAt, now));
        }
        if (m_repeatControls)
            consider(now + std::chrono::milliseconds(10)); // its reply may be in xcb's queue already
        if (m_keeping) {
            consider(m_keepDeadline);
            if (m_firstKeptAt)
                consider(stoppedCheckAt(*m_firstKeptAt, now));
        }
        return timeout;
    }

    void handleEvent(xcb_generic_event_t *event)
    {
        const std::uint8_t type = event->response_type & 0x7f;
        if (m_keeping) {
            // Our keyboard grab takes every key: kept, and typed again later, when the application
            // sees them as new. Raw events are not the application's to decide now either.
            if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE)
                keep(event);
            else if (type == XCB_GE_GENERIC)
                followRawKey(event);
            m_lastRaw = LastRaw {};
            return;
        }
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE || type == XCB_GE_GENERIC) {
            if (type == XCB_KEY_PRESS)
                keytrace::mark("grabber.key-press");
            std::size_t size = sizeof(xcb_generic_event_t);
            if (type == XCB_GE_GENERIC)
                size += 4u * reinterpret_cast<const xcb_ge_generic_event_t *>(event)->length;
            GrabberEventHeader header;
            header.serial = m_nextSerial++;
            header.letGo = m_isUnresponsive ? 1 : 0;
            const bool isCore = type != XCB_GE_GENERIC;
            if (isCore) {
                // The raw event of the same key comes right before the core event of the grab
                // it activated: the tap decides the pair once.
                const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
                if (m_lastRaw.serial != 0 && m_lastRaw.keycode == key->detail
                    && m_lastRaw.isPress == (type == XCB_KEY_PRESS))
                    header.twinSerial = m_lastRaw.serial;
                else
                    noteRawPressWentOn();
                m_lastRaw = LastRaw {};
            } else {
                noteRawPressWentOn();
                const auto *ge = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
                const auto *raw = reinterpret_cast<const xcb_input_raw_key_press_event_t *>(event);
                if (ge->event_type == XCB_INPUT_RAW_KEY_PRESS || ge->event_type == XCB_INPUT_RAW_KEY_RELEASE) {
                    m_lastRaw = LastRaw { header.serial, raw->detail, ge->event_type == XCB_INPUT_RAW_KEY_PRESS,
                        m_holdsKeyboard };
                    followRawKey(event);
                } else {
                    m_lastRaw = LastRaw {};
                }
            }
            const bool delivered = send(header, event, size);
            // Every grab of ours is SYNC: a core key event froze the keyboard. One the
            // application cannot see, or while it is silent, goes on at once.
            if (isCore) {
                const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
                const auto now = Clock::now();
                m_frozen.push_back({ header.serial, event->full_sequence, key->detail, type == XCB_KEY_PRESS,
                    now + m_watchdog, false, now, typedAt(key->time, now), false });
                while (m_frozen.size() > 32)
                    m_frozen.pop_front();
                if (type == XCB_KEY_PRESS)
                    cancelServerRepeat();
                if (m_isUnresponsive || !delivered)
                    replay(m_frozen.back());
            }
        }
    }

    /// The server repeats a held key from when it processed its press, and a freeze holds back the
    /// key's release: a repeat due meanwhile (a keyboard frozen longer than the repeat delay, on a
    /// busy machine) is queued behind that release and presses the key again, where it stays down and
    /// repeats until pressed anew. Turning the repeat of every key off and on again cancels the one
    /// pending, so a key frozen in our grab never repeats; one the user still holds repeats again
    /// once pressed anew.
    void cancelServerRepeat()
    {
        // The reply is taken in the loop (finishCancellingRepeat()): the application's answer about
        // the key does not wait for this round trip.
        if (!m_repeatControls)
            m_repeatControls = xcb_xkb_get_controls(m_connection, XCB_XKB_ID_USE_CORE_KBD).sequence;
    }

    void finishCancellingRepeat()
    {
        if (!m_repeatControls)
            return;
        void *reply = nullptr;
        xcb_generic_error_t *error = nullptr;
        if (!xcb_poll_for_reply(m_connection, *m_repeatControls, &reply, &error))
            return;
        m_repeatControls.reset();
        std::free(error);
        auto *controls = static_cast<xcb_xkb_get_controls_reply_t *>(reply);
        if (!controls)
            return;
        const auto setPerKeyRepeat = [&](const std::uint8_t *perKeyRepeat) {
            xcb_xkb_set_controls(m_connection, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 0, 0, 0, 0, 0, 0,
                controls->mouseKeysDfltBtn, controls->groupsWrap, controls->accessXOption, 0, 0,
                XCB_XKB_CONTROL_PER_KEY_REPEAT, controls->repeatDelay, controls->repeatInterval,
                controls->slowKeysDelay, controls->debounceDelay, controls->mouseKeysDelay, controls->mouseKeysInterval,
                controls->mouseKeysTimeToMax, controls->mouseKeysMaxSpeed, controls->mouseKeysCurve,
                controls->accessXTimeout, controls->accessXTimeoutMask, controls->accessXTimeoutValues,
                controls->accessXTimeoutOptionsMask, controls->accessXTimeoutOptionsValues, perKeyRepeat);
        };
        const std::uint8_t none[sizeof controls->perKeyRepeat] = {};
        // No other client's key comes between: its repeat would be lost too.
        xcb_grab_server(m_connection);
        setPerKeyRepeat(none);
        setPerKeyRepeat(controls->perKeyRepeat);
        xcb_ungrab_server(m_connection);
        xcb_flush(m_connection);
        std::free(controls);
    }

    /// Follows the keys down from the raw events of the session. A repeat of a key released before
    /// it is one the server queued behind the release while the keyboard was frozen
    /// (cancelServerRepeat() came too late, on a machine too busy to run us in time): the server has
    /// the key down again and repeats it for good, so it is released at once.
    void followRawKey(const xcb_generic_event_t *event)
    {
        const auto *ge = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
        const auto *raw = reinterpret_cast<const xcb_input_raw_key_press_event_t *>(event);
        const bool isPress = ge->event_type == XCB_INPUT_RAW_KEY_PRESS;
        if (!isPress && ge->event_type != XCB_INPUT_RAW_KEY_RELEASE)
            return;
        const auto keycode = static_cast<std::uint8_t>(raw->detail);
        if (!(raw->flags & XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT)) {
            m_rawDown.set(keycode, isPress);
        } else if (isPress && !m_rawDown.test(keycode)) {
            fakeKey(keycode, false);
            xcb_flush(m_connection);
        }
    }

    /// The tap's reader asks whether this loop runs; the answer goes out with the notices.
    void readProbes()
    {
        for (;;) {
            LivenessProbe probe;
            const ssize_t n = recv(kEventsFd, &probe, sizeof probe, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                m_eventsOpen = false; // the tap is closing; its requests socket ends us
                return;
            }
            if (n < 0)
                return;
            if (n == sizeof probe)
                m_pendingAlive = probe.serial;
        }
    }

    /// Answers a probe read, ahead of anything else waiting to be sent: the tap reads it at once.
    void answerProbe()
    {
        if (m_pendingAlive == 0 || !m_eventsOpen)
            return;
        GrabberEventHeader header;
        header.kind = EventKind::Alive;
        header.serial = m_pendingAlive;
        if (::send(kEventsFd, &header, sizeof header, MSG_NOSIGNAL | MSG_DONTWAIT) >= 0)
            m_pendingAlive = 0;
    }

    /// Waits for the reply to request `sequence` (an error, for a request without one), answering
    /// the tap's liveness probes meanwhile: a server that replays thousands of kept keys on a busy
    /// machine takes seconds to answer, and the grabber is not stuck while it waits. Null when the
    /// request failed.
    template <typename Reply> Reply *waitReply(unsigned int sequence)
    {
        xcb_flush(m_connection);
        answerProbe();
        const int xFd = xcb_get_file_descriptor(m_connection);
        for (;;) {
            void *reply = nullptr;
            xcb_generic_error_t *error = nullptr;
            if (xcb_poll_for_reply(m_connection, sequence, &reply, &error)) {
                std::free(error);
                return static_cast<Reply *>(reply);
            }
            if (xcb_connection_has_error(m_connection))
                return nullptr;
            pollfd fds[2] = { { xFd, POLLIN, 0 }, { m_eventsOpen ? kEventsFd : -1, POLLIN, 0 } };
            poll(fds, 2, -1);
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR))
                readProbes();
            answerProbe();
        }
    }

    /// Returns once the server has carried out every request sent so far.
    void waitForServer()
    {
        std::free(waitReply<xcb_get_input_focus_reply_t>(xcb_get_input_focus(m_connection).sequence));
    }

    /// A raw press whose grab event did not follow went to the applications (or to a client that
    /// holds the keyboard), unless our own keyboard grab took it.
    void noteRawPressWentOn()
    {
        if (m_lastRaw.serial != 0 && m_lastRaw.isPress && !m_lastRaw.underOurGrab)
            m_lastPressWentOn = std::max(m_lastPressWentOn, m_lastRaw.serial);
    }

    void handle(const GrabberRequest &request)
    {
        m_isUnresponsive = false;
        GrabberReply reply;
        switch (request.kind) {
        case RequestKind::Ping:
            reply.ok = 1;
            break;
        case RequestKind::SelectRawEvents: {
            struct
            {
                xcb_input_event_mask_t header;
                std::uint32_t mask;
            } selection { { XCB_INPUT_DEVICE_ALL_MASTER, 1 },
                XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE };
            reply.ok = !checked(xcb_input_xi_select_events_checked(m_connection, m_root, 1, &selection.header));
            break;
        }
        case RequestKind::GrabKey:
            reply.ok = !checked(xcb_grab_key_checked(m_connection, 1, m_root, request.modifiers, request.keycode,
                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC));
            break;
        case RequestKind::UngrabKey:
            xcb_ungrab_key(m_connection, request.keycode, m_root, request.modifiers);
            reply.ok = 1;
            break;
        case RequestKind::GrabKeyboard:
            if (m_keeping)
                finishKeeping(nullptr);
            reply.ok = grabKeyboard();
            break;
        case RequestKind::UngrabKeyboard:
            if (m_keeping)
                finishKeeping(nullptr);
            endFreezesBefore(xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME).sequence);
            m_holdsKeyboard = false;
            reply.ok = 1;
            break;
        case RequestKind::Answer:
            reply.ok = answer(request.serial, request.answer);
            break;
        case RequestKind::Hold:
            reply.ok = hold(request.serial, std::chrono::milliseconds(request.milliseconds));
            break;
        case RequestKind::Claim:
            reply.ok = claim(request.serial);
            break;
        case RequestKind::Keep:
            reply.ok = keepAfter(request.serial);
            break;
        case RequestKind::TypeKeys:
            if (!m_keeping && m_keysWentAhead) {
                // Typed now, they would come after keys typed after them.
                reply.wentAhead = 1;
            } else {
                finishKeeping(&request);
                reply.ok = 1;
            }
            m_keysWentAhead = false;
            break;
        case RequestKind::EndKeeping:
            if (m_keeping)
                finishKeeping(nullptr);
            m_keysWentAhead = false;
            reply.ok = 1;
            break;
        }
        xcb_flush(m_connection);
        // The tap has few requests with a reply on their way at a time, so there is always room for it.
        if (request.wantsReply)
            ::send(kRequestsFd, &reply, sizeof reply, MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    bool checked(xcb_void_cookie_t cookie)
    {
        // Once a later request is answered, the check waits no more.
        waitForServer();
        xcb_generic_error_t *error = xcb_request_check(m_connection, cookie);
        std::free(error);
        return error != nullptr;
    }

    bool grabKeyboard()
    {
        if (m_holdsKeyboard)
            return true;
        const xcb_grab_keyboard_cookie_t cookie = xcb_grab_keyboard(
            m_connection, 1, m_root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC);
        xcb_grab_keyboard_reply_t *reply = waitReply<xcb_grab_keyboard_reply_t>(cookie.sequence);
        const bool granted = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        if (!granted)
            return false;
        m_holdsKeyboard = true;
        endFreezesBefore(cookie.sequence);
        // A SYNC grab starts frozen.
        xcb_allow_events(m_connection, XCB_ALLOW_SYNC_KEYBOARD, XCB_CURRENT_TIME);
        return true;
    }

    /// A grab change the server took while a key was frozen ended that freeze: there is nothing
    /// left to answer for it.
    void endFreezesBefore(std::uint32_t sequence)
    {
        for (Frozen &f : m_frozen)
            if (!f.answered && isBefore(f.sequence, sequence))
                f.answered = true;
    }

    bool answer(std::uint64_t serial, Answer answer)
    {
        Frozen *found = nullptr;
        for (Frozen &f : m_frozen)
            if (f.serial == serial)
                found = &f;
        if (!found || found->answered) {
            if (answer == Answer::Ungrab) {
                if (m_keeping)
                    finishKeeping(nullptr);
                xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME);
                m_holdsKeyboard = false;
            }
            // The watchdog let it go already: the keys from now on are kept all the same, unless a
            // key typed after it went on too.
            if (answer == Answer::Keep || answer == Answer::KeepWithIt)
                keepAfter(serial);
            return false;
        }
        found->answered = true;
        switch (answer) {
        case Answer::Replay:
            xcb_allow_events(m_connection, XCB_ALLOW_REPLAY_KEYBOARD, XCB_CURRENT_TIME);
            m_holdsKeyboard = false;
            break;
        case Answer::Continue:
            xcb_allow_events(m_connection, XCB_ALLOW_SYNC_KEYBOARD, XCB_CURRENT_TIME);
            break;
        case Answer::Ungrab:
            xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME);
            m_holdsKeyboard = false;
            break;
        case Answer::KeepWithIt:
            keepKey(found->keycode, found->isPress);
            [[fallthrough]];
        case Answer::Keep:
            startKeeping();
            break;
        }
        return true;
    }

    /// Keeping asked for after the application decided the event `serial`: a key pressed after it
    /// that reached the applications already (let go while the application was silent) means the
    /// keys typed after the sequence cannot wait for what it types any more.
    bool keepAfter(std::uint64_t serial)
    {
        if (m_keeping)
            return true;
        noteRawPressWentOn();
        if (m_lastPressWentOn > serial) {
            m_keysWentAhead = true;
            return false;
        }
        return startKeeping();
    }

    /// Takes the keyboard without freezing it: every key goes to us, and is kept. Frozen events
    /// nobody answered yet are the first kept ones.
    bool startKeeping()
    {
        if (m_keeping)
            return true;
        m_keysWentAhead = false;
        if (m_kept.empty())
            m_firstKeptAt.reset();
        for (Frozen &f : m_frozen) {
            if (!f.answered) {
                keepKey(f.keycode, f.isPress);
                m_firstKeptAt = std::min(m_firstKeptAt.value_or(f.arrivedAt), f.arrivedAt);
                f.answered = true;
            }
        }
        m_keeping = true;
        m_keepDeadline = Clock::now() + std::chrono::milliseconds(kMaxKeepMilliseconds);
        const xcb_grab_keyboard_cookie_t cookie = xcb_grab_keyboard(
            m_connection, 1, m_root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_grab_keyboard_reply_t *reply = waitReply<xcb_grab_keyboard_reply_t>(cookie.sequence);
        const bool granted = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        keytrace::mark("grabber.keep-start");
        if (!granted) {
            // Another client has the keyboard: what was kept goes on at once.
            finishKeeping(nullptr);
            return false;
        }
        m_holdsKeyboard = true;
        // A freeze of our earlier SYNC grab ends with it.
        xcb_allow_events(m_connection, XCB_ALLOW_ASYNC_KEYBOARD, XCB_CURRENT_TIME);
        return true;
    }

    /// Releases of keys pressed before keeping began are kept too: a modifier's tells which of the
    /// kept keys were typed with it (the plan leaves out a release of a key the server has up).
    void keepKey(std::uint8_t keycode, bool isPress)
    {
        if (m_kept.empty() && !m_firstKeptAt)
            m_firstKeptAt = Clock::now();
        m_kept.push_back({ keycode, isPress });
    }

    /// A core key event while keeping. The application is told of it: what it knows of the keys the
    /// server has down must follow the server's (the grab takes a key's event, not its effect on
    /// the server).
    void keep(const xcb_generic_event_t *event)
    {
        const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
        keepKey(key->detail, (event->response_type & 0x7f) == XCB_KEY_PRESS);
        GrabberEventHeader header;
        header.serial = m_nextSerial++;
        header.kept = 1;
        send(header, event, sizeof(xcb_generic_event_t));
    }

    /// Keeping ends by itself: after kMaxKeepMilliseconds, when the application has been stopped
    /// while a key waited kMaxWaitWhileStoppedMilliseconds, or when there is no room for more.
    bool keepingIsOverdue()
    {
        const auto now = Clock::now();
        if (now >= m_keepDeadline || m_kept.size() >= kMaxKept)
            return true;
        return m_firstKeptAt && now >= *m_firstKeptAt + kMaxWaitWhileStopped && applicationIsStopped();
    }

    /// isApplicationStopped(), read again at most every kStoppedCheckInterval.
    bool applicationIsStopped()
    {
        const auto now = Clock::now();
        if (!m_stoppedCheckedAt || now - *m_stoppedCheckedAt >= kStoppedCheckInterval) {
            m_stoppedCheckedAt = now;
            m_isApplicationStopped = isApplicationStopped();
        }
        return m_isApplicationStopped;
    }

    void fakeKey(std::uint8_t keycode, bool isPress)
    {
        // Recorded before it can reach the server, so that a grabber ended in the middle of its
        // typing never leaves a key down that the tap does not know of.
        if (m_record && isPress)
            m_record->pressed[keycode / 8] = static_cast<std::uint8_t>(m_record->pressed[keycode / 8] | (1u << (keycode % 8)));
        m_typedDown.set(keycode, isPress);
        xcb_test_fake_input(m_connection, isPress ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME,
            XCB_NONE, 0, 0, 0);
    }

    /// Once the server has the typed keys, those released again are off the record; a key left down
    /// (the user still holds it) stays on it.
    void settleRecord()
    {
        if (!m_record)
            return;
        waitForServer();
        for (int keycode = 0; keycode < 256; ++keycode)
            if (!m_typedDown.test(static_cast<std::size_t>(keycode)))
                m_record->pressed[keycode / 8] = static_cast<std::uint8_t>(m_record->pressed[keycode / 8] & ~(1u << (keycode % 8)));
    }

    /// Types `typed`'s keys (the shortcut the application sends), then the kept ones, laid out
    /// against the keys the server has down (TypedKeyPlan.h), and gives the keyboard back. The
    /// server is grabbed meanwhile, so no other client's key comes between.
    void finishKeeping(const GrabberRequest *typed, bool byItself = false)
    {
        std::vector<xcb_generic_event_t *> later;
        const bool grabsServer = m_keeping || typed;
        if (grabsServer)
            xcb_grab_server(m_connection);
        if (m_keeping) {
            const xcb_void_cookie_t ungrab = xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME);
            // Once this answer is in, every key our grab took is with us; the keys it shows down are
            // those the application's view must show once it has read them.
            xcb_query_keymap_reply_t *keymap
                = waitReply<xcb_query_keymap_reply_t>(xcb_query_keymap(m_connection).sequence);
            while (xcb_generic_event_t *event = xcb_poll_for_queued_event(m_connection)) {
                const std::uint8_t type = event->response_type & 0x7f;
                if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
                    keep(event);
                    std::free(event);
                } else if (type == XCB_GE_GENERIC && isBefore(event->full_sequence, ungrab.sequence)) {
                    std::free(event); // raw events of kept keys: they get new ones
                } else {
                    later.push_back(event); // a raw event after our grab ended is an ordinary key's
                }
            }
            keytrace::mark("grabber.keep-end");
            GrabberEventHeader header;
            header.kind = EventKind::KeepingEnded;
            header.letGo = byItself ? 1 : 0;
            send(header, keymap ? keymap->keys : nullptr, keymap ? kKeymapBytes : 0);
            std::free(keymap);
            // What the application types for this keeping would come after the kept keys now.
            m_keysWentAhead = byItself;
        }
        pellix::TypingSituation situation;
        if (typed) {
            const int count = std::min<int>(typed->keyCount, kMaxTypedKeys);
            for (int i = 0; i < count; ++i)
                situation.shortcut.push_back({ typed->keycodes[i], ((typed->pressMask >> i) & 1u) != 0 });
        }
        for (const auto &[keycode, isPress] : m_kept)
            situation.kept.push_back({ keycode, isPress });
        if (isFrozen()) {
            // Keys wait in the server for our answer, and its key state is not theirs yet.
            for (const auto &strokes : { situation.shortcut, situation.kept })
                for (const pellix::KeyStroke &stroke : strokes)
                    fakeKey(stroke.keycode, stroke.isPress);
        } else if (!situation.shortcut.empty() || !situation.kept.empty()) {
            // The server has every key the user holds down (our grab took their events, not their
            // effect): its modifiers would join the shortcut, and a press of one of them is ignored.
            const pellix::TypingSituation now = pellix::readTypingSituation(m_connection);
            situation.serverDown = now.serverDown;
            situation.userHolds = now.userHolds;
            situation.modifierKeys = now.modifierKeys;
            for (const pellix::KeyStroke &stroke : pellix::planTypedKeys(situation))
                fakeKey(stroke.keycode, stroke.isPress);
        }
        if (grabsServer)
            xcb_ungrab_server(m_connection);
        xcb_flush(m_connection);
        settleRecord();
        m_keeping = false;
        m_holdsKeyboard = false;
        m_kept.clear();
        m_firstKeptAt.reset();
        m_lastRaw = LastRaw {};
        for (xcb_generic_event_t *event : later) {
            handleEvent(event);
            std::free(event);
        }
    }

    bool isFrozen() const
    {
        return std::any_of(m_frozen.begin(), m_frozen.end(), [](const Frozen &f) { return !f.answered; });
    }

    bool hold(std::uint64_t serial, std::chrono::milliseconds duration)
    {
        for (Frozen &f : m_frozen) {
            if (f.serial != serial || f.answered)
                continue;
            f.deadline = std::max(f.deadline, Clock::now() + std::min(duration, kMaxHold));
            f.isHeld = true;
            return true;
        }
        return false;
    }

    /// The key is the application's to decide unless the watchdog let it go already (a freeze a grab
    /// change ended was ours, and went nowhere): the application's answer comes, and the watchdog
    /// waits for it like for a held key.
    bool claim(std::uint64_t serial)
    {
        for (Frozen &f : m_frozen) {
            if (f.serial != serial)
                continue;
            if (f.wentOn)
                return false;
            if (!f.answered) {
                // Long enough for a decision under way, and never much past the bound a key waits
                // for a pellix that runs: one that hangs in its decision does not hold the keyboard.
                f.deadline = std::max(
                    f.deadline, std::min(Clock::now() + kMaxHold, f.typedAt + kMaxWaitWhileRunning + kClaimGrace));
                f.isHeld = true;
            }
            return true;
        }
        // Too old to be remembered: it was answered long ago, by us or by the application.
        return false;
    }

    /// The application did not answer in time: the key goes to the applications, and so does
    /// every key after it until the application speaks again.
    void replay(Frozen &f)
    {
        xcb_allow_events(m_connection, XCB_ALLOW_REPLAY_KEYBOARD, XCB_CURRENT_TIME);
        f.answered = true;
        f.wentOn = true;
        if (f.isPress)
            m_lastPressWentOn = std::max(m_lastPressWentOn, f.serial);
        const bool released = m_holdsKeyboard;
        m_holdsKeyboard = false;
        m_isUnresponsive = true;
        GrabberEventHeader header;
        header.kind = EventKind::WatchdogAnswered;
        header.releasedKeyboard = released ? 1 : 0;
        header.serial = f.serial;
        if (!send(header, nullptr, 0))
            m_resyncReleasedKeyboard = m_resyncReleasedKeyboard || released;
    }

    void answerOverdue()
    {
        const auto now = Clock::now();
        for (Frozen &f : m_frozen) {
            if (f.answered)
                continue;
            // A key held on purpose waits no longer than a second for a stopped application.
            const bool heldTooLong
                = f.isHeld && now >= f.arrivedAt + kMaxWaitWhileStopped && applicationIsStopped();
            if (heldTooLong) {
                replay(f);
                continue;
            }
            if (now < f.deadline)
                continue;
            // An application that runs is only busy (a loaded machine): a key it does not get is
            // a trigger lost and a step typed into the window. It is waited for a while longer,
            // looking again whether it was stopped meanwhile.
            const auto runningBound = f.typedAt + kMaxWaitWhileRunning;
            if (!f.isHeld && now < runningBound && !applicationIsStopped()) {
                f.deadline = std::min(runningBound, now + kStoppedCheckInterval);
                continue;
            }
            replay(f);
        }
    }

    /// Never waits: a stopped application must not stop this loop and its watchdog. What the socket
    /// has no room for waits here, in order, up to kMaxUnsent messages (kept keys typed again come
    /// faster than the tap reads them); beyond that it is dropped, and so is everything after it
    /// until the Resync notice went out, so the tap learns where its view of the keyboard has a gap.
    bool send(const GrabberEventHeader &header, const void *data, std::size_t size)
    {
        if (m_owesResync || !m_eventsOpen)
            return false;
        std::vector<char> message(sizeof header + size);
        std::memcpy(message.data(), &header, sizeof header);
        if (size)
            std::memcpy(message.data() + sizeof header, data, size);
        if (m_unsent.empty()) {
            if (::send(kEventsFd, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0)
                return true;
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOBUFS)
                return false;
        }
        if (m_unsent.size() < kMaxUnsent) {
            m_unsent.push_back(std::move(message));
            return true;
        }
        m_owesResync = true;
        return false;
    }

    /// Sends what waits, as far as the socket takes it.
    void sendUnsent()
    {
        while (m_eventsOpen && !m_unsent.empty()) {
            const std::vector<char> &message = m_unsent.front();
            if (::send(kEventsFd, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOBUFS)
                    m_unsent.clear();
                return;
            }
            m_unsent.pop_front();
        }
    }

    bool owesNotice() const
    {
        return m_eventsOpen && (m_owesResync || m_pendingAlive != 0 || !m_unsent.empty());
    }

    void sendNotices()
    {
        sendUnsent();
        if (!m_eventsOpen)
            return;
        if (m_owesResync && m_unsent.empty()) {
            GrabberEventHeader header;
            header.kind = EventKind::Resync;
            header.releasedKeyboard = m_resyncReleasedKeyboard ? 1 : 0;
            if (::send(kEventsFd, &header, sizeof header, MSG_NOSIGNAL | MSG_DONTWAIT) < 0)
                return;
            m_owesResync = false;
            m_resyncReleasedKeyboard = false;
        }
        if (m_pendingAlive != 0) {
            GrabberEventHeader header;
            header.kind = EventKind::Alive;
            header.serial = m_pendingAlive;
            if (::send(kEventsFd, &header, sizeof header, MSG_NOSIGNAL | MSG_DONTWAIT) >= 0)
                m_pendingAlive = 0;
        }
    }

    /// The application closed the tap (or died): what is frozen goes to the applications, and no
    /// grab outlives the tap.
    void finish()
    {
        if (m_keeping)
            finishKeeping(nullptr);
        for (Frozen &f : m_frozen) {
            if (!f.answered) {
                xcb_allow_events(m_connection, XCB_ALLOW_REPLAY_KEYBOARD, XCB_CURRENT_TIME);
                f.answered = true;
            }
        }
        xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME);
        xcb_ungrab_key(m_connection, XCB_GRAB_ANY, m_root, XCB_MOD_MASK_ANY);
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    std::chrono::milliseconds m_watchdog { 500 };
    std::deque<Frozen> m_frozen;
    std::uint64_t m_nextSerial = 1;
    bool m_holdsKeyboard = false;
    bool m_isUnresponsive = false;
    /// Keys typed after a sequence's last step, until the application's keys are typed first.
    bool m_keeping = false;
    Clock::time_point m_keepDeadline;
    /// When the first kept key came.
    std::optional<Clock::time_point> m_firstKeptAt;
    /// Keeping ended by itself, or came after keys it was meant for went on: what the application
    /// types for it is not typed (TypeKeys answers wentAhead).
    bool m_keysWentAhead = false;
    /// The newest key press (by serial) that reached the applications without the application's
    /// decision: let go by the watchdog, or not grabbed at all.
    std::uint64_t m_lastPressWentOn = 0;
    TypingRecord *m_record = nullptr;
    std::optional<Clock::time_point> m_stoppedCheckedAt;
    bool m_isApplicationStopped = false;
    /// Keys our own typing left down.
    std::bitset<256> m_typedDown;
    /// The keys down as the raw events of the session tell, repeats aside.
    std::bitset<256> m_rawDown;
    /// The request for the keyboard controls whose reply cancels the server's repeat.
    std::optional<unsigned int> m_repeatControls;
    std::vector<std::pair<std::uint8_t, bool>> m_kept;
    bool m_eventsOpen = true;
    bool m_owesResync = false;
    bool m_resyncReleasedKeyboard = false;
    std::uint64_t m_pendingAlive = 0;
    struct LastRaw
    {
        std::uint64_t serial = 0;
        std::uint32_t keycode = 0;
        bool isPress = false;
        bool underOurGrab = false;
    };
    /// The raw key event forwarded last, while nothing else came after it.
    LastRaw m_lastRaw;
    /// Messages the events socket had no room for yet, oldest first.
    std::deque<std::vector<char>> m_unsent;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: pellix-keyboard-grabber <display> <watchdog milliseconds> [first serial]\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    Grabber grabber;
    // A replacement grabber numbers on from where its predecessor could not reach, so an answer or
    // a twin of the old one is never taken for one of the new one's events.
    const std::uint64_t firstSerial = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
    if (!grabber.open(argv[1], std::atoi(argv[2]), firstSerial))
        return 1;
    return grabber.run();
}
