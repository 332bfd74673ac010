#pragma once

#include <QString>
#include <QStringList>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <optional>
#include <vector>

namespace pellix {

/// An own X connection with the EWMH atoms, for the command layer's window work (activation and
/// synthetic key events). Not thread-safe: a caller that keeps one between calls guards it.
class X11CommandsEwmh
{
public:
    /// Connects to $DISPLAY. Check `isValid()`.
    X11CommandsEwmh();
    ~X11CommandsEwmh();

    X11CommandsEwmh(const X11CommandsEwmh &) = delete;
    X11CommandsEwmh &operator=(const X11CommandsEwmh &) = delete;

    bool isValid() const { return m_valid; }
    /// The connection error of xcb_connect (0 when connected).
    int connectionError() const { return m_connectionError; }

    xcb_connection_t *connection() const { return m_connection; }
    xcb_ewmh_connection_t *ewmh() { return &m_ewmh; }
    xcb_window_t root() const { return m_root; }
    int screenNumber() const { return m_screenNumber; }

    bool hasXTest() const;

    /// _NET_ACTIVE_WINDOW of the root, absent when none.
    std::optional<xcb_window_t> activeWindow();
    /// The process of a window (see `readWindowProcesses`).
    std::optional<qint32> windowProcess(xcb_window_t window);
    /// `windowProcess` of each window, in order, asked for all at once (one round trip).
    std::vector<std::optional<qint32>> windowProcesses(const std::vector<xcb_window_t> &windows);
    /// _NET_CLIENT_LIST_STACKING, bottom to top.
    std::vector<xcb_window_t> clientsBottomToTop();
    /// _NET_WM_DESKTOP of a window (0xFFFFFFFF: on every desktop).
    std::optional<quint32> windowDesktop(xcb_window_t window);
    std::optional<quint32> currentDesktop();
    /// WM_CLASS: instance name, then class name.
    QStringList windowClass(xcb_window_t window);
    /// `windowClass` of each window, in order, asked for all at once (one round trip).
    std::vector<QStringList> windowClasses(const std::vector<xcb_window_t> &windows);
    /// Drops the events and errors queued on the connection (a window that went away between two
    /// requests leaves an error there).
    void discardQueuedEvents();
    /// True when `window` is `ancestor` or lies inside it.
    bool isInside(xcb_window_t window, xcb_window_t ancestor);

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_ewmh_connection_t m_ewmh {};
    xcb_window_t m_root = XCB_NONE;
    int m_screenNumber = 0;
    int m_connectionError = 0;
    bool m_valid = false;
    bool m_ewmhReady = false;
};

} // namespace pellix
