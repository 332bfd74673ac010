#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace pellix {

/// Where a UI action applies. `mainList` is the configuration list, `inlineEditor` an editor opened
/// from it, `commandMenu` the open command menu, and the three settings scopes the settings window's
/// tabs in tab order. An action of scope `global` is available in every scope.
enum class AppKeyboardScope {
    global,
    mainList,
    inlineEditor,
    configEditor,
    commandMenu,
    settingsGeneral,
    settingsPlugins,
    settingsAbout,
};

/// Every scope in declaration order.
const QList<AppKeyboardScope> &allAppKeyboardScopes();

/// The raw value, equal to the case name ("mainList").
QString rawValue(AppKeyboardScope scope);

/// The scope whose raw value equals the text exactly (case-sensitive); none for any other text.
std::optional<AppKeyboardScope> appKeyboardScopeFromRaw(const QString &raw);

inline size_t qHash(AppKeyboardScope scope, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(scope), seed);
}

} // namespace pellix
