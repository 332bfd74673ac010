#pragma once

#include "commands/ApplicationNames.h"
#include "commands/plugins/PluginActionDescriptor.h"
#include "config/ConfigItem.h"

#include <functional>
#include <memory>
#include <optional>

namespace pellix {

// The texts by which actions and items are shown. The descriptor is the action's entry in the
// manifest of its active plugin (PluginManager::actionDescriptor), nothing when no active plugin
// offers it.

/// The action's title: its application, first command line, arrangement or shortcut for the
/// built-in kinds; the chosen option of the main element for other plugins; else a fixed text, the
/// descriptor's name, or "<pluginID> / <actionID>" without a descriptor. An application is named
/// as `applicationNameFromPath` names it.
QString displayTitle(const ConfigAction &action, const std::optional<PluginActionDescriptor> &descriptor,
    const ApplicationNameReading &applicationNames = {});

/// The trimmed title, followed by " • " and the workspace or monitor pattern for the window-manager
/// operations that take one.
QString summary(const ConfigAction &action, const std::optional<PluginActionDescriptor> &descriptor,
    const ApplicationNameReading &applicationNames = {});

/// The trimmed name; for an unnamed action item its action's summary; else "".
QString displayName(const ConfigItem &item, const std::optional<PluginActionDescriptor> &descriptor,
    const ApplicationNameReading &applicationNames = {});

/// The workspace or monitor pattern of a "core.aerospace" operation that takes one.
std::optional<QString> aerospaceActionDetail(const QString &pluginID, const JSONObject &params);

class PluginManager;

/// The summary of an action with the descriptor of the catalogue's active plugin at the time of
/// the call: the name of an unnamed action's overlay row. Holds the catalogue weakly.
std::function<std::optional<QString>(const ConfigAction &)> makeActionSummaryProvider(
    std::weak_ptr<const PluginManager> pluginManager, ApplicationNameReading applicationNames = {});

} // namespace pellix
