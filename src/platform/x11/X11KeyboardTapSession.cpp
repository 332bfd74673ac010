/*
 * Connects to the X server, keeps a picture of its keymap and held keys, and turns the session's
 * public calls into work on one shared Private object. create() opens the connection, starts the
 * grabber and then the reader; enable() later takes over the held keys, asks for the grabs and
 * waits until the grabber has worked through them. Suppressing, keeping and invalidating record
 * the new state first and leave the rest for later when called inside the callback. Invalidation
 * is final: once invalidated, a session cannot be enabled again.
 */
#include "platform/x11/X11KeyboardTapSession.h"

#include "core/Log.h"
#include "platform/x11/X11KeyboardTapSessionPrivate.h"

#include <xcb/xinput.h>
#include "platform/x11/XcbXkb.h"
#include <xkbcommon/xkbcommon-x11.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellix {

using namespace keyboardtap;


// Each step relies on the one before it: extension checks need the connection, the keymap needs
// the XKB setup and the core keyboard's id, and the grabber is started last. A false return makes
// create() log the reason and give back null.
bool X11KeyboardTapSession::Private::open(const QByteArray &displayName, QString *reason)
{
    grabberDisplay = displayName;
    // Given a null name, xcb takes the display from the DISPLAY variable. A failed connection
    // normally comes back as an object in an error state, so the null test alone would not catch
    // it.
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
    // Asks for 2.2 but settles for 2.1: a server answering 2.1 passes and one answering 2.0 is
    // refused, as is a missing reply.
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
    // Leaves the keymap as it was when reading fails; at this point there is none yet, so a null
    // keymap means that the first read failed.
    refreshKeymap();
    if (!keymap) {
        *reason = u"the keymap cannot be read"_s;
        return false;
    }

    const uint16_t xkbEvents = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
    // The same mask is passed as affected and as select-all, so these two events come with all
    // their details and no detail list is needed.
    xcb_xkb_select_events(connection, XCB_XKB_ID_USE_CORE_KBD, xkbEvents, 0, xkbEvents, 0xff, 0xff, nullptr);

    mainWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    readerWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (mainWakeFd < 0 || readerWakeFd < 0) {
        *reason = u"cannot create the wake-up descriptors"_s;
        return false;
    }
    // Selecting events has no reply to wait for, so the request could otherwise stay in xcb's
    // output buffer.
    xcb_flush(connection);
    return startGrabber(displayName, reason);
}

void X11KeyboardTapSession::Private::refreshKeymap()
{
    // Built before the old keymap is released, so a failed read keeps the previous keymap and
    // modifier map in use.
    xkb_keymap *newKeymap
        = xkb_x11_keymap_new_from_device(xkbContext, connection, coreKeyboard, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!newKeymap)
        return;
    if (keymap)
        xkb_keymap_unref(keymap);
    keymap = newKeymap;
    // Must follow the assignment: the search for Num Lock looks through the keymap just stored.
    readModifierMap();
}

void X11KeyboardTapSession::Private::readModifierMap()
{
    auto reply = owned(xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
    if (!reply)
        return;
    const xcb_keycode_t *keycodes = xcb_get_modifier_mapping_keycodes(reply.get());
    std::vector<std::vector<quint8>> modifierMap(8);
    // The reply is one flat array, a row of keycodes_per_modifier entries for each of the eight
    // modifiers. With 4 per modifier, the row of modifier 4 (Mod2) starts at index 16.
    for (std::size_t modifier = 0; modifier < 8; ++modifier)
        for (std::size_t i = 0; i < reply->keycodes_per_modifier; ++i)
            modifierMap[modifier].push_back(keycodes[modifier * reply->keycodes_per_modifier + i]);
    heldKeys.setModifierMap(modifierMap);
    // Lets the modifier map be matched with Num Lock, which has no fixed modifier bit in X11. A
    // key counts if the symbol is on any of its layouts and levels.
    lockModifiers = XLockModifiers::fromModifierMap(modifierMap, [this](quint8 keycode) {
        for (xkb_layout_index_t layout = 0; layout < xkb_keymap_num_layouts_for_key(keymap, keycode); ++layout) {
            for (xkb_level_index_t level = 0; level < xkb_keymap_num_levels_for_key(keymap, keycode, layout); ++level) {
                const xkb_keysym_t *syms = nullptr;
                // A key without symbols gives a count of 0, so the range is empty and the search
                // finds nothing; the lower bound keeps a negative count from making the range
                // invalid.
                const int count = std::max(0, xkb_keymap_key_get_syms_by_level(keymap, keycode, layout, level, &syms));
                if (std::find(syms, syms + count, xkb_keysym_t(XKB_KEY_Num_Lock)) != syms + count)
                    return true;
            }
        }
        return false;
    });
}

// Makes a round trip to the server. A failed query gives an empty set, which callers cannot tell
// from no key being down.
KeySet X11KeyboardTapSession::Private::readServerKeysDown()
{
    KeySet keys;
    if (auto reply = owned(xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr))) {
        // X keycodes start at 8, and the reply has one bit for each: keycode 38 is bit 6 of byte
        // 4.
        for (int keycode = 8; keycode < 256; ++keycode)
            if (reply->keys[keycode / 8] & (1u << (keycode % 8)))
                keys.set(static_cast<std::size_t>(keycode));
    }
    return keys;
}

void X11KeyboardTapSession::Private::takeServerKeys(const KeySet &serverKeys, bool isDrift)
{
    // The correction is made whatever isDrift says; the tests below only decide whether it is
    // logged. Drift is reported once per session, and enable() passes false because a difference
    // is expected there.
    const KeySet differing = heldKeys.correct(serverKeys);
    if (!isDrift || differing.none() || reportedKeyDrift)
        return;
    reportedKeyDrift = true;
    QStringList keys;
    for (std::size_t keycode = 0; keycode < differing.size(); ++keycode)
        if (differing.test(keycode))
            keys.append(QString::number(keycode) + (serverKeys.test(keycode) ? u" down"_s : u" up"_s));
    logMessage(LogLevel::Error, kLogCategory,
        u"The keys held down as the keyboard tap saw them differed from the server's, which were taken instead "
        "(keycodes: "_s + keys.join(u", "_s) + u"); later differences are corrected without a message"_s);
}

ModifierFlags X11KeyboardTapSession::Private::currentFlags() const
{
    return XKeycodeTable::modifierFlags(heldKeys.modifiers());
}

// Whatever could still use the connection or the descriptors is ended before they are closed.
// Pointers are cleared and descriptors set to -1 after release, so those steps are skipped if they
// are met again.
void X11KeyboardTapSession::Private::shutDown()
{
    if (keeper) {
        // Waits for a call in progress; the grabber types what it kept when it ends.
        X11OwnKeyEvents::removeKeyKeeper(keeper.get());
        // Destroyed only after its removal, because X11OwnKeyEvents was given a bare pointer to
        // it.
        keeper.reset();
    }
    setKeeping(Keeping::No);
    stopReaderThread();
    closeTypingRecord();
    if (notifier) {
        notifier->setEnabled(false);
        // Deleted later rather than here, as is the rule for a QObject that may be in the middle
        // of its own signal; the timers below are treated alike.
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
        // Cleared at once although the timer lives a little longer: its timeout handler tests this
        // pointer after processQueued() to see whether to go on.
        replyTimer = nullptr;
    }
    if (restartTimer) {
        restartTimer->stop();
        restartTimer->deleteLater();
        restartTimer = nullptr;
    }
    isHolding = false;
    // The grabber is a separate process with its own connection, so closing ours below would not
    // end it.
    endGrabber();
    if (connection) {
        xcb_disconnect(connection);
        connection = nullptr;
    }
    holdsKeyboard.store(false);
    if (keymap)
        xkb_keymap_unref(keymap);
    if (xkbContext)
        xkb_context_unref(xkbContext);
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
    // Has to be owned by a shared_ptr, since ask() calls shared_from_this() and the timers hold
    // weak references.
    auto d = std::make_shared<Private>();
    d->callback = std::move(callback);
    d->options = options;
    QString reason;
    if (!d->open(displayName, &reason)) {
        logMessage(LogLevel::Error, kLogCategory, u"No keyboard tap: "_s + reason);
        return nullptr;
    }
    d->startReader();
    d->keeper = makeTapKeyKeeper(d.get());
    X11OwnKeyEvents::setKeyKeeper(d->keeper.get());
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<X11KeyboardTapSession>(new X11KeyboardTapSession(std::move(d)));
}

X11KeyboardTapSession::X11KeyboardTapSession(std::shared_ptr<Private> d)
    : d(std::move(d))
{ }

X11KeyboardTapSession::~X11KeyboardTapSession()
{
    // Destroying the session inside the callback does not shut down here; the Private object
    // outlives it, and the shutdown follows when the callback returns.
    if (!d->isInvalidated)
        invalidate();
}

void X11KeyboardTapSession::enable()
{
    if (d->isInvalidated || d->isEnabled)
        return;
    d->isEnabled = true;
    // The stream starts from the keys the server has down now.
    d->refreshKeymap();
    // Follows the keymap refresh, which also renews the modifier map that heldKeys works with.
    d->takeServerKeys(d->readServerKeysDown(), false);
    // In order before the grabs; nothing waits for its reply.
    d->tell(grabber::RequestKind::SelectRawEvents);
    // Our own connection sees every key press too (XInput 2.1 and later deliver raw events
    // whoever holds a grab), so the reader can tell when the grabber stops answering.
    struct
    {
        xcb_input_event_mask_t header;
        // Has to sit directly behind the header: its length of 1 tells xcb to read one 32-bit mask
        // word from there.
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
    // Set before the shutdown, so that takeReplies() stops handing replies to their handlers.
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
    // The lists are compared in order, so the same tokens in another order count as a change and
    // the grabs are applied again.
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
    // Recorded even before enable(), which takes it up when it reconciles the keyboard grab.
    d->wantsKeyboard = suppressing;
    // Inside the callback the grab changes after the frozen key was answered (a replay would end
    // a keyboard grab taken before it); the event loop applies it then.
    if (!d->insideCallback)
        d->reconcileKeyboardGrab();
}

// Returns whether events are held after the call, so asking to end holding gives false.
bool X11KeyboardTapSession::setHoldingEvents(bool holding)
{
    if (!holding) {
        d->endHolding();
        return false;
    }
    if (d->isInvalidated || !d->isEnabled)
        return false;
    // A repeated request does not restart the timer: the limit counts from the first one.
    if (d->isHolding)
        return true;
    d->isHolding = true;
    if (!d->holdTimer) {
        d->holdTimer = new QTimer;
        d->holdTimer->setSingleShot(true);
        d->holdTimer->setTimerType(Qt::PreciseTimer);
        // A weak reference, so a pending timer does not keep a destroyed session alive.
        std::weak_ptr<Private> weak = d;
        QObject::connect(d->holdTimer, &QTimer::timeout, d->holdTimer, [weak] {
            if (auto self = weak.lock()) {
                logMessage(LogLevel::Error, kLogCategory, u"Held keys were not asked for in time; they go on"_s);
                self->endHolding();
            }
        });
    }
    // Fractions of a second count: a holdSeconds of 0.5 gives 500 ms.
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
    // While a grabber is starting or gone, request() and ask() send nothing, so keeping could not
    // begin.
    if (d->isInvalidated || !d->isEnabled || d->isGrabberGone.load() || d->isAwaitingStart.load())
        return false;
    // Asked counts as success like Yes, so a second call does not begin keeping twice.
    if (const Private::Keeping state = d->currentKeeping();
        state == Private::Keeping::Asked || state == Private::Keeping::Yes)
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
    // Stays usable after invalidation, when shutDown() has set it to false.
    return d->holdsKeyboard.load();
}

} // namespace pellix
