#pragma once

#include <QtGlobal>

#include <optional>

namespace pellix {

/// The virtual key code of a Qt key, for key events that carry no native scan code (events that
/// other code or input methods synthesize). Reads the key as it sits on a US layout: shifted
/// symbols name the key they are typed with ("?" is slash), Backtab is tab, and keypad keys that
/// the codec does not tell apart from the main block (arrows, Home, ...) keep their plain names.
/// Nothing for keys with no code of the codec's table.
std::optional<quint16> virtualKeyCodeForQtKey(int key, Qt::KeyboardModifiers modifiers);

} // namespace pellix
