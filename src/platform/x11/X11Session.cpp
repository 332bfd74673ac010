#include "platform/x11/X11Session.h"

#include "core/Clock.h"
#include "platform/x11/X11TitleText.h"

#include <QThread>

#include <xcb/res.h>
#include <xcb/xcb_icccm.h>

#include <cstdlib>
#include <cstring>

namespace pellix {

namespace {

constexpr quint32 kAllDesktops = 0xFFFFFFFF;
constexpr quint32 kIconicState = 3;
constexpr double kServerTimeTimeoutSeconds = 0.2;

template<typename Reply>
using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

template<typename Reply>
ReplyPointer<Reply> owned(Reply *reply)
{
    return ReplyPointer<Reply>(reply, &std::free);
}

QString displayIdentifierOf(const char *displayName, int screenNumber)
{
    char *host = nullptr;
    int display = 0;
    int screen = 0;
    const char *name = displayName ? displayName : std::getenv("DISPLAY");
    if (!name || !xcb_parse_display(name, &host, &display, &screen))
        return QString::asprintf(":0.%d", screenNumber);
    const QString text = QString::fromLocal8Bit(host) + QString::asprintf(":%d.%d", display, screenNumber);
    std::free(host);
    return text;
}

QList<xcb_atom_t> atomsOf(xcb_get_property_reply_t *reply)
{
    QList<xcb_atom_t> atoms;
    if (!reply || reply->type != XCB_ATOM_ATOM || reply->format != 32)
        return atoms;
    const auto *values = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
    const int count = xcb_get_property_value_length(reply) / 4;
    for (int i = 0; i < count; ++i)
        atoms.append(values[i]);
    return atoms;
}

} // namespace

X11Session::X11Session(const char *displayName)
{
    m_connection = xcb_connect(displayName, &m_screenNumber);
    if (xcb_connection_has_error(m_connection) != 0)
        return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < m_screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        return;
    m_root = it.data->root;
    m_displayIdentifier = displayIdentifierOf(displayName, m_screenNumber);
    xcb_intern_atom_cookie_t *cookies = xcb_ewmh_init_atoms(m_connection, &m_ewmh);
    m_ewmhReady = xcb_ewmh_init_atoms_replies(&m_ewmh, cookies, nullptr) != 0;
    if (!m_ewmhReady)
        return;

    m_timeWindow = xcb_generate_id(m_connection);
    const uint32_t eventMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_timeWindow, m_root, -1, -1, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &eventMask);
    xcb_flush(m_connection);
    m_valid = true;
}

X11Session::~X11Session()
{
    if (m_ewmhReady)
        xcb_ewmh_connection_wipe(&m_ewmh);
    // xcb_disconnect also frees a connection that failed to connect.
    xcb_disconnect(m_connection);
}

std::shared_ptr<X11Session> X11Session::shared()
{
    static const std::shared_ptr<X11Session> session = std::make_shared<X11Session>();
    return session;
}

xcb_atom_t X11Session::atom(const char *name)
{
    std::lock_guard guard(m_atomMutex);
    const QByteArray key(name);
    const auto found = m_atoms.constFind(key);
    if (found != m_atoms.constEnd())
        return *found;
    const auto reply = owned(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr));
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    if (reply)
        m_atoms.insert(key, value);
    return value;
}

bool X11Session::hasWindowManager()
{
    if (!m_valid)
        return false;
    xcb_window_t check = XCB_NONE;
    if (!xcb_ewmh_get_supporting_wm_check_reply(&m_ewmh, xcb_ewmh_get_supporting_wm_check(&m_ewmh, m_root), &check,
            nullptr)
        || check == XCB_NONE)
        return false;
    xcb_window_t self = XCB_NONE;
    return xcb_ewmh_get_supporting_wm_check_reply(&m_ewmh, xcb_ewmh_get_supporting_wm_check(&m_ewmh, check), &self,
               nullptr)
        && self == check;
}

QSet<xcb_atom_t> X11Session::supportedAtoms()
{
    QSet<xcb_atom_t> atoms;
    if (!m_valid)
        return atoms;
    xcb_ewmh_get_atoms_reply_t reply;
    if (!xcb_ewmh_get_supported_reply(&m_ewmh, xcb_ewmh_get_supported(&m_ewmh, m_screenNumber), &reply, nullptr))
        return atoms;
    for (uint32_t i = 0; i < reply.atoms_len; ++i)
        atoms.insert(reply.atoms[i]);
    xcb_ewmh_get_atoms_reply_wipe(&reply);
    return atoms;
}

std::optional<xcb_window_t> X11Session::activeWindow()
{
    xcb_window_t window = XCB_NONE;
    if (!m_valid
        || !xcb_ewmh_get_active_window_reply(&m_ewmh, xcb_ewmh_get_active_window(&m_ewmh, m_screenNumber), &window,
            nullptr)
        || window == XCB_NONE)
        return std::nullopt;
    return window;
}

QList<xcb_window_t> X11Session::clients()
{
    QList<xcb_window_t> windows;
    xcb_ewmh_get_windows_reply_t reply;
    if (!m_valid
        || !xcb_ewmh_get_client_list_reply(&m_ewmh, xcb_ewmh_get_client_list(&m_ewmh, m_screenNumber), &reply, nullptr))
        return windows;
    windows = QList<xcb_window_t>(reply.windows, reply.windows + reply.windows_len);
    xcb_ewmh_get_windows_reply_wipe(&reply);
    return windows;
}

QList<xcb_window_t> X11Session::clientsFrontToBack()
{
    QList<xcb_window_t> windows;
    xcb_ewmh_get_windows_reply_t reply;
    if (!m_valid
        || !xcb_ewmh_get_client_list_stacking_reply(
            &m_ewmh, xcb_ewmh_get_client_list_stacking(&m_ewmh, m_screenNumber), &reply, nullptr))
        return windows;
    windows.reserve(qsizetype(reply.windows_len));
    for (uint32_t i = reply.windows_len; i > 0; --i)
        windows.append(reply.windows[i - 1]);
    xcb_ewmh_get_windows_reply_wipe(&reply);
    return windows;
}

std::optional<quint32> X11Session::numberOfDesktops()
{
    uint32_t count = 0;
    if (!m_valid
        || !xcb_ewmh_get_number_of_desktops_reply(
            &m_ewmh, xcb_ewmh_get_number_of_desktops(&m_ewmh, m_screenNumber), &count, nullptr))
        return std::nullopt;
    return count;
}

std::optional<quint32> X11Session::currentDesktop()
{
    uint32_t desktop = 0;
    if (!m_valid
        || !xcb_ewmh_get_current_desktop_reply(
            &m_ewmh, xcb_ewmh_get_current_desktop(&m_ewmh, m_screenNumber), &desktop, nullptr))
        return std::nullopt;
    return desktop;
}

std::optional<quint32> X11Session::windowDesktop(xcb_window_t window)
{
    uint32_t desktop = 0;
    if (!m_valid
        || !xcb_ewmh_get_wm_desktop_reply(&m_ewmh, xcb_ewmh_get_wm_desktop(&m_ewmh, window), &desktop, nullptr))
        return std::nullopt;
    return desktop;
}

QList<std::optional<quint32>> X11Session::windowDesktops(const QList<xcb_window_t> &windows)
{
    QList<std::optional<quint32>> desktops(windows.size());
    if (!m_valid)
        return desktops;
    QList<xcb_get_property_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (const xcb_window_t window : windows)
        cookies.append(xcb_ewmh_get_wm_desktop(&m_ewmh, window));
    for (qsizetype i = 0; i < windows.size(); ++i) {
        uint32_t desktop = 0;
        if (xcb_ewmh_get_wm_desktop_reply(&m_ewmh, cookies[i], &desktop, nullptr))
            desktops[i] = desktop;
    }
    return desktops;
}

std::optional<qint32> X11Session::windowProcess(xcb_window_t window)
{
    return windowProcesses({ window }).value(0);
}

QList<std::optional<qint32>> X11Session::windowProcesses(const QList<xcb_window_t> &windows)
{
    QList<std::optional<qint32>> processes(windows.size());
    if (!m_valid)
        return processes;
    QList<xcb_get_property_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (const xcb_window_t window : windows)
        cookies.append(xcb_ewmh_get_wm_pid(&m_ewmh, window));
    QList<qsizetype> unknown;
    for (qsizetype i = 0; i < windows.size(); ++i) {
        uint32_t pid = 0;
        if (xcb_ewmh_get_wm_pid_reply(&m_ewmh, cookies[i], &pid, nullptr) && pid > 0 && pid <= 0x7FFFFFFF)
            processes[i] = qint32(pid);
        else
            unknown.append(i);
    }
    const xcb_query_extension_reply_t *res = xcb_get_extension_data(m_connection, &xcb_res_id);
    if (unknown.isEmpty() || !res || !res->present)
        return processes;

    // Clients that do not set _NET_WM_PID: ask the server which local process made the window.
    QList<xcb_res_query_client_ids_cookie_t> resCookies;
    for (const qsizetype i : std::as_const(unknown)) {
        const xcb_res_client_id_spec_t spec { windows[i], XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID };
        resCookies.append(xcb_res_query_client_ids(m_connection, 1, &spec));
    }
    for (qsizetype k = 0; k < unknown.size(); ++k) {
        const auto reply = owned(xcb_res_query_client_ids_reply(m_connection, resCookies[k], nullptr));
        if (!reply)
            continue;
        for (auto ids = xcb_res_query_client_ids_ids_iterator(reply.get()); ids.rem; xcb_res_client_id_value_next(&ids)) {
            if (!(ids.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)
                || xcb_res_client_id_value_value_length(ids.data) < 1)
                continue;
            const uint32_t pid = *xcb_res_client_id_value_value(ids.data);
            if (pid > 0 && pid <= 0x7FFFFFFF)
                processes[unknown[k]] = qint32(pid);
            break;
        }
    }
    return processes;
}

std::optional<qint32> X11Session::frontmostProcessIdentifier()
{
    const auto window = activeWindow();
    return window ? windowProcess(*window) : std::nullopt;
}

std::optional<QString> X11Session::windowTitle(xcb_window_t window, bool *windowExists)
{
    if (windowExists)
        *windowExists = m_valid;
    if (!m_valid)
        return std::nullopt;
    const quint32 longs = kMaximumWindowTitleBytes / 4;
    const auto netName
        = xcb_get_property(m_connection, 0, window, m_ewmh._NET_WM_NAME, m_ewmh.UTF8_STRING, 0, longs);
    const auto wmName = xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, longs);
    xcb_generic_error_t *error = nullptr;
    const auto netReply = owned(xcb_get_property_reply(m_connection, netName, &error));
    if (error) {
        std::free(error);
        error = nullptr;
        if (windowExists)
            *windowExists = false;
    }
    const auto wmReply = owned(xcb_get_property_reply(m_connection, wmName, &error));
    std::free(error);

    if (netReply && netReply->type == m_ewmh.UTF8_STRING && netReply->format == 8) {
        const QByteArray bytes(static_cast<const char *>(xcb_get_property_value(netReply.get())),
            xcb_get_property_value_length(netReply.get()));
        if (const auto title = decodeX11WindowTitle(bytes, X11TitleEncoding::Utf8))
            return title;
    }
    if (wmReply && wmReply->type != XCB_ATOM_NONE && wmReply->format == 8) {
        const QByteArray bytes(static_cast<const char *>(xcb_get_property_value(wmReply.get())),
            xcb_get_property_value_length(wmReply.get()));
        const X11TitleEncoding encoding = wmReply->type == m_ewmh.UTF8_STRING ? X11TitleEncoding::Utf8
            : wmReply->type == XCB_ATOM_STRING                               ? X11TitleEncoding::Latin1
                                                                             : X11TitleEncoding::Other;
        return decodeX11WindowTitle(bytes, encoding);
    }
    return std::nullopt;
}

X11ClientWindowState X11Session::clientState(xcb_window_t window)
{
    X11ClientWindowState state;
    if (!m_valid)
        return state;
    const xcb_atom_t wmState = atom("WM_STATE");
    const auto typeCookie = xcb_ewmh_get_wm_window_type(&m_ewmh, window);
    const auto stateCookie = xcb_ewmh_get_wm_state(&m_ewmh, window);
    const auto transientCookie = xcb_icccm_get_wm_transient_for(m_connection, window);
    const auto iconicCookie = xcb_get_property(m_connection, 0, window, wmState, wmState, 0, 2);
    const auto attributesCookie = xcb_get_window_attributes(m_connection, window);
    const auto desktopCookie = xcb_ewmh_get_wm_desktop(&m_ewmh, window);

    const auto types = owned(xcb_get_property_reply(m_connection, typeCookie, nullptr));
    state.types = atomsOf(types.get());
    const auto states = owned(xcb_get_property_reply(m_connection, stateCookie, nullptr));
    state.states = atomsOf(states.get());
    xcb_window_t transientFor = XCB_NONE;
    if (xcb_icccm_get_wm_transient_for_reply(m_connection, transientCookie, &transientFor, nullptr)
        && transientFor != XCB_NONE)
        state.transientFor = transientFor;
    const auto iconic = owned(xcb_get_property_reply(m_connection, iconicCookie, nullptr));
    if (iconic && iconic->format == 32 && xcb_get_property_value_length(iconic.get()) >= 4)
        state.iconic = *static_cast<const uint32_t *>(xcb_get_property_value(iconic.get())) == kIconicState;
    const auto attributes = owned(xcb_get_window_attributes_reply(m_connection, attributesCookie, nullptr));
    state.viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    uint32_t desktop = 0;
    if (xcb_ewmh_get_wm_desktop_reply(&m_ewmh, desktopCookie, &desktop, nullptr))
        state.desktop = desktop;
    return state;
}

std::optional<QRect> X11Session::frameGeometry(xcb_window_t window)
{
    if (!m_valid)
        return std::nullopt;
    const auto geometryCookie = xcb_get_geometry(m_connection, window);
    const auto translateCookie = xcb_translate_coordinates(m_connection, window, m_root, 0, 0);
    const auto extentsCookie = xcb_ewmh_get_frame_extents(&m_ewmh, window);
    const auto geometry = owned(xcb_get_geometry_reply(m_connection, geometryCookie, nullptr));
    const auto origin = owned(xcb_translate_coordinates_reply(m_connection, translateCookie, nullptr));
    xcb_ewmh_get_extents_reply_t extents {};
    const bool hasExtents = xcb_ewmh_get_frame_extents_reply(&m_ewmh, extentsCookie, &extents, nullptr);
    if (!geometry || !origin)
        return std::nullopt;
    QRect frame(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    // Extents come from the window manager; a value beyond any screen is ignored.
    if (hasExtents && extents.left < 0x8000 && extents.right < 0x8000 && extents.top < 0x8000 && extents.bottom < 0x8000)
        frame.adjust(-int(extents.left), -int(extents.top), int(extents.right), int(extents.bottom));
    return frame;
}

double X11Session::windowOpacity(xcb_window_t window)
{
    if (!m_valid)
        return 1.0;
    const xcb_atom_t opacityAtom = atom("_NET_WM_WINDOW_OPACITY");
    const auto reply = owned(xcb_get_property_reply(m_connection,
        xcb_get_property(m_connection, 0, window, opacityAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return 1.0;
    return double(*static_cast<const uint32_t *>(xcb_get_property_value(reply.get()))) / double(0xFFFFFFFFu);
}

bool X11Session::windowExists(xcb_window_t window)
{
    if (!m_valid || window == XCB_NONE)
        return false;
    return owned(xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr))
        != nullptr;
}

bool X11Session::takesFocus(xcb_window_t window)
{
    if (!m_valid)
        return false;
    xcb_icccm_get_wm_protocols_reply_t protocols;
    if (!xcb_icccm_get_wm_protocols_reply(m_connection,
            xcb_icccm_get_wm_protocols(m_connection, window, m_ewmh.WM_PROTOCOLS), &protocols, nullptr))
        return false;
    const xcb_atom_t takeFocus = atom("WM_TAKE_FOCUS");
    bool found = false;
    for (uint32_t i = 0; i < protocols.atoms_len; ++i)
        found = found || protocols.atoms[i] == takeFocus;
    xcb_icccm_get_wm_protocols_reply_wipe(&protocols);
    return found;
}

xcb_timestamp_t X11Session::serverTime()
{
    if (!m_valid)
        return XCB_CURRENT_TIME;
    const xcb_atom_t property = atom("_PELLIX_SERVER_TIME");
    std::lock_guard guard(m_eventMutex);
    // An empty append changes nothing but still makes the server report the time of the change.
    xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_timeWindow, property, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(m_connection);
    const Clock &clock = SteadyClock::shared();
    const double deadline = clock.now() + kServerTimeTimeoutSeconds;
    for (;;) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            const auto owner = owned(event);
            if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
                continue;
            const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            if (notify->window == m_timeWindow && notify->atom == property)
                return notify->time;
        }
        if (clock.now() >= deadline || xcb_connection_has_error(m_connection))
            return XCB_CURRENT_TIME;
        QThread::msleep(1);
    }
}

bool X11Session::activateWindow(xcb_window_t window, double timeoutSeconds)
{
    if (!m_valid)
        return false;
    const auto desktop = windowDesktop(window);
    const auto current = currentDesktop();
    const xcb_timestamp_t time = serverTime();
    if (desktop && *desktop != kAllDesktops && current && *desktop != *current)
        xcb_ewmh_request_change_current_desktop(&m_ewmh, m_screenNumber, *desktop, time);
    xcb_ewmh_request_change_active_window(&m_ewmh, m_screenNumber, window, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, time,
        activeWindow().value_or(XCB_NONE));
    xcb_flush(m_connection);

    const Clock &clock = SteadyClock::shared();
    const double deadline = clock.now() + timeoutSeconds;
    for (;;) {
        if (activeWindow() == window)
            return true;
        if (clock.now() >= deadline)
            return false;
        QThread::msleep(5);
    }
}

} // namespace pellix
