#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <functional>
#include <optional>

namespace pellix {

/// The process of each window, in order: its _NET_WM_PID, else the process of the local client
/// that made it, as the X Resource extension tells (older Xlib clients set no _NET_WM_PID). The
/// requests for all windows go out at once; the returned function reads their answers (one round
/// trip, a second one only for windows without _NET_WM_PID). Every place that needs a window's
/// process asks through here, so a client is the same process wherever pellix looks at it.
std::function<QList<std::optional<qint32>>()> requestWindowProcesses(
    xcb_connection_t *connection, xcb_ewmh_connection_t *ewmh, const QList<xcb_window_t> &windows);

/// `requestWindowProcesses` answered at once.
QList<std::optional<qint32>> readWindowProcesses(
    xcb_connection_t *connection, xcb_ewmh_connection_t *ewmh, const QList<xcb_window_t> &windows);

/// The executable the process runs, symbolic links resolved; empty when unknown. A program whose
/// file was replaced or removed while it runs (every package upgrade renames a new copy over it)
/// is still the program at that path: see `executableOfLink`.
QString canonicalExecutableOf(qint32 processIdentifier);

/// The executable that a process's /proc/<pid>/exe link names, given the link's text. Once the
/// file it runs is replaced or removed, the kernel names it "<path> (deleted)": that is the
/// program at <path>, resolved where it exists again (the new copy), else the path itself with
/// its folder resolved. Empty for an empty link, and for a path that leads nowhere without that
/// mark.
QString executableOfLink(const QString &linkText);

} // namespace pellix
