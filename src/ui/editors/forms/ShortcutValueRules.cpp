/*
 * Translates between a shortcut stored as one string and the token list of a recorder, and checks
 * that such a list holds one usable key.
 */
#include "ui/editors/forms/ShortcutValueRules.h"

#include "config/KeyTokenCodec.h"

namespace pellix::ShortcutValueRules {

bool validateSingleShortcut(const QStringList &tokens)
{
    if (tokens.size() != 1)
        return false;
    const QString &token = tokens.first();
    return !KeyTokenCodec::isModifierOnlyToken(token) && KeyTokenCodec::parseToken(token).has_value();
}

QStringList keysFromValue(const QString &value)
{
    // Only trims, without validating: " cmd+k " becomes ["cmd+k"], and unreadable text would pass
    // through too.
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty())
        return {};
    return { trimmed };
}

QString valueFromKeys(const QStringList &keys)
{
    return keys.isEmpty() ? QString() : keys.first();
}

} // namespace pellix::ShortcutValueRules
