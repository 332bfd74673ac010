#pragma once

#include "config/ConfigFileDocument.h"
#include "config/ConfigItem.h"

namespace pellix {

/// What a plugin action's run answers: whether it succeeded and the message to show, if any.
struct PluginActionResult
{
    bool success = false;
    /// Shown unchanged when present, even when empty.
    std::optional<QString> message;

    bool operator==(const PluginActionResult &) const = default;
};

/// The plugin catalogue as `PluginCommand` uses it. Implemented by `PluginManager`.
class PluginActionExecuting
{
public:
    virtual ~PluginActionExecuting() = default;

    /// Runs the action's plugin process synchronously on the calling thread (the command queue).
    /// Every failure (missing plugin, process error, undecodable output) comes back as a result
    /// with `success` false and a message; it never throws.
    virtual PluginActionResult executeAction(
        const ConfigAction &action, const QString &configPath, const PluginSettings &pluginSettings)
        = 0;
    /// A hint that the action is about to run (its sequence's last step is in its pause): the
    /// catalogue may start the plugin's program now, so that the run finds it started.
    virtual void prepareAction(const ConfigAction &) { }
};

} // namespace pellix
