/*
 * Opens a private X connection, finds the root window of the default screen and resolves the EWMH
 * atoms, then answers questions about windows over that connection. The constructor settles which
 * calls may follow: the queries that go through the EWMH data need a valid object, while the XTEST
 * check needs only a working connection. Queries block until the server replies, and a failed
 * reply becomes an absent value, an empty list or false. Reply memory is released here, so callers
 * receive their own copies.
 */
#include "platform/x11/X11CommandsEwmh.h"

#include "platform/x11/X11WindowProcesses.h"

#include <xcb/xcb_icccm.h>
#include <xcb/xtest.h>

#include <cstdlib>

namespace pellix {

X11CommandsEwmh::X11CommandsEwmh()
{
    m_connection = xcb_connect(nullptr, &m_screenNumber);
    m_connectionError = xcb_connection_has_error(m_connection);
    if (m_connectionError != 0)
        return;
    // The setup lists the screens in order, so the default one is reached by stepping: screen
    // number 1 takes one step from the first.
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < m_screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    // Leaves the object invalid although `connectionError()` is 0, so a zero error alone does not
    // prove that the EWMH queries can be used.
    if (!it.rem)
        return;
    m_root = it.data->root;
    xcb_intern_atom_cookie_t *cookies = xcb_ewmh_init_atoms(m_connection, &m_ewmh);
    m_ewmhReady = xcb_ewmh_init_atoms_replies(&m_ewmh, cookies, nullptr) != 0;
    m_valid = m_ewmhReady;
}

X11CommandsEwmh::~X11CommandsEwmh()
{
    // The constructor can return before `m_ewmh` is set up, so the wipe depends on the atom
    // replies and not on the connection.
    if (m_ewmhReady)
        xcb_ewmh_connection_wipe(&m_ewmh);
    // xcb_disconnect also frees a connection that failed to connect.
    xcb_disconnect(m_connection);
}

bool X11CommandsEwmh::hasXTest() const
{
    if (m_connectionError != 0)
        return false;
    // The reply belongs to xcb's extension cache and must not be freed.
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(m_connection, &xcb_test_id);
    return extension && extension->present;
}

std::optional<xcb_window_t> X11CommandsEwmh::activeWindow()
{
    xcb_window_t window = XCB_NONE;
    // A root without the property and a property holding None both mean that no window is active.
    if (!xcb_ewmh_get_active_window_reply(
            &m_ewmh, xcb_ewmh_get_active_window(&m_ewmh, m_screenNumber), &window, nullptr)
        || window == XCB_NONE)
        return std::nullopt;
    return window;
}

std::optional<qint32> X11CommandsEwmh::windowProcess(xcb_window_t window)
{
    // A batch of one; `value(0)` gives an absent process even if the list comes back empty.
    return readWindowProcesses(m_connection, &m_ewmh, { window }).value(0);
}

std::vector<std::optional<qint32>> X11CommandsEwmh::windowProcesses(const std::vector<xcb_window_t> &windows)
{
    const QList<std::optional<qint32>> processes
        = readWindowProcesses(m_connection, &m_ewmh, QList<xcb_window_t>(windows.cbegin(), windows.cend()));
    return std::vector<std::optional<qint32>>(processes.cbegin(), processes.cend());
}

std::vector<xcb_window_t> X11CommandsEwmh::clientsBottomToTop()
{
    xcb_ewmh_get_windows_reply_t reply;
    std::vector<xcb_window_t> windows;
    if (!xcb_ewmh_get_client_list_stacking_reply(
            &m_ewmh, xcb_ewmh_get_client_list_stacking(&m_ewmh, m_screenNumber), &reply, nullptr))
        return windows;
    // The reply's array lives in memory that the wipe releases, so the ids are copied first.
    windows.assign(reply.windows, reply.windows + reply.windows_len);
    xcb_ewmh_get_windows_reply_wipe(&reply);
    return windows;
}

std::optional<quint32> X11CommandsEwmh::windowDesktop(xcb_window_t window)
{
    uint32_t desktop = 0;
    if (!xcb_ewmh_get_wm_desktop_reply(&m_ewmh, xcb_ewmh_get_wm_desktop(&m_ewmh, window), &desktop, nullptr))
        return std::nullopt;
    return desktop;
}

std::optional<quint32> X11CommandsEwmh::currentDesktop()
{
    uint32_t desktop = 0;
    if (!xcb_ewmh_get_current_desktop_reply(
            &m_ewmh, xcb_ewmh_get_current_desktop(&m_ewmh, m_screenNumber), &desktop, nullptr))
        return std::nullopt;
    return desktop;
}

QStringList X11CommandsEwmh::windowClass(xcb_window_t window)
{
    xcb_icccm_get_wm_class_reply_t reply;
    if (!xcb_icccm_get_wm_class_reply(m_connection, xcb_icccm_get_wm_class(m_connection, window), &reply, nullptr))
        return {};
    QStringList names { QString::fromLocal8Bit(reply.instance_name), QString::fromLocal8Bit(reply.class_name) };
    xcb_icccm_get_wm_class_reply_wipe(&reply);
    return names;
}

// Sends every request before waiting for the first reply. The result stays aligned with `windows`:
// if the second of three has no readable class, its entry is an empty list and the third keeps
// index 2.
std::vector<QStringList> X11CommandsEwmh::windowClasses(const std::vector<xcb_window_t> &windows)
{
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (const xcb_window_t window : windows)
        cookies.push_back(xcb_icccm_get_wm_class(m_connection, window));
    std::vector<QStringList> classes;
    classes.reserve(windows.size());
    for (const xcb_get_property_cookie_t cookie : cookies) {
        xcb_icccm_get_wm_class_reply_t reply;
        xcb_generic_error_t *error = nullptr;
        if (!xcb_icccm_get_wm_class_reply(m_connection, cookie, &reply, &error)) {
            // `error` is still null when the request worked but gave no usable class; freeing null
            // is harmless.
            std::free(error);
            classes.emplace_back();
            continue;
        }
        classes.push_back({ QString::fromLocal8Bit(reply.instance_name), QString::fromLocal8Bit(reply.class_name) });
        xcb_icccm_get_wm_class_reply_wipe(&reply);
    }
    return classes;
}

void X11CommandsEwmh::discardQueuedEvents()
{
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
        std::free(event);
}

// Climbs from `window` through its parents, one round trip per level, for at most 64 levels. The
// ancestor test comes before the root test, so the root itself counts as an ancestor. A window
// that vanishes on the way gives false.
bool X11CommandsEwmh::isInside(xcb_window_t window, xcb_window_t ancestor)
{
    xcb_window_t current = window;
    for (int depth = 0; depth < 64 && current != XCB_NONE; ++depth) {
        if (current == ancestor)
            return true;
        if (current == m_root)
            return false;
        xcb_query_tree_reply_t *tree
            = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, current), nullptr);
        if (!tree)
            return false;
        // The parent is read before the reply holding it is freed.
        current = tree->parent;
        std::free(tree);
    }
    return false;
}

} // namespace pellix
