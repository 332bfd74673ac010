#include "platform/x11/X11KeyboardTapSession.h"

#include "core/Log.h"
#include "platform/x11/XKeycodeTable.h"

#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>
// xkb.h names a structure member `explicit`.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <bitset>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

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

/// Virtual key codes of the modifier keys a re-injected key may need pressed, with their masks.
struct InjectableModifier
{
    ModifierFlags mask;
    quint16 virtualKeyCode;
};
constexpr InjectableModifier kInjectableModifiers[] = {
    { KeyTokenCodec::kCmdMask, 55 },
    { KeyTokenCodec::kCtrlMask, 59 },
    { KeyTokenCodec::kAltMask, 58 },
    { KeyTokenCodec::kShiftMask, 56 },
};

constexpr quint16 kCapsLockVirtualKeyCode = 57;

bool isModifierKey(quint16 virtualKeyCode)
{
    return KeyTokenCodec::modifierForKeyCode(virtualKeyCode).has_value() || virtualKeyCode == kCapsLockVirtualKeyCode;
}

} // namespace

class X11KeyboardTapSession::Private : public std::enable_shared_from_this<Private>
{
public:
    /// Where a key event came from: the raw event stream, or a core event of one of our grabs.
    enum class Source { Raw, Grab };

    struct Queued
    {
        EventPtr event;
        SteadyTime receivedAt;
        /// Ours, unique: server times repeat within a millisecond.
        quint64 serial;
    };

    /// A key press that activated a passive SYNC grab: the keyboard stays frozen until it is answered.
    struct Frozen
    {
        quint64 serial = 0;
        xcb_timestamp_t time = 0;
        quint8 keycode = 0;
        SteadyTime receivedAt;
        bool answered = false;
        bool answeredByWatchdog = false;
    };

    /// A key event already shown to the callback, kept so its twin from the other source is not.
    struct Seen
    {
        quint8 keycode;
        xcb_timestamp_t time;
        bool isPress;
        Source source;
        KeyEventDecision decision;
        /// The modifiers the key was pressed with, for a re-injection the twin may need.
        ModifierFlags flags;
        /// The callback decided it (echoes, releases and keys the watchdog passed are not shown).
        bool wasShown;
    };

    struct Injection
    {
        quint8 keycode;
        bool isPress;
        /// A request sent after the injection: the server makes the events of our fake input
        /// before it reads our next request, so an event sent after it (a larger sequence number)
        /// means this key will not come back any more (the server dropped the release of a key
        /// that was up already).
        uint32_t sentBefore = 0;
        bool isSealed = false;
    };

    ~Private() { shutDown(); }

    bool open(const QByteArray &displayName, QString *reason);
    void shutDown();

    void startReader();
    void readerLoop();
    void wakeReader();

    void processQueued();
    void processEvent(const Queued &queued);
    /// `frozenSerial`: the serial of the press when it froze the keyboard (a passive grab).
    void handleKeyEvent(quint8 keycode, xcb_timestamp_t time, bool isPress, Source source,
        std::optional<quint64> frozenSerial, std::optional<quint16> coreState, bool serverRepeat);
    /// Answers a frozen grabbed press unless the watchdog already did. True when this call answered.
    bool answerFrozen(quint64 serial, KeyEventDecision decision);
    /// Applies the decision about a frozen press together with the keyboard grab it may need.
    void settleFrozen(quint64 serial, KeyEventDecision decision);

    void applyGrabs();
    void releaseGrabs();
    void reconcileKeyboardGrab();
    void retryLater();
    void injectPending();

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
    std::deque<Injection> echoes;
    /// Keys passed during the active grab, injected once it is released.
    struct Reinjection
    {
        quint8 keycode;
        ModifierFlags flags;
    };
    std::vector<Reinjection> reinjections;
    /// Request sequence numbers between which we held the keyboard: a key event sent while the
    /// server had processed our grab came through it, not through a passive grab, and froze nothing.
    struct GrabSpan
    {
        uint32_t from;
        std::optional<uint32_t> until;
    };
    std::deque<GrabSpan> grabSpans;
    bool isWithinKeyboardGrab(uint32_t sequence) const;
    void endGrabSpan(uint32_t sequence);
    QSocketNotifier *notifier = nullptr;
    QTimer *retryTimer = nullptr;
    /// Start of the current retry of refused chord grabs, and of the keyboard grab. Kept apart:
    /// a chord held by another client for good must not restart the keyboard's retry forever.
    std::optional<SteadyTime> chordRetryStartedAt;
    std::optional<SteadyTime> keyboardRetryStartedAt;
    bool reportedKeyboardFailure = false;
    bool insideCallback = false;

    // Shared with the reader thread.
    std::mutex mutex;
    std::deque<Queued> queue;
    std::deque<Frozen> frozen;
    std::atomic<bool> holdsKeyboard { false };
    std::atomic<bool> watchdogReleasedKeyboard { false };
    uint32_t watchdogUngrabSequence = 0;
    std::atomic<bool> stopReader { false };
    quint64 nextSerial = 1;
    std::thread reader;
    int mainWakeFd = -1;
    int readerWakeFd = -1;
};

bool X11KeyboardTapSession::Private::open(const QByteArray &displayName, QString *reason)
{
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
    const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(connection, &xcb_test_id);
    if (!xtest || !xtest->present) {
        *reason = u"the XTEST extension is missing"_s;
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

    // A held key repeats as presses only, so a repeat is told from a new press.
    xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
        XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0);
    const uint16_t xkbEvents = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
    xcb_xkb_select_events(connection, XCB_XKB_ID_USE_CORE_KBD, xkbEvents, 0, xkbEvents, 0xff, 0xff, nullptr);

    mainWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    readerWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (mainWakeFd < 0 || readerWakeFd < 0) {
        *reason = u"cannot create the wake-up descriptors"_s;
        return false;
    }
    xcb_flush(connection);
    return true;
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
    notifier = new QSocketNotifier(mainWakeFd, QSocketNotifier::Read);
    std::weak_ptr<Private> weak = shared_from_this();
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [weak] {
        if (auto self = weak.lock())
            self->processQueued();
    });
    reader = std::thread([this] { readerLoop(); });
}

void X11KeyboardTapSession::Private::wakeReader()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(readerWakeFd, &one, sizeof one);
}

// The reader owns the connection's input: it moves events to the main thread's queue and, because
// it never waits for the main thread, can answer for it when the main thread is busy.
void X11KeyboardTapSession::Private::readerLoop()
{
    const auto watchdog = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(options.watchdogSeconds));
    const int fd = xcb_get_file_descriptor(connection);
    while (!stopReader.load()) {
        // Sleep until input arrives or the next watchdog deadline; with nothing pending there is no
        // deadline, so an idle session never wakes up.
        int timeoutMs = -1;
        {
            std::lock_guard lock(mutex);
            const auto now = std::chrono::steady_clock::now();
            auto consider = [&](SteadyTime since) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(since + watchdog - now);
                const int candidate = std::max(0, static_cast<int>(left.count()) + 1);
                timeoutMs = timeoutMs < 0 ? candidate : std::min(timeoutMs, candidate);
            };
            for (const Frozen &f : frozen)
                if (!f.answered)
                    consider(f.receivedAt);
            if (holdsKeyboard.load() && !queue.empty())
                consider(queue.front().receivedAt);
        }
        pollfd fds[2] = { { fd, POLLIN, 0 }, { readerWakeFd, POLLIN, 0 } };
        poll(fds, 2, timeoutMs);
        if (fds[1].revents & POLLIN) {
            uint64_t value = 0;
            [[maybe_unused]] const ssize_t readBytes = read(readerWakeFd, &value, sizeof value);
        }
        if (stopReader.load())
            break;
        if (xcb_connection_has_error(connection)) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = write(mainWakeFd, &one, sizeof one);
            break;
        }

        bool any = false;
        const auto now = std::chrono::steady_clock::now();
        while (xcb_generic_event_t *raw = xcb_poll_for_event(connection)) {
            EventPtr event(raw);
            std::lock_guard lock(mutex);
            const quint8 type = event->response_type & 0x7f;
            const quint64 serial = nextSerial++;
            if (type == XCB_KEY_PRESS && !holdsKeyboard.load()) {
                const auto *press = reinterpret_cast<const xcb_key_press_event_t *>(event.get());
                frozen.push_back({ serial, press->time, press->detail, now, false, false });
                while (frozen.size() > 16)
                    frozen.pop_front();
            }
            queue.push_back({ std::move(event), now, serial });
            any = true;
        }
        if (any) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = write(mainWakeFd, &one, sizeof one);
        }

        std::lock_guard lock(mutex);
        const auto later = std::chrono::steady_clock::now();
        bool flush = false;
        for (Frozen &f : frozen) {
            if (!f.answered && later - f.receivedAt >= watchdog) {
                // The main thread did not answer in time: the key goes to the application.
                xcb_allow_events(connection, XCB_ALLOW_REPLAY_KEYBOARD, f.time);
                f.answered = true;
                f.answeredByWatchdog = true;
                flush = true;
            }
        }
        if (holdsKeyboard.load() && !queue.empty() && later - queue.front().receivedAt >= watchdog) {
            // The main thread is stuck while we hold the keyboard: give it back to the applications.
            watchdogUngrabSequence = xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME).sequence;
            holdsKeyboard.store(false);
            watchdogReleasedKeyboard.store(true);
            flush = true;
        }
        if (flush)
            xcb_flush(connection);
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
        return;
    }
    if (watchdogReleasedKeyboard.exchange(false)) {
        {
            std::lock_guard lock(mutex);
            endGrabSpan(watchdogUngrabSequence);
        }
        logMessage(
            LogLevel::Error, kLogCategory, u"The main thread did not answer in time; the keyboard grab was released"_s);
    }
    for (;;) {
        Queued queued;
        {
            std::lock_guard lock(mutex);
            if (queue.empty())
                break;
            queued = std::move(queue.front());
            queue.pop_front();
        }
        processEvent(queued);
        if (isInvalidated)
            return;
    }
    reconcileKeyboardGrab();
    injectPending();
}

void X11KeyboardTapSession::Private::processEvent(const Queued &queued)
{
    const EventPtr &event = queued.event;
    const quint8 type = event->response_type & 0x7f;
    // An echo that did not come back by now never will; left behind, it would hide a real key.
    std::erase_if(echoes, [&event](const Injection &echo) {
        return echo.isSealed && static_cast<int32_t>(event->full_sequence - echo.sentBefore) >= 0;
    });
    if (type == 0)
        return; // errors of unchecked requests: grabs are checked where they are made
    if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
        const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event.get());
        const bool isPress = type == XCB_KEY_PRESS;
        std::optional<quint64> frozenSerial;
        if (isPress) {
            const bool throughOurGrab = isWithinKeyboardGrab(event->full_sequence);
            std::lock_guard lock(mutex);
            for (Frozen &f : frozen) {
                if (f.serial != queued.serial)
                    continue;
                if (throughOurGrab)
                    f.answered = true; // nothing is frozen; the watchdog has nothing to answer
                else
                    frozenSerial = f.serial;
            }
        }
        handleKeyEvent(key->detail, key->time, isPress, Source::Grab, frozenSerial, key->state, false);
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
        handleKeyEvent(static_cast<quint8>(raw->detail), raw->time, ge->event_type == XCB_INPUT_RAW_KEY_PRESS,
            Source::Raw, std::nullopt, std::nullopt, serverRepeat);
        return;
    }
    if (type == XCB_MAPPING_NOTIFY) {
        const auto *mapping = reinterpret_cast<const xcb_mapping_notify_event_t *>(event.get());
        if (mapping->request == XCB_MAPPING_KEYBOARD || mapping->request == XCB_MAPPING_MODIFIER) {
            refreshKeymap();
            releaseGrabs();
            applyGrabs();
        }
        return;
    }
    if (xkbEventBase != 0 && type == xkbEventBase) {
        // Every XKB event shares one type; the kind is in the second byte.
        const quint8 xkbType = reinterpret_cast<const uint8_t *>(event.get())[1];
        if (xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkbType == XCB_XKB_MAP_NOTIFY) {
            refreshKeymap();
            releaseGrabs();
            applyGrabs();
        }
    }
}

void X11KeyboardTapSession::Private::handleKeyEvent(quint8 keycode, xcb_timestamp_t time, bool isPress, Source source,
    std::optional<quint64> frozenSerial, std::optional<quint16> coreState, bool serverRepeat)
{
    const bool isFrozenPress = frozenSerial.has_value();
    // Our own re-injected keys come back to us; they were decided already. This is checked before
    // the twins: an injected key often gets the same server time as the grabbed key it retypes,
    // whose twin, when the server sends one, always arrives before we inject.
    bool isEcho = false;
    for (auto it = echoes.begin(); it != echoes.end(); ++it) {
        if (it->keycode == keycode && it->isPress == isPress) {
            echoes.erase(it);
            isEcho = true;
            break;
        }
    }
    // The twin of an event already handled from the other source.
    for (auto it = seen.begin(); !isEcho && it != seen.end(); ++it) {
        if (it->keycode == keycode && it->time == time && it->isPress == isPress && it->source != source) {
            const KeyEventDecision decision = it->decision;
            const ModifierFlags flags = it->flags;
            const bool wasShown = it->wasShown;
            seen.erase(it);
            if (isFrozenPress)
                settleFrozen(*frozenSerial, decision);
            else if (source == Source::Grab && isPress && decision == KeyEventDecision::Pass && wasShown)
                reinjections.push_back({ keycode, flags });
            return;
        }
    }
    auto remember = [&](KeyEventDecision decision, ModifierFlags flags = 0, bool wasShown = false) {
        seen.push_back({ keycode, time, isPress, source, decision, flags, wasShown });
        while (seen.size() > 64)
            seen.pop_front();
    };

    bool skipCallback = isEcho;
    if (isPress && (isFrozenPress || source == Source::Raw)) {
        // The application already has a key the watchdog passed; the engine must not act on it too.
        // Its raw twin comes first in the stream, so it is matched by key and server time.
        std::lock_guard lock(mutex);
        for (const Frozen &f : frozen) {
            const bool same = isFrozenPress ? f.serial == *frozenSerial : f.keycode == keycode && f.time == time;
            if (same && f.answeredByWatchdog)
                skipCallback = true;
        }
    }

    const ModifierFlags flagsBefore = coreState ? XKeycodeTable::modifierFlags(*coreState) : currentFlags();
    const bool wasDown = keysDown.test(keycode);
    keysDown.set(keycode, isPress);
    xkb_state_update_key(state, keycode + 0u, isPress ? XKB_KEY_DOWN : XKB_KEY_UP);
    const quint16 virtualKeyCode = XKeycodeTable::virtualKeyCode(keycode);
    const bool modifierKey = isModifierKey(virtualKeyCode);

    if (skipCallback || !isEnabled || (!isPress && !modifierKey)) {
        // Key-up events of ordinary keys are never shown and always pass.
        remember(KeyEventDecision::Pass);
        if (isFrozenPress)
            answerFrozen(*frozenSerial, KeyEventDecision::Pass);
        return;
    }

    KeyTapEvent event;
    if (modifierKey) {
        event.type = KeyTapEvent::Type::FlagsChanged;
        event.info = KeyEventInfo { virtualKeyCode, currentFlags(), KeyEventKind::FlagsChanged, false };
        if (isPress && wasDown) {
            // A held modifier repeats; that changes nothing.
            remember(KeyEventDecision::Pass);
            if (isFrozenPress)
                answerFrozen(*frozenSerial, KeyEventDecision::Pass);
            return;
        }
    } else {
        event.type = KeyTapEvent::Type::KeyDown;
        event.info = KeyEventInfo { virtualKeyCode, flagsBefore, KeyEventKind::KeyDown, wasDown || serverRepeat };
    }

    const std::shared_ptr<Private> self = shared_from_this();
    const KeyTapCallback call = callback;
    insideCallback = true;
    const KeyEventDecision decision = call(event);
    insideCallback = false;
    if (isInvalidated)
        return;
    remember(decision, modifierKey ? event.info->modifierFlags : flagsBefore, true);

    if (isFrozenPress) {
        settleFrozen(*frozenSerial, decision);
    } else if (source == Source::Grab && decision == KeyEventDecision::Pass && isPress) {
        // The key went to our active grab, but the callback let it through: it is typed again for
        // the applications once the grab is gone, with the modifiers it was pressed with.
        reinjections.push_back({ keycode, modifierKey ? event.info->modifierFlags : flagsBefore });
    }
    // A modifier released during the grab is already up on the server; there is nothing to retype.
    // A raw event's key reached the applications before we saw it: its decision cannot be applied.
}

void X11KeyboardTapSession::Private::settleFrozen(quint64 serial, KeyEventDecision decision)
{
    if (decision == KeyEventDecision::Pass) {
        answerFrozen(serial, decision); // the replay also ends the grab
        return;
    }
    {
        std::lock_guard lock(mutex);
        for (const Frozen &f : frozen)
            if (f.serial == serial && f.answered)
                return;
    }
    if (isEnabled && wantsKeyboard) {
        // Taking the keyboard turns the passive grab into ours and thaws it, before any queued key
        // can slip out to an application.
        reconcileKeyboardGrab();
    } else if (!holdsKeyboard.load()) {
        // Ending the passive grab drops the frozen press and lets the rest (its own release
        // included) reach the applications; the answer below then finds nothing frozen.
        xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
    }
    answerFrozen(serial, decision);
}

bool X11KeyboardTapSession::Private::answerFrozen(quint64 serial, KeyEventDecision decision)
{
    std::lock_guard lock(mutex);
    for (Frozen &f : frozen) {
        if (f.serial != serial)
            continue;
        if (f.answered)
            return false;
        f.answered = true;
        xcb_allow_events(connection,
            decision == KeyEventDecision::Drop ? XCB_ALLOW_ASYNC_KEYBOARD : XCB_ALLOW_REPLAY_KEYBOARD, f.time);
        xcb_flush(connection);
        return true;
    }
    return false;
}

void X11KeyboardTapSession::Private::releaseGrabs()
{
    for (const Grab &grab : grabs)
        for (const quint16 variant : kIgnoredModifierVariants)
            xcb_ungrab_key(connection, grab.keycode, root, grab.modifiers | variant);
    grabs.clear();
}

void X11KeyboardTapSession::Private::applyGrabs()
{
    if (isInvalidated)
        return;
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
            xcb_ungrab_key(connection, grab.keycode, root, grab.modifiers | variant);
    }
    grabs = std::move(kept);
    QStringList failed;
    for (Grab &grab : wanted) {
        if (std::any_of(grabs.begin(), grabs.end(), [&](const Grab &g) { return sameKey(g, grab); }))
            continue;
        std::vector<xcb_void_cookie_t> cookies;
        for (const quint16 variant : kIgnoredModifierVariants)
            cookies.push_back(xcb_grab_key_checked(
                connection, 1, root, grab.modifiers | variant, grab.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC));
        grab.isGranted = true;
        for (const xcb_void_cookie_t cookie : cookies)
            if (auto error = owned(xcb_request_check(connection, cookie)))
                grab.isGranted = false;
        // Kept even when a variant was refused, so the granted variants are released later.
        grabs.push_back(grab);
        if (!grab.isGranted)
            failed.append(grab.token);
    }
    xcb_flush(connection);
    wakeReader(); // replies read here may have queued events the reader has not looked at
    if (failed.isEmpty()) {
        refused.clear();
        chordRetryStartedAt.reset();
        return;
    }
    if (!chordRetryStartedAt)
        chordRetryStartedAt = std::chrono::steady_clock::now();
    if (std::chrono::steady_clock::now() - *chordRetryStartedAt
        < std::chrono::duration<double>(options.grabRetrySeconds)) {
        retryLater();
        return;
    }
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
                self->injectPending();
            }
        });
    }
    retryTimer->start();
}

void X11KeyboardTapSession::Private::reconcileKeyboardGrab()
{
    if (isInvalidated)
        return;
    const bool wanted = isEnabled && wantsKeyboard;
    if (wanted == holdsKeyboard.load()) {
        reportedKeyboardFailure = false;
        keyboardRetryStartedAt.reset();
        return;
    }
    if (!wanted) {
        const uint32_t sequence = xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME).sequence;
        holdsKeyboard.store(false);
        endGrabSpan(sequence);
        xcb_flush(connection);
        return;
    }
    const xcb_grab_keyboard_cookie_t cookie
        = xcb_grab_keyboard(connection, 1, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    auto reply = owned(xcb_grab_keyboard_reply(connection, cookie, nullptr));
    wakeReader();
    if (reply && reply->status == XCB_GRAB_STATUS_SUCCESS) {
        grabSpans.push_back({ cookie.sequence, std::nullopt });
        while (grabSpans.size() > 8)
            grabSpans.pop_front();
        holdsKeyboard.store(true);
        keyboardRetryStartedAt.reset();
        reportedKeyboardFailure = false;
        return;
    }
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

bool X11KeyboardTapSession::Private::isWithinKeyboardGrab(uint32_t sequence) const
{
    for (const GrabSpan &span : grabSpans)
        if (sequence >= span.from && (!span.until || sequence < *span.until))
            return true;
    return false;
}

void X11KeyboardTapSession::Private::endGrabSpan(uint32_t sequence)
{
    for (GrabSpan &span : grabSpans)
        if (!span.until)
            span.until = sequence;
}

void X11KeyboardTapSession::Private::injectPending()
{
    if (reinjections.empty() || holdsKeyboard.load() || isInvalidated)
        return;
    // The server's own key state: the events we have not read yet may already have changed it.
    auto keymap = owned(xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr));
    wakeReader();
    const auto isDown
        = [&keymap](quint8 keycode) { return keymap && (keymap->keys[keycode / 8] & (1u << (keycode % 8))) != 0; };
    const auto modifierHeld = [&isDown](ModifierFlags mask) {
        for (const KeyTokenCodec::ModifierKey &m : KeyTokenCodec::kModifiers) {
            if (m.mask != mask)
                continue;
            for (const quint16 code : { m.leftKeyCode, m.rightKeyCode })
                if (const auto keycode = XKeycodeTable::xKeycode(code); keycode && isDown(*keycode))
                    return true;
        }
        return false;
    };
    auto fake = [this](quint8 keycode, bool isPress) {
        xcb_test_fake_input(
            connection, isPress ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        echoes.push_back({ keycode, isPress, 0, false });
    };
    // The user types on while we inject, so the key state read above may be out of date by the
    // time the server takes our fake input. Nothing injected may therefore rely on it to be
    // undone later: a press we send is always followed by its release, and a modifier we release
    // is not pressed again (a key left down by us would stick until the user pressed it again).
    for (const Reinjection &r : reinjections) {
        std::vector<quint8> pressedModifiers;
        const bool keyIsModifier = isModifierKey(XKeycodeTable::virtualKeyCode(r.keycode));
        if (!keyIsModifier) {
            // Bring the modifiers to the state the key was pressed with.
            for (const InjectableModifier &m : kInjectableModifiers) {
                const bool wanted = (r.flags & m.mask) != 0;
                if (wanted == modifierHeld(m.mask))
                    continue;
                const auto modifierKeycode = XKeycodeTable::xKeycode(m.virtualKeyCode);
                if (!modifierKeycode)
                    continue;
                fake(*modifierKeycode, wanted);
                if (wanted)
                    pressedModifiers.push_back(*modifierKeycode);
            }
        }
        if (keyIsModifier) {
            // A modifier the user still holds is down on the server already, so the applications
            // read it from the state of the keys that follow, and they get its release; only one
            // already released is typed again. Caps Lock toggled the lock when it was pressed,
            // so typing it again would undo that.
            if (!isDown(r.keycode) && XKeycodeTable::virtualKeyCode(r.keycode) != kCapsLockVirtualKeyCode) {
                fake(r.keycode, true);
                fake(r.keycode, false);
            }
            continue;
        }
        // A key the user still holds is pressed again (the server sends it as a repeat) and
        // released at once; the server then drops its later physical release.
        fake(r.keycode, true);
        fake(r.keycode, false);
        for (auto it = pressedModifiers.rbegin(); it != pressedModifiers.rend(); ++it)
            fake(*it, false);
    }
    reinjections.clear();
    const uint32_t marker = xcb_no_operation(connection).sequence;
    for (Injection &echo : echoes) {
        if (!echo.isSealed) {
            echo.sentBefore = marker;
            echo.isSealed = true;
        }
    }
    xcb_flush(connection);
}

void X11KeyboardTapSession::Private::shutDown()
{
    if (reader.joinable()) {
        stopReader.store(true);
        wakeReader();
        reader.join();
    }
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
    if (connection) {
        if (!xcb_connection_has_error(connection)) {
            // Answer a key that may still be frozen, so closing never leaves the keyboard stuck.
            {
                std::lock_guard lock(mutex);
                for (Frozen &f : frozen)
                    if (!f.answered)
                        xcb_allow_events(connection, XCB_ALLOW_REPLAY_KEYBOARD, f.time);
            }
            releaseGrabs();
            if (holdsKeyboard.load())
                xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
            xcb_flush(connection);
        }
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
    xcb_input_event_mask_t header { XCB_INPUT_DEVICE_ALL_MASTER, 1 };
    const uint32_t mask = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE;
    struct
    {
        xcb_input_event_mask_t header;
        uint32_t mask;
    } selection { header, mask };
    xcb_input_xi_select_events(d->connection, d->root, 1, &selection.header);
    d->applyGrabs();
    d->reconcileKeyboardGrab();
    xcb_flush(d->connection);
}

void X11KeyboardTapSession::invalidate()
{
    if (d->isInvalidated)
        return;
    d->isInvalidated = true;
    d->isEnabled = false;
    d->callback = nullptr;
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
    if (!d->insideCallback) {
        d->reconcileKeyboardGrab();
        d->injectPending();
    }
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
