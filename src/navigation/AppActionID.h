#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace pellix {

/// The UI actions of the application's own windows, in declaration order. The raw values (see
/// `rawValue`) are the identities used in menus and logs.
enum class AppActionID {
    openSettings,
    openCommandMenu,
    toggleDebugUI,
    toggleHintMode,
    focusSearch,
    newShortcut,
    newRowShortcut,
    copySelection,
    pasteSelection,
    duplicateSelection,
    editSelection,
    editName,
    editTrigger,
    editAction,
    backToActionTypes,
    focusActionTypeSearch,
    toggleActionEnabled,
    deleteSelection,
    listSelectNext,
    listSelectPrevious,
    cancel,
    confirm,
    settingsNextTab,
    settingsPreviousTab,
    commandMenuSelectNext,
    commandMenuSelectPrevious,
};

/// Every identifier in declaration order.
const QList<AppActionID> &allAppActionIDs();

/// The raw value ("app.openSettings", "settings.nextTab", ...).
QString rawValue(AppActionID id);

/// The identifier whose raw value equals the text exactly (case-sensitive); none otherwise.
std::optional<AppActionID> appActionIDFromRaw(const QString &raw);

/// The actions the registry handles itself; they are available without a registered handler.
/// As a bit set over the declaration index: bits 0 to 3, 20, 21, 24 and 25.
inline constexpr std::uint32_t kBuiltInAppActionMask = 0x330000F;

inline constexpr bool isBuiltIn(AppActionID id)
{
    return ((kBuiltInAppActionMask >> static_cast<unsigned>(id)) & 1u) != 0;
}

inline size_t qHash(AppActionID id, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(id), seed);
}

} // namespace pellix
