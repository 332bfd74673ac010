#include "platform/x11/X11KeyEventPoster.h"

#include "config/KeyTokenCodec.h"
#include "core/Log.h"
#include "platform/x11/X11AccessibilityProbe.h"
#include "platform/x11/X11CommandsEwmh.h"
#include "platform/x11/X11OwnKeyEvents.h"
#include "platform/x11/X11WindowActivator.h"
#include "platform/x11/XKeycodeTable.h"
#include "platform/x11/XServerKeyState.h"

#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

constexpr int kFlagsChangedType = 12;
constexpr int kKeyDownType = 10;
// Result of a post whose key has no X keycode.
constexpr int kNoKeycodeResult = -1;
// Result of a shortcut not typed because keys typed after its sequence reached the application
// first.
constexpr int kKeysWentAheadResult = -2;

void logError(const QString &message)
{
    logMessage(LogLevel::Error, u"KeyboardShortcut"_s, message);
}

// Whether an event presses (true) or releases its key. A flags-changed event presses its
// modifier when the flags after the change hold that modifier's bit.
bool isPress(int type, quint16 keyCode, quint64 flags)
{
    if (type == kFlagsChangedType) {
        const auto modifier = KeyTokenCodec::modifierForKeyCode(keyCode);
        return modifier && (flags & modifier->mask);
    }
    return type == kKeyDownType;
}

class XTestConnection final : public KeyboardShortcutConnection
{
public:
    explicit XTestConnection(std::unique_ptr<X11CommandsEwmh> x)
        : m_x(std::move(x))
    { }

    int postEvent(int type, quint16 keyCode, quint64 flags, quint32) override
    {
        // Nothing of the shortcut was typed, so there is nothing to release either.
        if (m_keysWentAhead)
            return 0;
        const auto keycode = XKeycodeTable::xKeycode(keyCode);
        if (!keycode)
            return kNoKeycodeResult;
        // Typed together once every key of the shortcut is up again: what the server has down then
        // decides how.
        m_shortcut.push_back({ *keycode, isPress(type, keyCode, flags) });
        m_down += m_shortcut.back().isPress ? 1 : -1;
        if (m_down <= 0 || m_shortcut.size() >= kMaxTyped)
            return typeShortcut();
        return 0;
    }

    int close() override
    {
        const int result = typeShortcut();
        const int error = xcb_connection_has_error(m_x->connection());
        m_x.reset();
        return result != 0 ? result : error;
    }

private:
    // A shortcut is at most four modifiers and a key, pressed and released.
    static constexpr std::size_t kMaxTyped = 16;

    int typeShortcut()
    {
        if (m_shortcut.empty())
            return 0;
        const std::vector<X11OwnKeyEvents::TypedKey> keys = std::exchange(m_shortcut, {});
        m_down = 0;
        // Keys typed right after the sequence are kept until these went ahead of them: the tap's
        // grabber types both, against the keys the user holds.
        X11OwnKeyEvents::Keeping keeping = X11OwnKeyEvents::keepsKeys();
        if (keeping == X11OwnKeyEvents::Keeping::Yes) {
            for (const X11OwnKeyEvents::TypedKey &key : keys)
                X11OwnKeyEvents::announce(key.keycode, key.isPress);
            const X11OwnKeyEvents::TypedAhead typed = X11OwnKeyEvents::typeAheadOfKeptKeys(keys);
            if (typed == X11OwnKeyEvents::TypedAhead::Typed)
                return 0;
            // Keeping ended without them (its process is gone): typed here, still in order.
            for (const X11OwnKeyEvents::TypedKey &key : keys)
                X11OwnKeyEvents::withdraw(key.keycode, key.isPress);
            if (typed == X11OwnKeyEvents::TypedAhead::WentAhead)
                keeping = X11OwnKeyEvents::Keeping::WentAhead;
        }
        if (keeping == X11OwnKeyEvents::Keeping::WentAhead) {
            // Sent now, the shortcut would land after keys the user typed after it (pellix was
            // stopped past the bound those keys wait for it).
            logError(u"keys typed after the sequence reached the application first; the shortcut is not sent"_s);
            m_keysWentAhead = true;
            return kKeysWentAheadResult;
        }
        // Read and typed under a server grab, so that no key of the user's comes between. While
        // the tap holds the keyboard the keys the user typed wait in the server, and its key state
        // is not theirs yet: typed as they come then.
        xcb_connection_t *connection = m_x->connection();
        xcb_grab_server(connection);
        std::vector<KeyStroke> typed;
        for (const X11OwnKeyEvents::TypedKey &key : keys)
            typed.push_back({ key.keycode, key.isPress });
        if (!X11OwnKeyEvents::tapHoldsKeys()) {
            TypingSituation situation = readTypingSituation(connection);
            situation.shortcut = std::move(typed);
            typed = planTypedKeys(situation);
        }
        int result = 0;
        for (const KeyStroke &stroke : typed) {
            if (const int error = post(stroke.keycode, stroke.isPress); error != 0 && result == 0)
                result = error;
        }
        xcb_ungrab_server(connection);
        xcb_flush(connection);
        return result;
    }

    int post(quint8 keycode, bool press)
    {
        // Announced first: the server may deliver the event to our own tap before the check returns.
        X11OwnKeyEvents::announce(keycode, press);
        const xcb_void_cookie_t cookie = xcb_test_fake_input_checked(
            m_x->connection(), press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_generic_error_t *error = xcb_request_check(m_x->connection(), cookie);
        if (!error)
            return 0;
        X11OwnKeyEvents::withdraw(keycode, press);
        const int code = error->error_code;
        std::free(error);
        return code;
    }

    std::unique_ptr<X11CommandsEwmh> m_x;
    std::vector<X11OwnKeyEvents::TypedKey> m_shortcut;
    // Presses less releases among m_shortcut.
    int m_down = 0;
    bool m_keysWentAhead = false;
};

class XSendEventSource final : public KeyboardShortcutEventSource
{
public:
    explicit XSendEventSource(std::unique_ptr<X11CommandsEwmh> x)
        : m_x(std::move(x))
    { }

    bool makeEvent(const KeyboardShortcutEvent &event) override
    {
        const auto keycode = XKeycodeTable::xKeycode(event.keyCode);
        if (!keycode)
            return false;
        const int type = event.type == KeyboardShortcutEvent::EventType::FlagsChanged ? kFlagsChangedType
            : event.type == KeyboardShortcutEvent::EventType::KeyDown                 ? kKeyDownType
                                                                                      : 11;
        const bool press = isPress(type, event.keyCode, event.flags);
        // An X event carries the modifier state from just before it; for a modifier key that is
        // the state without (press) or with (release) its own bit.
        quint64 before = event.flags;
        if (type == kFlagsChangedType) {
            if (const auto modifier = KeyTokenCodec::modifierForKeyCode(event.keyCode))
                before = press ? (before & ~modifier->mask) : (before | modifier->mask);
        }
        xcb_key_press_event_t x {};
        x.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
        x.detail = *keycode;
        x.time = XCB_CURRENT_TIME;
        x.root = m_x->root();
        x.same_screen = 1;
        x.state = XKeycodeTable::xModifierState(before);
        m_events.push_back(x);
        return true;
    }

    bool postEvents(qint32 processIdentifier) override
    {
        const xcb_window_t target = focusedWindowOf(processIdentifier);
        if (target == XCB_NONE)
            return false;
        std::vector<xcb_void_cookie_t> cookies;
        for (xcb_key_press_event_t event : m_events) {
            event.event = target;
            event.child = XCB_NONE;
            char buffer[32];
            static_assert(sizeof(event) <= sizeof(buffer));
            std::memset(buffer, 0, sizeof(buffer));
            std::memcpy(buffer, &event, sizeof(event));
            const uint32_t mask
                = event.response_type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE;
            cookies.push_back(xcb_send_event_checked(m_x->connection(), 1, target, mask, buffer));
        }
        // Every request goes out before the first check waits, so this costs one round trip.
        bool delivered = true;
        for (const xcb_void_cookie_t cookie : cookies) {
            if (xcb_generic_error_t *error = xcb_request_check(m_x->connection(), cookie)) {
                delivered = false;
                std::free(error);
            }
        }
        return delivered;
    }

private:
    xcb_window_t focusedWindowOf(qint32 processIdentifier)
    {
        const std::vector<xcb_window_t> clients = m_x->clientsBottomToTop();
        std::vector<xcb_window_t> owned;
        for (auto it = clients.crbegin(); it != clients.crend(); ++it)
            if (m_x->windowProcess(*it) == processIdentifier)
                owned.push_back(*it);
        if (owned.empty())
            return XCB_NONE;
        xcb_get_input_focus_reply_t *focus
            = xcb_get_input_focus_reply(m_x->connection(), xcb_get_input_focus(m_x->connection()), nullptr);
        xcb_window_t focused = focus ? focus->focus : XCB_NONE;
        std::free(focus);
        if (focused != XCB_NONE && focused != XCB_INPUT_FOCUS_POINTER_ROOT) {
            for (const xcb_window_t client : owned)
                if (m_x->isInside(focused, client))
                    return focused;
        }
        return owned.front();
    }

    std::unique_ptr<X11CommandsEwmh> m_x;
    std::vector<xcb_key_press_event_t> m_events;
};

bool displayHasXTest()
{
    X11CommandsEwmh x;
    return x.hasXTest();
}

} // namespace

std::unique_ptr<KeyboardShortcutConnection> openX11KeyEventConnection()
{
    auto x = std::make_unique<X11CommandsEwmh>();
    if (x->connectionError() != 0) {
        logError(u"iohid system open failed result="_s + QString::number(x->connectionError()));
        return nullptr;
    }
    if (!x->hasXTest()) {
        logError(u"iohid system service missing"_s);
        return nullptr;
    }
    return std::make_unique<XTestConnection>(std::move(x));
}

std::unique_ptr<KeyboardShortcutEventSource> makeX11KeyEventSource()
{
    auto x = std::make_unique<X11CommandsEwmh>();
    if (!x->isValid())
        return nullptr;
    return std::make_unique<XSendEventSource>(std::move(x));
}

KeyboardShortcutPlatform makeX11KeyboardShortcutPlatform()
{
    KeyboardShortcutPlatform platform;
    platform.local.isProcessTrusted = [] { return probeX11Accessibility().trusted; };
    platform.local.mayPostEvents = [] { return displayHasXTest(); };
    platform.local.makeEventSource = [] { return makeX11KeyEventSource(); };
    platform.global.checkPostAccess = [] { return displayHasXTest() ? 0U : 1U; };
    platform.global.requestPostAccess = [] { return false; };
    platform.global.openConnection = [] { return openX11KeyEventConnection(); };
    platform.global.keyboardType = [] { return 0U; };
    platform.frontmostProcessIdentifier = [] { return X11WindowActivator::activeProcessIdentifier(); };
    return platform;
}

} // namespace pellix
