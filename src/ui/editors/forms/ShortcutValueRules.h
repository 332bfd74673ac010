#pragma once

#include <QString>
#include <QStringList>

namespace pellix {

/// How a single shortcut held as text meets the token list of a shortcut input.
namespace ShortcutValueRules {

/// Accepts exactly one token that names a key ("cmd+shift+f20"): no modifier alone ("cmd",
/// "cmd+shift"), nothing the token codec cannot read, never two tokens.
bool validateSingleShortcut(const QStringList &tokens);

/// The value trimmed of white space and line breaks, as a one-token list; blank text is no token.
QStringList keysFromValue(const QString &value);
/// The first token, or "" for an empty list.
QString valueFromKeys(const QStringList &keys);

} // namespace ShortcutValueRules

} // namespace pellix
