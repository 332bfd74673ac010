#pragma once

#include "commands/plugins/PluginDescriptor.h"

namespace pellix {

/// One entry of the action-type picker: an action of an active plugin.
struct PluginActionReference
{
    QString pluginID;
    QString pluginName;
    PluginActionDescriptor action;

    /// "<pluginID>::<action id>", also the action key the editors use for the edited item.
    QString id() const { return pluginID + u"::" + action.id; }

    friend bool operator==(const PluginActionReference &, const PluginActionReference &) = default;
};

/// The first descriptor, in list order, whose manifest identifier is `pluginID`, whatever its
/// status.
std::optional<PluginDescriptor> findPluginDescriptor(
    const QList<PluginDescriptor> &descriptors, const QString &pluginID);

} // namespace pellix
