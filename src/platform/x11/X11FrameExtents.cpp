/*
 * Finds out how wide a window's frame will be before the window is shown. A value already on the
 * window is used at once; otherwise the window manager is asked through a message to the root, and
 * the window's property is read repeatedly until it appears or time runs out. The request is sent
 * only if the root's list of supported features names it, so an unsupported one costs no wait. The
 * logical-pixel variant runs this on Qt's own connection and blocks its caller meanwhile.
 */
#include "platform/x11/X11FrameExtents.h"

#include <QGuiApplication>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace pellix {

namespace {

// Owns a reply that xcb allocated with malloc. A null reply is fine, since `unique_ptr` does not
// call its deleter for null.
template<typename T>
std::unique_ptr<T, decltype(&std::free)> ownedFrameReply(T *reply)
{
    return { reply, &std::free };
}

xcb_atom_t internFrameAtom(xcb_connection_t *connection, const char *name)
{
    const auto reply = ownedFrameReply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

bool frameRequestOffered(xcb_connection_t *connection, xcb_window_t root, xcb_atom_t supported, xcb_atom_t wanted)
{
    // The length limit counts 32-bit units, so at most 4096 atoms are fetched and searched.
    const auto reply = ownedFrameReply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, supported, XCB_ATOM_ATOM, 0, 4096), nullptr));
    if (!reply || reply->format != 32)
        return false;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    // The value length is in bytes: 40 bytes hold 10 atoms.
    const int count = xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t));
    for (int i = 0; i < count; ++i) {
        if (atoms[i] == wanted)
            return true;
    }
    return false;
}

std::optional<QMargins> readFrameExtents(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t extents)
{
    const auto reply = ownedFrameReply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr));
    // Exactly four 32-bit numbers make 16 bytes; a missing or shorter property is treated as no
    // answer, which keeps the reads below within the reply.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16)
        return std::nullopt;
    // The property lists left, right, top, bottom.
    const auto *value = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    // `QMargins` takes left, top, right, bottom, so the middle values swap: a property of 1, 2,
    // 30, 4 becomes left 1, top 30, right 2, bottom 4.
    return QMargins(int(value[0]), int(value[2]), int(value[1]), int(value[3]));
}

} // namespace

std::optional<QMargins> requestFrameExtents(
    xcb_connection_t *connection, xcb_window_t window, std::chrono::milliseconds timeout)
{
    if (!connection || xcb_connection_has_error(connection) || window == XCB_WINDOW_NONE)
        return std::nullopt;
    const xcb_atom_t extents = internFrameAtom(connection, "_NET_FRAME_EXTENTS");
    if (const auto known = readFrameExtents(connection, window, extents))
        return known;
    // Fetched for its root, which is the root of the screen the window is on; it also fails if the
    // window no longer exists.
    const auto geometry = ownedFrameReply(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    if (!geometry)
        return std::nullopt;
    const xcb_atom_t request = internFrameAtom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    if (!frameRequestOffered(connection, geometry->root, internFrameAtom(connection, "_NET_SUPPORTED"), request))
        return std::nullopt;

    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = request;
    // These masks on the root direct the message to the client that manages top-level windows
    // there.
    xcb_send_event(connection, 0, geometry->root,
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char *>(&message));
    xcb_flush(connection);
    // The window manager answers by setting the property, usually within a millisecond or two.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The deadline is tested between reads, so a slow round trip can run past it, and a timeout of
    // zero never looks for the answer.
    while (std::chrono::steady_clock::now() < deadline) {
        if (const auto answer = readFrameExtents(connection, window, extents))
            return answer;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

QMargins estimateFrame(quintptr window, qreal devicePixelRatio)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11)
        return {};
    // Long enough for a busy window manager; one that does not answer costs this once per window.
    constexpr std::chrono::milliseconds kAnswerTimeout(100);
    const auto extents = requestFrameExtents(x11->connection(), xcb_window_t(window), kAnswerTimeout);
    if (!extents)
        return {};
    // Rounds up so that the estimate does not fall short of the frame: 37 device pixels at a ratio
    // of 1.5 are 24.67 and become 25. The ratio must not be zero.
    const auto logical = [devicePixelRatio](int pixels) { return int(std::ceil(pixels / devicePixelRatio)); };
    return QMargins(logical(extents->left()), logical(extents->top()), logical(extents->right()),
        logical(extents->bottom()));
}

} // namespace pellix
