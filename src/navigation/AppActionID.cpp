/*
 * Converts action identifiers to their raw text and back through a single table. A row's index
 * equals its identifier's numeric value, so rawValue can index directly, while the reverse lookup
 * scans the rows. A compile-time check keeps that index rule true, and the list of all identifiers
 * is read from the same rows.
 */
#include "navigation/AppActionID.h"

#include <array>
#include <utility>

namespace pellix {

namespace {

using namespace Qt::StringLiterals;

// In declaration order, so the index of a row is the identifier's value.
constexpr std::array<std::pair<AppActionID, const char16_t *>, 26> kRawValues { {
    { AppActionID::openSettings, u"app.openSettings" },
    { AppActionID::openCommandMenu, u"app.openCommandMenu" },
    { AppActionID::toggleDebugUI, u"app.toggleDebugUI" },
    { AppActionID::toggleHintMode, u"app.toggleHintMode" },
    { AppActionID::focusSearch, u"config.focusSearch" },
    { AppActionID::newShortcut, u"config.newShortcut" },
    { AppActionID::newRowShortcut, u"config.newRowShortcut" },
    { AppActionID::copySelection, u"config.copySelection" },
    { AppActionID::pasteSelection, u"config.pasteSelection" },
    { AppActionID::duplicateSelection, u"config.duplicateSelection" },
    { AppActionID::editSelection, u"config.editSelection" },
    { AppActionID::editName, u"config.editName" },
    { AppActionID::editTrigger, u"config.editTrigger" },
    { AppActionID::editAction, u"config.editAction" },
    { AppActionID::backToActionTypes, u"config.backToActionTypes" },
    { AppActionID::focusActionTypeSearch, u"config.focusActionTypeSearch" },
    { AppActionID::toggleActionEnabled, u"config.toggleActionEnabled" },
    { AppActionID::deleteSelection, u"config.deleteSelection" },
    { AppActionID::listSelectNext, u"config.listSelectNext" },
    { AppActionID::listSelectPrevious, u"config.listSelectPrevious" },
    { AppActionID::cancel, u"app.cancel" },
    { AppActionID::confirm, u"app.confirm" },
    { AppActionID::settingsNextTab, u"settings.nextTab" },
    { AppActionID::settingsPreviousTab, u"settings.previousTab" },
    { AppActionID::commandMenuSelectNext, u"commandMenu.selectNext" },
    { AppActionID::commandMenuSelectPrevious, u"commandMenu.selectPrevious" },
} };

constexpr bool rawValuesFollowDeclarationOrder()
{
    // For example, cancel has the value 20 and confirm 21; exchanging their rows makes this return
    // false and stops the build.
    for (size_t index = 0; index < kRawValues.size(); ++index) {
        if (static_cast<size_t>(kRawValues[index].first) != index)
            return false;
    }
    return true;
}
// The check covers the rows present. An identifier appended to the enum also needs a row and a
// larger array size, or rawValue returns an empty string for it.
static_assert(rawValuesFollowDeclarationOrder());

} // namespace

const QList<AppActionID> &allAppActionIDs()
{
    // Filled on the first call and shared by later ones, so callers get a reference and no copy.
    static const QList<AppActionID> ids = [] {
        QList<AppActionID> list;
        for (const auto &row : kRawValues)
            list.append(row.first);
        return list;
    }();
    return ids;
}

QString rawValue(AppActionID id)
{
    const auto index = static_cast<size_t>(id);
    // A negative value cast to size_t becomes very large, so this one test rejects both ends of
    // the range.
    if (index >= kRawValues.size())
        return {};
    return QString::fromUtf16(kRawValues[index].second);
}

std::optional<AppActionID> appActionIDFromRaw(const QString &raw)
{
    for (const auto &row : kRawValues) {
        // The view takes its length from the terminating null, so the whole text has to match; a
        // prefix such as "app." finds nothing.
        if (raw == QStringView(row.second))
            return row.first;
    }
    return std::nullopt;
}

} // namespace pellix
