#pragma once

#include "engine/overlay/OverlayWindowHints.h"

#include <QTimer>

#include <memory>

namespace pellix {

/// The overlay window's hints on X11, over Qt's X connection: the window is put on every
/// desktop (_NET_WM_DESKTOP 0xFFFFFFFF, as a property before it maps and as a request to the window
/// manager after), and focus is read from the server's input focus, since Qt learns of focus
/// changes only later through its event queue. Main thread only.
///
/// The window may be one that no window manager handles (override-redirect, as the suggestion
/// overlay's is): it shows on every desktop and in no taskbar anyway, nothing frames it, and it
/// takes the focus without asking the manager.
///
/// Click-through under a reparenting window manager: Qt gives the window an empty input shape
/// when it creates it, before the window manager watches its shape, so a manager that copies
/// input shapes to its frame on ShapeNotify only (openbox) leaves the frame catching every click.
/// Once the window is viewable, its input shape is set again so the manager sees it.
///
/// A new size without tearing: the window forgets its contents on a resize (bit gravity Forget)
/// and has no background, so until it paints again the server leaves the screen as it was, the
/// last whole picture, instead of moving the old rows into the new frame.
class X11OverlayWindowHints final : public OverlayWindowHints
{
public:
    X11OverlayWindowHints();
    ~X11OverlayWindowHints() override;

    X11OverlayWindowHints(const X11OverlayWindowHints &) = delete;
    X11OverlayWindowHints &operator=(const X11OverlayWindowHints &) = delete;

    /// False when no X display could be reached; every operation then does nothing and answers false.
    bool isValid() const;

    void apply(WId window, SuggestionOverlayMode mode) override;
    bool hasFocus(WId window) override;
    /// A compositing manager owns the selection _NET_WM_CM_S<screen>.
    bool isCompositing() override;
    WId focusWindow() override;
    /// Sets the input focus itself; the window manager learns of it from the focus events.
    bool giveFocus(WId window) override;
    bool waitForFocus(WId window, int timeoutMilliseconds) override;
    bool waitForFrame(WId window, const QRect &frame, int timeoutMilliseconds) override;
    void setUnpaintedColour(WId window, const QColor &colour) override;

private:
    void keepOutOfTaskbarAndPager(quint32 window);
    void announceInputShapeWhenViewable(WId window);
    /// Answers false while the window is not viewable yet.
    bool announceInputShape(quint32 window);
    /// Whether the window manager's window `framing` around `window` (at `own` inside it) shows all
    /// of the window: as large, and cut to no less than the window's shape.
    bool framingShowsWhole(quint32 window, const QRect &own, quint32 framing);

    struct Connection;
    std::unique_ptr<Connection> m_connection;
    /// Polls for the window to become viewable; the window manager maps it asynchronously.
    QTimer m_shapeTimer;
    quint32 m_shapeWindow = 0;
    int m_shapePollsLeft = 0;
};

} // namespace pellix
