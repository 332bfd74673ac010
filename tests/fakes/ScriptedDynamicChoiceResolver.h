#pragma once

#include "windows/PluginDynamicChoiceResolving.h"

#include <QStringList>

#include <deque>
#include <functional>

namespace pellix::test {

/// Answers dynamic choices for the items of one plugin: `resolution` on resolve, the queued
/// `refreshAnswers` (else "no refresh") on refresh, "Activated: <title>" on activate.
class ScriptedDynamicChoiceResolver final : public PluginDynamicChoiceResolving
{
public:
    explicit ScriptedDynamicChoiceResolver(QString pluginID)
        : m_pluginID(std::move(pluginID))
    { }

    bool handles(const ConfigItem &item) const override { return isMine(item); }

    std::optional<PluginDynamicChoiceResolution> resolve(const ConfigItem &item) override
    {
        if (!isMine(item))
            return std::nullopt;
        ++resolveCount;
        return resolution;
    }

    PluginDynamicChoiceRefresh refresh(const ConfigItem &item) override
    {
        if (!isMine(item))
            return PluginDynamicChoiceRefresh::noRefresh();
        ++refreshCount;
        if (refreshAnswers.empty())
            return PluginDynamicChoiceRefresh::noRefresh();
        PluginDynamicChoiceRefresh answer = refreshAnswers.front();
        refreshAnswers.pop_front();
        return answer;
    }

    std::optional<QString> activate(const PluginDynamicChoice &choice, const ConfigItem &item) override
    {
        if (!isMine(item))
            return std::nullopt;
        activated.append(choice.id);
        if (onActivate)
            onActivate();
        return activationAnswer.value_or(QStringLiteral("Activated: ") + choice.title);
    }

    std::optional<PluginDynamicChoiceResolution> resolution;
    std::deque<PluginDynamicChoiceRefresh> refreshAnswers;
    QStringList activated;
    std::optional<QString> activationAnswer;
    /// Runs inside `activate`, to look at the world while the chosen window is being brought up.
    std::function<void()> onActivate;
    int resolveCount = 0;
    int refreshCount = 0;

private:
    bool isMine(const ConfigItem &item) const { return item.action && item.action->pluginID == m_pluginID; }

    QString m_pluginID;
};

} // namespace pellix::test
