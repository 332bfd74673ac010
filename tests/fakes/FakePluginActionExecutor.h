#pragma once

#include "commands/PluginActionExecuting.h"

#include <QList>

namespace pellix::test {

/// A plugin catalogue that answers one scripted result and records the calls.
class FakePluginActionExecutor final : public PluginActionExecuting
{
public:
    struct Call
    {
        ConfigAction action;
        QString configPath;
        PluginSettings pluginSettings;
    };

    PluginActionResult answer;
    QList<Call> calls;

    PluginActionResult executeAction(
        const ConfigAction &action, const QString &configPath, const PluginSettings &pluginSettings) override
    {
        calls.append({ action, configPath, pluginSettings });
        return answer;
    }
};

} // namespace pellix::test
