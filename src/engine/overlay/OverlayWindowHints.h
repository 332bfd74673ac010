#pragma once

#include "engine/overlay/SuggestionOverlayPresentation.h"

#include <QColor>
#include <QRect>
#include <QtGui/qwindowdefs.h>

namespace pellix {

/// What the window system must be told about the overlay window beyond Qt's window flags: to show
/// it on every workspace, and whether the keyboard focus really reached it. Live on X11:
/// `X11OverlayWindowHints` (src/platform/x11).
class OverlayWindowHints
{
public:
    virtual ~OverlayWindowHints() = default;

    /// Called after the native window exists and after each mode change.
    virtual void apply(WId window, SuggestionOverlayMode mode) = 0;

    /// Whether the window has the keyboard focus now.
    virtual bool hasFocus(WId window) = 0;

    /// Whether a compositing manager runs. Without one, transparent pixels of the window show
    /// black, so the window is cut to the panel's shape instead.
    virtual bool isCompositing() = 0;

    /// Waits, at most the given time, until the window has the keyboard focus; focus changes on
    /// the window system are asynchronous. Answers whether it has it.
    virtual bool waitForFocus(WId window, int timeoutMilliseconds) = 0;

    /// The window that has the keyboard focus now; 0 when no window has it (the focus is with
    /// nothing, or follows the pointer).
    virtual WId focusWindow() = 0;

    /// Gives the keyboard focus to the window at once, without asking the window manager. Answers
    /// whether the window system took it (the window exists and is shown).
    virtual bool giveFocus(WId window) = 0;

    /// Waits, at most the given time, until the window system gave the window the place and size
    /// of `frame` and the window manager's frame around it shows all of its shape: a window
    /// manager applies a new frame, and a new shape, some time after the window has it. Answers
    /// whether it has.
    virtual bool waitForFrame(WId window, const QRect &frame, int timeoutMilliseconds) = 0;

    /// Has the window system fill the window with `colour` wherever and whenever it shows what
    /// the window has not painted yet: when it maps, and after the window manager gave it a new size.
    virtual void setUnpaintedColour(WId window, const QColor &colour) = 0;
};

} // namespace pellix
