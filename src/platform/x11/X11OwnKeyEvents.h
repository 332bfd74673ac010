#pragma once

#include <QtGlobal>

namespace pellix {

/// The key events this process is about to type itself (a shortcut it sends through XTest). The
/// keyboard tap passes them on undecided: its own grabs would otherwise catch a sent chord that is
/// also a configured step, so the application would never get it. Thread-safe.
namespace X11OwnKeyEvents {

/// Called before the event is posted.
void announce(quint8 keycode, bool isPress);

/// Called when the post failed, so the event is not waited for.
void withdraw(quint8 keycode, bool isPress);

/// True (once) when the tap's event is one announced within the last second. A user's key that
/// matches first is passed instead of the sent one, and the sent one is decided in its place: a key
/// is neither lost nor doubled.
bool claim(quint8 keycode, bool isPress);

} // namespace X11OwnKeyEvents

} // namespace pellix
