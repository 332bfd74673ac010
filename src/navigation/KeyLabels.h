#pragma once

#include <QString>

#include <optional>

namespace pellix {

/// The key-cap text of a name that is not a key token (a binding's shown title such as "esc" or
/// "d > d", or a fixed fallback): "ESC", "Enter", one character in uppercase, anything else as is.
QString normalizeKeyLabel(const QString &name);

/// The key-cap text of a binding token: the key of a chord without its modifiers ("cmd+shift+p"
/// gives "P"), "Enter" and "ESC" for return and escape; none or empty: the fallback, normalised.
QString displayKeyLabel(const std::optional<QString> &token, const QString &fallback);

} // namespace pellix
