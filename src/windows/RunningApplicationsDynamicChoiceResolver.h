#pragma once

#include "windows/PluginDynamicChoiceResolving.h"
#include "windows/RunningApplicationsResolving.h"

#include <QtGlobal>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace pellix {

/// The choices of the action "core.running-apps"/"switch": the running applications and their
/// windows, labelled, under the title "Running Applications". A refresh lists them again, so the
/// list on screen follows windows that come and go; a refresh that finds nothing keeps it.
///
/// `windowChanges` counts the window changes that make a shown list follow them (a client came or
/// went, a window was retitled). With it, a refresh while the count still is what it was when the
/// last listing began keeps what is shown without listing again: the choices were just made of
/// the same windows. Without it every refresh lists.
class RunningApplicationsDynamicChoiceResolver final : public PluginDynamicChoiceResolving
{
public:
    explicit RunningApplicationsDynamicChoiceResolver(std::shared_ptr<RunningApplicationsResolving> applicationResolver,
        std::function<quint64()> windowChanges = {});

    bool handles(const ConfigItem &item) const override { return isRunningApplicationsItem(item); }
    std::optional<PluginDynamicChoiceResolution> resolve(const ConfigItem &item) override;
    PluginDynamicChoiceRefresh refresh(const ConfigItem &item) override;
    std::optional<QString> activate(const PluginDynamicChoice &choice, const ConfigItem &item) override;

    static bool isRunningApplicationsItem(const ConfigItem &item);

private:
    std::shared_ptr<RunningApplicationsResolving> m_applicationResolver;
    std::function<quint64()> m_windowChanges;
    /// The count when the last listing began; absent before the first.
    std::optional<quint64> m_listedAtChange;
    std::mutex m_listedMutex;
};

/// "Activated: <title>" or "Failed to activate: <title>", through the translation table.
QString choiceActivationMessage(bool activated, const QString &title, const char *successComment,
    const char *failureComment);

} // namespace pellix
