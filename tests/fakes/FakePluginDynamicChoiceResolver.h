#pragma once

#include "windows/PluginDynamicChoiceResolving.h"

#include <QHash>

#include <functional>

namespace pellix::test {

/// A resolver with scripted answers per item that records what it was asked.
class FakePluginDynamicChoiceResolver final : public PluginDynamicChoiceResolving
{
public:
    explicit FakePluginDynamicChoiceResolver(QString name)
        : m_name(std::move(name))
    { }

    QHash<QUuid, PluginDynamicChoiceResolution> resolutions;
    /// Answered by `refresh`; `NoRefresh` when unset.
    std::optional<PluginDynamicChoiceRefresh> refreshAnswer;
    /// Runs inside `refresh` before it answers, to interleave other calls.
    std::function<void()> duringRefresh;

    bool handles(const ConfigItem &item) const override { return resolutions.contains(item.id); }

    std::optional<PluginDynamicChoiceResolution> resolve(const ConfigItem &item) override
    {
        ++resolveCount;
        const auto found = resolutions.constFind(item.id);
        return found == resolutions.cend() ? std::nullopt : std::optional(*found);
    }

    PluginDynamicChoiceRefresh refresh(const ConfigItem &) override
    {
        ++refreshCount;
        if (duringRefresh)
            duringRefresh();
        return refreshAnswer.value_or(PluginDynamicChoiceRefresh::noRefresh());
    }

    std::optional<QString> activate(const PluginDynamicChoice &choice, const ConfigItem &) override
    {
        activatedChoiceIDs.append(choice.id);
        return m_name + u":Activated: " + choice.title;
    }

    int resolveCount = 0;
    int refreshCount = 0;
    QStringList activatedChoiceIDs;

private:
    QString m_name;
};

} // namespace pellix::test
