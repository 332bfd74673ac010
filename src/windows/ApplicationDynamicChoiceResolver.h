#pragma once

#include "windows/ApplicationWindowResolving.h"
#include "windows/PluginDynamicChoiceResolving.h"

#include <functional>
#include <memory>
#include <optional>

namespace pellix {

/// The choices of the action "core.application"/"open" with "windowSelectionMode"
/// "chooseWhenMultiple": the windows of the configured application when it runs with two or more;
/// otherwise none, and the action runs as the ordinary application command.
class ApplicationDynamicChoiceResolver final : public PluginDynamicChoiceResolving
{
public:
    /// The name an application at a path gives itself (a desktop entry's Name in the user's
    /// language); nothing when the file there names none.
    using ApplicationNameReading = std::function<std::optional<QString>(const QString &path)>;

    /// `applicationNames` names the application in the heading of its windows; without it, or
    /// when it finds no name, the heading is the file's name.
    explicit ApplicationDynamicChoiceResolver(
        std::shared_ptr<ApplicationWindowResolving> windowResolver, ApplicationNameReading applicationNames = {});

    bool handles(const ConfigItem &item) const override { return chooseWhenMultipleApplicationPath(item).has_value(); }
    std::optional<PluginDynamicChoiceResolution> resolve(const ConfigItem &item) override;
    PluginDynamicChoiceRefresh refresh(const ConfigItem &item) override;
    std::optional<QString> activate(const PluginDynamicChoice &choice, const ConfigItem &item) override;

    /// The trimmed "path" of an application action that chooses among several windows.
    static std::optional<QString> chooseWhenMultipleApplicationPath(const ConfigItem &item);

private:
    std::optional<PluginDynamicChoiceResolution> makeResolution(
        const QList<ApplicationWindowChoice> &windows, const ConfigItem &item, const QString &path) const;

    std::shared_ptr<ApplicationWindowResolving> m_windowResolver;
    ApplicationNameReading m_applicationNames;
};

} // namespace pellix
