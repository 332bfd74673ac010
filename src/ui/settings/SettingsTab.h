#pragma once

#include "navigation/AppKeyboardScope.h"

#include <QList>
#include <QString>

namespace pellix {

/// The tabs of the settings window, in tab order.
enum class SettingsTab { general, plugins, about };

const QList<SettingsTab> &allSettingsTabs();
/// "General", "Capabilities", "About" (localised).
QString settingsTabLabel(SettingsTab tab);
/// Each tab has its own keyboard scope: settingsGeneral, settingsPlugins, settingsAbout.
AppKeyboardScope settingsTabScope(SettingsTab tab);
/// The three settings scopes in tab order.
QList<AppKeyboardScope> settingsScopes();

/// The next or previous tab among those the window offers, wrapping around. A tab that is not
/// offered steps from its place in tab order, so the result is always offered (when any is).
SettingsTab nextSettingsTab(SettingsTab current, const QList<SettingsTab> &offered);
SettingsTab previousSettingsTab(SettingsTab current, const QList<SettingsTab> &offered);

} // namespace pellix
