/*
 * Finds plugins and their actions by identifier and lists the actions of all active plugins in a
 * fixed order. Single lookups answer with a copy, or with nothing for an unknown identifier, so a
 * result stays usable after the registry changes. The listing sorts the plugins first and then
 * flattens them into one reference per action.
 */
#include "commands/plugins/PluginActionReference.h"

#include "commands/plugins/PluginManager.h"

#include <QCollator>

#include <algorithm>

namespace pellix {

std::optional<PluginDescriptor> findPluginDescriptor(
    const QList<PluginDescriptor> &descriptors, const QString &pluginID)
{
    for (const PluginDescriptor &descriptor : descriptors) {
        if (descriptor.manifest.id == pluginID)
            return descriptor;
    }
    return std::nullopt;
}

std::optional<PluginDescriptor> PluginRegistry::activeDescriptor(const QString &pluginID) const
{
    const auto found = activePluginsByID.constFind(pluginID);
    if (found == activePluginsByID.constEnd())
        return std::nullopt;
    return *found;
}

QList<PluginActionReference> PluginManager::actionReferences(const QHash<QString, PluginDescriptor> &activePluginsByID)
{
    QList<PluginDescriptor> plugins = activePluginsByID.values();
    // Plugins whose names compare equal keep the order of their identifiers, not the hash's.
    std::sort(plugins.begin(), plugins.end(),
        [](const PluginDescriptor &a, const PluginDescriptor &b) { return a.manifest.id < b.manifest.id; });
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Stability is what preserves the identifier order set above: "Tools" and "tools" compare
    // equal here and stay sorted by identifier.
    std::stable_sort(plugins.begin(), plugins.end(), [&collator](const PluginDescriptor &a, const PluginDescriptor &b) {
        return collator.compare(a.manifest.name, b.manifest.name) < 0;
    });

    QList<PluginActionReference> references;
    for (const PluginDescriptor &plugin : std::as_const(plugins)) {
        // Actions keep their manifest order within a plugin, and a plugin without actions adds
        // nothing.
        for (const PluginActionDescriptor &action : plugin.manifest.actions)
            references.append(PluginActionReference { plugin.manifest.id, plugin.manifest.name, action });
    }
    return references;
}

std::optional<PluginActionDescriptor> PluginManager::actionDescriptor(
    const QString &pluginID, const QString &actionID, const QHash<QString, PluginDescriptor> &activePluginsByID)
{
    const auto plugin = activePluginsByID.constFind(pluginID);
    if (plugin == activePluginsByID.constEnd())
        return std::nullopt;
    // Should two actions share an identifier, the first in the manifest is returned.
    for (const PluginActionDescriptor &action : plugin->manifest.actions) {
        if (action.id == actionID)
            return action;
    }
    return std::nullopt;
}

} // namespace pellix
