// The main thread's decisions about queued keys: what the callback sees, how a frozen key is answered,
// and holding.

#include "platform/x11/X11KeyboardTapSessionPrivate.h"

#include "core/KeyTrace.h"
#include "core/Log.h"

#include <xcb/xinput.h>
#include "platform/x11/XcbXkb.h"

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace pellix {

using namespace keyboardtap;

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
    // The grabber lets every grabbed key go while we are silent: we are back, and the keys typed
    // from now on are ours to decide again, after those it let go (which we only take note of).
    if (watchdogAnswered.exchange(false))
        tell(grabber::RequestKind::Ping);
    // Held events stay queued, in order, until holding ends (an event may start holding); so do
    // events behind a request whose reply is still to come: what they mean depends on it.
    while (!isHolding) {
        if (repliesAwaited > 0) {
            // Decided once the replies are in, and what follows the queue's end with them.
            if (watchdogAnswered.exchange(false))
                tell(grabber::RequestKind::Ping);
            return;
        }
        if (claimNext())
            return; // decided once the grabber answered
        Queued queued;
        {
            std::lock_guard lock(mutex);
            if (queue.empty())
                break;
            queued = std::move(queue.front());
            queue.pop_front();
        }
        if (queued.serial != 0)
            lastTakenSerial = queued.serial;
        // The grab event of a raw press comes right after it from the grabber, or never.
        if (!queued.event || queued.serial != 0)
            endWaitsForTwins(queued.event ? queued.twinSerial : 0);
        if (isInvalidated)
            return;
        if (queued.event)
            processEvent(queued);
        else if (queued.keepingEnded)
            grabberEndedKeeping(queued.serverKeys, queued.keepingLapsed);
        else {
            if (queued.letGoByWatchdog && isEnabled)
                reportKeyLetGo(queued.letGoKeycode);
            deliverKeysLetGo(queued.resync);
        }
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

bool X11KeyboardTapSession::Private::claimNext()
{
    quint64 serial = 0;
    {
        std::lock_guard lock(mutex);
        if (queue.empty() || !queue.front().event || queue.front().kept || queue.front().letGo)
            return false;
        if ((queue.front().event->response_type & 0x7f) != XCB_KEY_PRESS)
            return false;
        for (const Frozen &f : frozen) {
            if (f.serial == queue.front().serial && !f.answered && !f.isClaimed)
                serial = f.serial;
        }
    }
    if (serial == 0)
        return false;
    grabber::GrabberRequest message;
    message.kind = grabber::RequestKind::Claim;
    message.serial = serial;
    ask(message, [this, serial](bool ours) {
        std::lock_guard lock(mutex);
        for (Frozen &f : frozen) {
            if (f.serial != serial)
                continue;
            f.isClaimed = true;
            if (ours) {
                reportedKeyLetGo = false;
            } else if (!f.answered) {
                // Let go by the watchdog (or by a grabber that is gone): the applications have it.
                f.answered = true;
                f.answeredByWatchdog = true;
            }
        }
    });
    return true;
}

void X11KeyboardTapSession::Private::reportKeyLetGo(quint8 keycode)
{
    if (reportedKeyLetGo)
        return;
    reportedKeyLetGo = true;
    const QString key = keycode != 0
        ? u"the key "_s + KeyTokenCodec::keyNameOrCode(XKeycodeTable::virtualKeyCode(keycode))
        : u"a key"_s;
    logMessage(LogLevel::Warning, kLogCategory,
        u"pellix did not decide %1 in time (stopped, or busy for over %2 s): it went to the application as "
        "typed, and so did the keys typed until pellix answered again"_s.arg(key)
            .arg(grabber::kMaxWaitWhileRunningMilliseconds / 1000));
}

void X11KeyboardTapSession::Private::deliverKeysLetGo(bool resync)
{
    if (resync) {
        // Key events were dropped while we were stopped: read the modifiers and the keys down anew.
        refreshKeymap();
        takeServerKeys(readServerKeysDown(), false);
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


void X11KeyboardTapSession::Private::processEvent(const Queued &queued)
{
    const EventPtr &event = queued.event;
    const quint8 type = event->response_type & 0x7f;
    if (type == 0)
        return; // errors of unchecked requests: grabs are checked where they are made
    if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
        const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event.get());
        if (queued.kept) {
            // Typed again once keeping ends, and decided then; the server has it down (or up) now.
            heldKeys.apply(key->detail, type == XCB_KEY_PRESS);
            return;
        }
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
                const std::optional<KeyTapEvent> waiting = std::move(it->waitsForTwin);
                seen.erase(std::next(it).base());
                // A grabbed key on its way when keeping began: the grabber kept it, to be typed again.
                if (!waiting || !isEnabled || !callback || currentKeeping() == Keeping::Yes) {
                    settle(decision);
                    return;
                }
                // The grab took the press, so no other client has it: it may be a step, unless the
                // grabber let it go on its own.
                KeyTapEvent event = *waiting;
                bool reachedApplication = letGo;
                {
                    std::lock_guard lock(mutex);
                    for (const Frozen &f : frozen)
                        reachedApplication
                            = reachedApplication || (frozenSerial && f.serial == *frozenSerial && f.answeredByWatchdog);
                }
                if (reachedApplication && event.type == KeyTapEvent::Type::KeyDown)
                    event.type = KeyTapEvent::Type::DeliveredKeyDown;
                if (const std::optional<KeyEventDecision> answer = callBack(event, frozenSerial, isPress))
                    settle(*answer);
                return;
            }
        }
    }
    // A core event carries the server's modifiers; a raw one gets those of the keys we know are down.
    const quint16 xState = coreState ? *coreState : heldKeys.modifiers();
    const bool mayHaveTwin = source == Source::Raw && isPress && activatesPassiveGrab(keycode, xState);
    // Every raw event is kept for a while: a grab may turn out to have taken it after all.
    auto remember = [&](KeyEventDecision decision, std::optional<KeyTapEvent> waitsForTwin = std::nullopt) {
        if (source != Source::Raw)
            return;
        seen.push_back(
            { serial, isPress, mayHaveTwin, decision, std::chrono::steady_clock::now(), std::move(waitsForTwin) });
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
    const bool wasDown = heldKeys.apply(keycode, isPress);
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
        const bool hasForeignModifiers = (xState & lockModifiers.foreign()) != 0;
        const bool reachedApplication
            = source == Source::Raw && wantsKeyboard && !activatesPassiveGrab(keycode, xState);
        event.type = hasForeignModifiers || reachedApplication ? KeyTapEvent::Type::DeliveredKeyDown
                                                               : KeyTapEvent::Type::KeyDown;
        event.info = KeyEventInfo { virtualKeyCode, flagsBefore, KeyEventKind::KeyDown, wasDown || serverRepeat };
    }

    if (mayHaveTwin) {
        // Its grab event comes next from the grabber and is decided in its place. When another
        // client holds the keyboard (an open menu, a drag, a screen locker) none comes: that client
        // has the key, and it is no step (endWaitsForTwins).
        remember(KeyEventDecision::Pass, event);
        return;
    }
    const std::optional<KeyEventDecision> answer = callBack(event, frozenSerial, isPress);
    if (!answer)
        return;
    const KeyEventDecision decision = *answer;
    remember(decision);
    if (frozenSerial) {
        settleFrozen(*frozenSerial, decision, isPress);
    } else {
        // A raw event's key reached the applications before we saw it: its decision cannot be
        // applied. A window it opened takes the keyboard at once, so fewer keys slip out before it.
        reconcileKeyboardGrab();
    }
}

std::optional<KeyEventDecision> X11KeyboardTapSession::Private::callBack(
    const KeyTapEvent &event, std::optional<quint64> frozenSerial, bool isPress)
{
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
        return std::nullopt;
    }
    return decision;
}

void X11KeyboardTapSession::Private::endWaitsForTwins(quint64 twinSerial)
{
    for (Seen &s : seen) {
        if (!s.waitsForTwin || s.serial == twinSerial)
            continue;
        KeyTapEvent event = std::move(*s.waitsForTwin);
        s.waitsForTwin.reset();
        s.mayHaveTwin = false;
        if (!isEnabled || !callback || event.type != KeyTapEvent::Type::KeyDown)
            continue;
        event.type = KeyTapEvent::Type::DeliveredKeyDown;
        if (!callBack(event, std::nullopt, true))
            return;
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
    if (const Keeping state = currentKeeping(); state == Keeping::Asked || state == Keeping::Yes) {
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

} // namespace pellix
