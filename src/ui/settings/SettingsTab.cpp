/*
 * Fixes the tab order of the settings window and maps a tab to its label and keyboard scope.
 * Stepping forward or back is one walk over the full tab order that skips tabs not offered.
 */
#include "ui/settings/SettingsTab.h"

#include <QCoreApplication>

namespace pellix {

namespace {

SettingsTab stepTab(SettingsTab current, const QList<SettingsTab> &offered, int direction)
{
    // The walk uses the full order, not the offered list, so a current tab that is not offered
    // still has a starting place.
    const QList<SettingsTab> &all = allSettingsTabs();
    const auto count = all.size();
    qsizetype index = all.indexOf(current);
    for (qsizetype tried = 0; tried < count; ++tried) {
        // Adding count keeps the index from going negative: back from general is (0 - 1 + 3) % 3 =
        // 2, which is about.
        index = (index + direction + count) % count;
        if (offered.contains(all[index]))
            return all[index];
    }
    // Reached only when no tab in the order is offered.
    return current;
}

} // namespace

const QList<SettingsTab> &allSettingsTabs()
{
    static const QList<SettingsTab> tabs { SettingsTab::general, SettingsTab::plugins, SettingsTab::about };
    return tabs;
}

QString settingsTabLabel(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return QCoreApplication::translate("SettingsView", "General");
    case SettingsTab::plugins:
        return QCoreApplication::translate("SettingsView", "Capabilities");
    case SettingsTab::about:
        return QCoreApplication::translate("SettingsView", "About");
    }
    return {};
}

AppKeyboardScope settingsTabScope(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return AppKeyboardScope::settingsGeneral;
    case SettingsTab::plugins:
        return AppKeyboardScope::settingsPlugins;
    case SettingsTab::about:
        return AppKeyboardScope::settingsAbout;
    }
    return AppKeyboardScope::settingsGeneral;
}

QList<AppKeyboardScope> settingsScopes()
{
    // Written out by hand, so a new tab needs its scope added here as well as in
    // settingsTabScope().
    return { AppKeyboardScope::settingsGeneral, AppKeyboardScope::settingsPlugins, AppKeyboardScope::settingsAbout };
}

SettingsTab nextSettingsTab(SettingsTab current, const QList<SettingsTab> &offered)
{
    return stepTab(current, offered, +1);
}

SettingsTab previousSettingsTab(SettingsTab current, const QList<SettingsTab> &offered)
{
    return stepTab(current, offered, -1);
}

} // namespace pellix
