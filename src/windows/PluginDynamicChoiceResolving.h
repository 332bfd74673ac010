#pragma once

#include "config/ConfigItem.h"
#include "windows/PluginDynamicChoice.h"

namespace pellix {

/// A resolver of dynamic choices for configuration items.
class PluginDynamicChoiceResolving
{
public:
    virtual ~PluginDynamicChoiceResolving() = default;

    /// Whether the item is one this resolver may offer choices for, from the item alone: cheap,
    /// on any thread, without listing anything. The engine asks it while a key waits for its answer.
    virtual bool handles(const ConfigItem &item) const = 0;

    /// The choices for the item now; absent when the item is not this resolver's or it has
    /// nothing to offer.
    virtual std::optional<PluginDynamicChoiceResolution> resolve(const ConfigItem &item) = 0;

    /// A fresh answer for an item this resolver answered before: `NoRefresh` when the resolver
    /// does not refresh or the item is not its, `RefreshedToNothing` or `Refreshed` otherwise.
    virtual PluginDynamicChoiceRefresh refresh(const ConfigItem &item) = 0;

    /// Performs the choice and answers the user message ("Activated: <title>" or
    /// "Failed to activate: <title>"); absent when the item is not the resolver's.
    virtual std::optional<QString> activate(const PluginDynamicChoice &choice, const ConfigItem &item) = 0;
};

} // namespace pellix
