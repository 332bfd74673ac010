#pragma once

#include <QMargins>
#include <QRect>

#include <functional>

class QScreen;
class QWidget;

namespace pellix {

/// `frame` moved, and made smaller where it must, so it lies inside `available` (a screen's
/// available geometry): a 900 x 600 window on a screen of 800 x 500 logical pixels (1600 x 1000 at
/// a scale factor of 2) becomes 800 x 500. An empty `available` leaves the frame as it is.
QRect fitFrameInside(const QRect &frame, const QRect &available);

/// The frame the window manager would give a top-level window that was never shown, asked before
/// its first showing; empty margins when that cannot be told.
using FrameEstimate = std::function<QMargins(QWidget &window)>;

/// Set once by the composition root. Without it a window's frame is learnt only once the window
/// manager has framed it, and a window fitted without it is fitted again then, visibly.
void setFrameEstimate(FrameEstimate estimate);

/// The screen a window should open on: the one under the pointer, else the focused window's, else
/// the primary screen.
QScreen *activeScreen();

/// Places a top-level window that is about to be shown inside the available geometry of
/// `activeScreen()`: a frame that lies there already is left to the window manager; one on another
/// screen is centred on this one; one that sticks out is moved in and made smaller where it must
/// (never below its minimum size). Call it before `show()`; a visible window is left alone.
void placeWindowOnActiveScreen(QWidget &window);

/// Makes a dialog that is about to open over its parent window no larger than the available
/// geometry of that window's screen, less the frame the window manager gives the parent (never
/// below the dialog's minimum size); Qt then centres it over the parent and keeps it on the screen.
/// Once framed, a frame that still sticks out is moved in as `placeWindowOnActiveScreen` does. Call
/// it before `open()`; a visible dialog is left alone.
void fitDialogToScreen(QWidget &dialog);

} // namespace pellix
