#pragma once

#include <QMargins>

#include <xcb/xcb.h>

#include <chrono>
#include <optional>

namespace pellix {

/// Asks the window manager which frame it would give `window`, a window not mapped yet
/// (_NET_REQUEST_FRAME_EXTENTS), and waits at most `timeout` for the answer: the frame's left,
/// top, right and bottom widths in device pixels. A window framed before answers at once. Absent
/// when the window manager does not offer the request or does not answer in time.
std::optional<QMargins> requestFrameExtents(
    xcb_connection_t *connection, xcb_window_t window, std::chrono::milliseconds timeout);

/// The frame the window manager would give `window` (a native window of this application, not
/// shown yet), in logical pixels at `devicePixelRatio`; empty margins when it cannot tell.
QMargins estimateFrame(quintptr window, qreal devicePixelRatio);

} // namespace pellix
