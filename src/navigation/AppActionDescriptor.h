#pragma once

#include "navigation/AppActionBinding.h"
#include "navigation/AppActionID.h"
#include "navigation/AppKeyboardScope.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace pellix {

/// One entry of the UI action catalogue.
struct AppActionDescriptor
{
    AppActionID id = AppActionID::openSettings;
    /// Localised once, when the catalogue is built.
    QString title;
    /// Extra lowercase search words; never localised.
    QStringList aliases;
    QSet<AppKeyboardScope> scopes;
    QList<AppActionBinding> bindings;
    /// May be listed in the in-app command menu.
    bool showsInCommandMenu = false;
    /// Listed in the tray's actions menu.
    bool showsInCommandsMenu = false;
    /// Higher sorts first.
    int sortPriority = 0;

    /// What the command menu searches: the raw id, the title, the aliases and the binding titles,
    /// joined with single spaces and lowercased.
    QString searchText() const;

    bool appliesIn(AppKeyboardScope scope) const
    {
        return scopes.contains(AppKeyboardScope::global) || scopes.contains(scope);
    }

    friend bool operator==(const AppActionDescriptor &, const AppActionDescriptor &) = default;
};

size_t qHash(const AppActionDescriptor &descriptor, size_t seed = 0) noexcept;

} // namespace pellix
