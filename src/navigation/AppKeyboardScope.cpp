/*
 * Maps keyboard scopes to text and back. One switch holds the names, and parsing has no table of
 * its own: it walks the scope list, asks the switch for each name and returns the first scope that
 * matches the text.
 */
#include "navigation/AppKeyboardScope.h"

namespace pellix {

using namespace Qt::StringLiterals;

const QList<AppKeyboardScope> &allAppKeyboardScopes()
{
    // Parsing looks only at this list, so a scope left out here would still have a raw value, but
    // that value would no longer parse back to it.
    static const QList<AppKeyboardScope> scopes {
        AppKeyboardScope::global,
        AppKeyboardScope::mainList,
        AppKeyboardScope::inlineEditor,
        AppKeyboardScope::configEditor,
        AppKeyboardScope::commandMenu,
        AppKeyboardScope::settingsGeneral,
        AppKeyboardScope::settingsPlugins,
        AppKeyboardScope::settingsAbout,
    };
    return scopes;
}

QString rawValue(AppKeyboardScope scope)
{
    switch (scope) {
    case AppKeyboardScope::global:
        return u"global"_s;
    case AppKeyboardScope::mainList:
        return u"mainList"_s;
    case AppKeyboardScope::inlineEditor:
        return u"inlineEditor"_s;
    case AppKeyboardScope::configEditor:
        return u"configEditor"_s;
    case AppKeyboardScope::commandMenu:
        return u"commandMenu"_s;
    case AppKeyboardScope::settingsGeneral:
        return u"settingsGeneral"_s;
    case AppKeyboardScope::settingsPlugins:
        return u"settingsPlugins"_s;
    case AppKeyboardScope::settingsAbout:
        return u"settingsAbout"_s;
    }
    // Reached only by a value outside the enumeration; the result is then a null string.
    return {};
}

std::optional<AppKeyboardScope> appKeyboardScopeFromRaw(const QString &raw)
{
    for (AppKeyboardScope scope : allAppKeyboardScopes()) {
        if (rawValue(scope) == raw)
            return scope;
    }
    return std::nullopt;
}

} // namespace pellix
