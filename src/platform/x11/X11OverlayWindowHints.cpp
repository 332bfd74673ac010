#include "platform/x11/X11OverlayWindowHints.h"

#include "core/Clock.h"

#include <QGuiApplication>
#include <QRect>
#include <QThread>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

namespace pellix {

namespace {
constexpr quint32 kAllDesktops = 0xFFFFFFFF;
// The wait for the focus holds the first paint of shown choices (their expose waits behind it),
// so it looks as often as the wait for a frame: a look is one short round trip.
constexpr unsigned long kFocusPollMilliseconds = 1;
constexpr unsigned long kFramePollMilliseconds = 1;
constexpr int kShapePollMilliseconds = 10;
// How long a shown window may take to become viewable: 2 s.
constexpr int kShapePolls = 200;
} // namespace

struct X11OverlayWindowHints::Connection
{
    xcb_connection_t *connection = nullptr;
    /// Whether the connection is this object's own, made where Qt has no X connection.
    bool owned = false;
    xcb_ewmh_connection_t ewmh {};
    int screen = 0;
    bool hasEwmh = false;
    bool hasShape = false;

    Connection()
    {
        // Qt's own connection where there is one: the hints are for Qt's windows, requests on it
        // follow Qt's own for the window in order, and a connection of our own would keep its
        // buffers and the server's setup resident for as long as pellix runs.
        if (auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
            connection = x11->connection();
            screen = defaultScreenNumber();
        } else {
            connection = xcb_connect(nullptr, &screen);
            owned = true;
        }
        if (!connection || xcb_connection_has_error(connection)) {
            if (owned)
                xcb_disconnect(connection);
            connection = nullptr;
            return;
        }
        xcb_intern_atom_cookie_t *cookies = xcb_ewmh_init_atoms(connection, &ewmh);
        hasEwmh = xcb_ewmh_init_atoms_replies(&ewmh, cookies, nullptr) != 0;
        // A request of a missing extension would shut the connection down.
        const xcb_query_extension_reply_t *shape = xcb_get_extension_data(connection, &xcb_shape_id);
        hasShape = shape && shape->present;
    }

    ~Connection()
    {
        if (hasEwmh)
            xcb_ewmh_connection_wipe(&ewmh);
        if (owned && connection)
            xcb_disconnect(connection);
    }

    /// The screen the display name asks for, as xcb_connect() tells it.
    static int defaultScreenNumber()
    {
        char *host = nullptr;
        int display = 0;
        int screen = 0;
        if (!xcb_parse_display(nullptr, &host, &display, &screen))
            screen = 0;
        std::free(host);
        return screen;
    }

    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool isValid() const { return connection && hasEwmh; }

    xcb_window_t root() const
    {
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screen && screens.rem; ++i)
            xcb_screen_next(&screens);
        return screens.rem ? screens.data->root : XCB_NONE;
    }
};

X11OverlayWindowHints::X11OverlayWindowHints()
    : m_connection(std::make_unique<Connection>())
{
    m_shapeTimer.setInterval(kShapePollMilliseconds);
    QObject::connect(&m_shapeTimer, &QTimer::timeout, [this] {
        if (announceInputShape(m_shapeWindow) || --m_shapePollsLeft <= 0)
            m_shapeTimer.stop();
    });
}

X11OverlayWindowHints::~X11OverlayWindowHints() = default;

bool X11OverlayWindowHints::isValid() const
{
    return m_connection->isValid();
}

void X11OverlayWindowHints::apply(WId window, SuggestionOverlayMode mode)
{
    if (!isValid() || window == 0)
        return;
    const auto id = static_cast<xcb_window_t>(window);
    // Qt's own map request and its _NET_WM_STATE (which keeps states already set) go out first, so
    // that neither overwrites what is set here.
    if (auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        xcb_flush(x11->connection());
    // Qt asks for the North-West gravity, which keeps the old picture in the corner of a grown
    // window; forgetting it has the server fill the whole window with its background (see
    // setUnpaintedColour) until the new picture is painted.
    const quint32 forget = XCB_GRAVITY_BIT_FORGET;
    xcb_change_window_attributes(m_connection->connection, id, XCB_CW_BIT_GRAVITY, &forget);
    // Before the window maps, the window manager reads the property; afterwards only a request
    // to the root window moves it. Both are harmless in the other state.
    xcb_ewmh_set_wm_desktop(&m_connection->ewmh, id, kAllDesktops);
    xcb_ewmh_request_change_wm_desktop(
        &m_connection->ewmh, m_connection->screen, id, kAllDesktops, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
    // An overlay is no task: taskbars and pagers list every window without these states.
    keepOutOfTaskbarAndPager(id);
    if (mode == SuggestionOverlayMode::ActivationBridge && m_connection->hasShape) {
        // Qt gives a window that stops letting the pointer through an input shape of the size it
        // has then, and keeps it when the window grows: choices shown over a group's smaller rows
        // took the wheel only where those rows had been. With no input shape of its own the
        // window takes the pointer wherever it shows, at every size.
        m_shapeTimer.stop();
        xcb_shape_mask(m_connection->connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, id, 0, 0, XCB_NONE);
        xcb_flush(m_connection->connection);
        return;
    }
    xcb_flush(m_connection->connection);
    announceInputShapeWhenViewable(window);
}

void X11OverlayWindowHints::keepOutOfTaskbarAndPager(quint32 window)
{
    xcb_ewmh_connection_t &ewmh = m_connection->ewmh;
    const xcb_atom_t skipped[] = { ewmh._NET_WM_STATE_SKIP_TASKBAR, ewmh._NET_WM_STATE_SKIP_PAGER };
    // The window manager reads the property when it maps the window and takes requests to the root
    // window once it manages it; either may be the case now.
    std::vector<xcb_atom_t> states;
    xcb_ewmh_get_atoms_reply_t current;
    if (xcb_ewmh_get_wm_state_reply(&ewmh, xcb_ewmh_get_wm_state(&ewmh, window), &current, nullptr)) {
        states.assign(current.atoms, current.atoms + current.atoms_len);
        xcb_ewmh_get_atoms_reply_wipe(&current);
    }
    bool changed = false;
    for (const xcb_atom_t state : skipped) {
        if (std::find(states.begin(), states.end(), state) == states.end()) {
            states.push_back(state);
            changed = true;
        }
    }
    if (changed)
        xcb_ewmh_set_wm_state(&ewmh, window, static_cast<quint32>(states.size()), states.data());
    xcb_ewmh_request_change_wm_state(&ewmh, m_connection->screen, window, XCB_EWMH_WM_STATE_ADD, skipped[0], skipped[1],
        XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
}

void X11OverlayWindowHints::announceInputShapeWhenViewable(WId window)
{
    if (!m_connection->hasShape)
        return;
    // Qt maps the window when its event loop next runs, so the first look is a poll away.
    m_shapeWindow = static_cast<xcb_window_t>(window);
    m_shapePollsLeft = kShapePolls;
    m_shapeTimer.start();
}

bool X11OverlayWindowHints::announceInputShape(quint32 window)
{
    xcb_connection_t *connection = m_connection->connection;
    xcb_get_window_attributes_reply_t *attributes
        = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    if (!attributes)
        return true; // the window is gone
    const bool viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    if (!viewable)
        return false;
    // Setting the same rectangles again is enough: the server reports every change as ShapeNotify.
    xcb_shape_get_rectangles_reply_t *shape = xcb_shape_get_rectangles_reply(
        connection, xcb_shape_get_rectangles(connection, window, XCB_SHAPE_SK_INPUT), nullptr);
    if (!shape)
        return true;
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, shape->ordering, window, 0, 0,
        static_cast<quint32>(xcb_shape_get_rectangles_rectangles_length(shape)),
        xcb_shape_get_rectangles_rectangles(shape));
    std::free(shape);
    xcb_flush(connection);
    return true;
}

bool X11OverlayWindowHints::hasFocus(WId window)
{
    if (!isValid() || window == 0)
        return false;
    xcb_get_input_focus_reply_t *reply
        = xcb_get_input_focus_reply(m_connection->connection, xcb_get_input_focus(m_connection->connection), nullptr);
    if (!reply)
        return false;
    const bool focused = reply->focus == static_cast<xcb_window_t>(window);
    std::free(reply);
    return focused;
}

WId X11OverlayWindowHints::focusWindow()
{
    if (!isValid())
        return 0;
    xcb_get_input_focus_reply_t *reply
        = xcb_get_input_focus_reply(m_connection->connection, xcb_get_input_focus(m_connection->connection), nullptr);
    const xcb_window_t focus = reply ? reply->focus : XCB_NONE;
    std::free(reply);
    return focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT ? 0 : focus;
}

bool X11OverlayWindowHints::giveFocus(WId window)
{
    if (!isValid() || window == 0)
        return false;
    xcb_connection_t *connection = m_connection->connection;
    // Fails when the window is gone or no longer viewable.
    xcb_generic_error_t *error = xcb_request_check(connection,
        xcb_set_input_focus_checked(
            connection, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(window), XCB_CURRENT_TIME));
    const bool given = error == nullptr;
    std::free(error);
    return given;
}

bool X11OverlayWindowHints::isCompositing()
{
    if (!isValid())
        return false;
    xcb_connection_t *connection = m_connection->connection;
    const xcb_atom_t selection = m_connection->ewmh._NET_WM_CM_Sn[m_connection->screen];
    xcb_get_selection_owner_reply_t *reply
        = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = reply && reply->owner != XCB_NONE;
    std::free(reply);
    return owned;
}

bool X11OverlayWindowHints::waitForFocus(WId window, int timeoutMilliseconds)
{
    if (!isValid() || window == 0)
        return false;
    // Qt sends its map and activation requests when its event loop next runs, and it activates a
    // window that is not mapped yet only after the map event arrives. This call blocks that loop,
    // so it pushes Qt's requests out itself and gives the window the focus once it is viewable:
    // through the window manager for a window it handles, else at once (Qt would give the time of
    // its last event, which the server ignores when another client focused a window since).
    if (auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        xcb_flush(x11->connection());
    const auto id = static_cast<xcb_window_t>(window);
    xcb_connection_t *connection = m_connection->connection;
    bool requested = false;
    const Clock &clock = SteadyClock::shared();
    const double deadline = clock.now() + timeoutMilliseconds / 1000.0;
    for (;;) {
        if (hasFocus(window))
            return true;
        if (!requested) {
            xcb_get_window_attributes_reply_t *attributes
                = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, id), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            const bool managed = attributes && !attributes->override_redirect;
            std::free(attributes);
            if (viewable) {
                if (managed)
                    xcb_ewmh_request_change_active_window(&m_connection->ewmh, m_connection->screen, id,
                        XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, XCB_CURRENT_TIME, XCB_NONE);
                else
                    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
                xcb_flush(connection);
                requested = true;
            }
        }
        if (clock.now() >= deadline)
            return false;
        QThread::msleep(kFocusPollMilliseconds);
    }
}

bool X11OverlayWindowHints::waitForFrame(WId window, const QRect &frame, int timeoutMilliseconds)
{
    if (!isValid() || window == 0)
        return false;
    // Qt's configure request may still sit in its connection's buffer.
    if (auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        xcb_flush(x11->connection());
    const auto id = static_cast<xcb_window_t>(window);
    xcb_connection_t *connection = m_connection->connection;
    const xcb_window_t root = m_connection->root();
    const Clock &clock = SteadyClock::shared();
    const double deadline = clock.now() + timeoutMilliseconds / 1000.0;
    for (;;) {
        const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(connection, id);
        const xcb_query_tree_cookie_t treeCookie = xcb_query_tree(connection, id);
        // The place as well as the size: the window manager takes both from one request, and
        // until it did the frame stands where it was.
        const xcb_translate_coordinates_cookie_t placeCookie = xcb_translate_coordinates(connection, id, root, 0, 0);
        xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(connection, geometryCookie, nullptr);
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, treeCookie, nullptr);
        xcb_translate_coordinates_reply_t *place = xcb_translate_coordinates_reply(connection, placeCookie, nullptr);
        const bool gone = !geometry || !tree || !place;
        const bool framed = !gone && geometry->width == frame.width() && geometry->height == frame.height()
            && place->dst_x == frame.x() && place->dst_y == frame.y()
            && framingShowsWhole(id, QRect(geometry->x, geometry->y, geometry->width, geometry->height),
                tree->parent == tree->root ? XCB_NONE : tree->parent);
        std::free(geometry);
        std::free(tree);
        std::free(place);
        if (gone)
            return false;
        if (framed)
            return true;
        if (clock.now() >= deadline)
            return false;
        QThread::msleep(kFramePollMilliseconds);
    }
}

bool X11OverlayWindowHints::framingShowsWhole(quint32 window, const QRect &own, quint32 framing)
{
    if (framing == XCB_NONE)
        return true; // no window manager's frame
    xcb_connection_t *connection = m_connection->connection;
    const xcb_get_geometry_cookie_t framingGeometryCookie = xcb_get_geometry(connection, framing);
    std::optional<xcb_shape_query_extents_cookie_t> ownShapeCookie;
    std::optional<xcb_shape_query_extents_cookie_t> framingShapeCookie;
    if (m_connection->hasShape) {
        ownShapeCookie = xcb_shape_query_extents(connection, window);
        framingShapeCookie = xcb_shape_query_extents(connection, framing);
    }
    xcb_get_geometry_reply_t *framingGeometry = xcb_get_geometry_reply(connection, framingGeometryCookie, nullptr);
    const bool framingSized
        = framingGeometry && QRect(0, 0, framingGeometry->width, framingGeometry->height).contains(own);
    std::free(framingGeometry);
    if (!ownShapeCookie)
        return framingSized;
    xcb_shape_query_extents_reply_t *ownShape = xcb_shape_query_extents_reply(connection, *ownShapeCookie, nullptr);
    xcb_shape_query_extents_reply_t *framingShape
        = xcb_shape_query_extents_reply(connection, *framingShapeCookie, nullptr);
    bool shown = framingSized;
    // A frame cut to the window's shape shows the window's new size once its cut reaches as far.
    if (shown && ownShape && framingShape && framingShape->bounding_shaped) {
        const QRect ownCut = ownShape->bounding_shaped
            ? QRect(ownShape->bounding_shape_extents_x, ownShape->bounding_shape_extents_y,
                ownShape->bounding_shape_extents_width, ownShape->bounding_shape_extents_height)
            : QRect(0, 0, own.width(), own.height());
        const QRect framingCut(framingShape->bounding_shape_extents_x, framingShape->bounding_shape_extents_y,
            framingShape->bounding_shape_extents_width, framingShape->bounding_shape_extents_height);
        shown
            = framingCut.contains(ownCut.intersected(QRect(0, 0, own.width(), own.height())).translated(own.topLeft()));
    }
    std::free(ownShape);
    std::free(framingShape);
    return shown;
}

void X11OverlayWindowHints::setUnpaintedColour(WId window, const QColor &colour)
{
    if (!isValid() || window == 0)
        return;
    const auto id = static_cast<xcb_window_t>(window);
    xcb_connection_t *connection = m_connection->connection;
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
    if (!geometry)
        return;
    const quint8 depth = geometry->depth;
    std::free(geometry);
    // A pixel as the window's visual stores it: premultiplied ARGB at depth 32, RGB at depth 24.
    quint32 pixel = 0;
    if (depth == 32)
        pixel = qPremultiply(colour.rgba());
    else if (depth == 24)
        pixel = colour.rgb() & 0xFFFFFF;
    else
        return;
    // With the forgotten gravity the server clears a window of a new size to this pixel.
    xcb_change_window_attributes(connection, id, XCB_CW_BACK_PIXEL, &pixel);
    xcb_flush(connection);
}

} // namespace pellix
