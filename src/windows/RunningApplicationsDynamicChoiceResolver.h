#pragma once

#include "windows/PluginDynamicChoiceResolving.h"
#include "windows/RunningApplicationsResolving.h"

#include <memory>

namespace pellix {

/// The choices of the action "core.running-apps"/"switch": the running applications and their
/// windows, labelled, under the title "Running Applications". A refresh lists them again, so the
/// list on screen follows windows that come and go; a refresh that finds nothing keeps it.
class RunningApplicationsDynamicChoiceResolver final : public PluginDynamicChoiceResolving
{
public:
    explicit RunningApplicationsDynamicChoiceResolver(std::shared_ptr<RunningApplicationsResolving> applicationResolver);

    bool handles(const ConfigItem &item) const override { return isRunningApplicationsItem(item); }
    std::optional<PluginDynamicChoiceResolution> resolve(const ConfigItem &item) override;
    PluginDynamicChoiceRefresh refresh(const ConfigItem &item) override;
    std::optional<QString> activate(const PluginDynamicChoice &choice, const ConfigItem &item) override;

    static bool isRunningApplicationsItem(const ConfigItem &item);

private:
    std::shared_ptr<RunningApplicationsResolving> m_applicationResolver;
};

/// "Activated: <title>" or "Failed to activate: <title>", through the translation table.
QString choiceActivationMessage(bool activated, const QString &title, const char *successComment,
    const char *failureComment);

} // namespace pellix
