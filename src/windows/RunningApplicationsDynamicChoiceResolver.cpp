#include "windows/RunningApplicationsDynamicChoiceResolver.h"

#include "windows/ChoiceShortcutLabels.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace pellix {

QString choiceActivationMessage(
    bool activated, const QString &title, const char *successComment, const char *failureComment)
{
    const QString composed = (activated ? u"Activated: "_s : u"Failed to activate: "_s) + title;
    // The composed text is the key, so a translation may replace the whole message.
    const QByteArray key = composed.toUtf8();
    return QCoreApplication::translate(
        "DynamicChoiceActivation", key.constData(), activated ? successComment : failureComment);
}

RunningApplicationsDynamicChoiceResolver::RunningApplicationsDynamicChoiceResolver(
    std::shared_ptr<RunningApplicationsResolving> applicationResolver, std::function<quint64()> windowChanges)
    : m_applicationResolver(std::move(applicationResolver))
    , m_windowChanges(std::move(windowChanges))
{ }

bool RunningApplicationsDynamicChoiceResolver::isRunningApplicationsItem(const ConfigItem &item)
{
    return item.type == ItemType::Action && item.action && item.action->pluginID == u"core.running-apps"_s
        && item.action->actionID == u"switch"_s;
}

std::optional<PluginDynamicChoiceResolution> RunningApplicationsDynamicChoiceResolver::resolve(const ConfigItem &item)
{
    if (!isRunningApplicationsItem(item))
        return std::nullopt;
    // Read before the listing: a change while it runs makes the next refresh list again.
    if (m_windowChanges) {
        const quint64 changes = m_windowChanges();
        std::lock_guard guard(m_listedMutex);
        m_listedAtChange = changes;
    }
    const QList<RunningApplicationChoice> listed = m_applicationResolver->listChoices();
    if (listed.isEmpty())
        return std::nullopt;
    QList<PluginDynamicChoice> choices;
    for (const RunningApplicationChoice &choice : listed)
        choices.append({ choice.id, choice.title, choice.detail, choice.applicationPath, true, std::nullopt });
    return PluginDynamicChoiceResolution { QCoreApplication::translate("RunningApplications", "Running Applications"),
        assignChoiceShortcutLabels(std::move(choices)) };
}

PluginDynamicChoiceRefresh RunningApplicationsDynamicChoiceResolver::refresh(const ConfigItem &item)
{
    // Windows come and go while the choices are shown: the list follows them. An empty list
    // keeps what is shown, since the switch has no command to run in its place.
    if (isRunningApplicationsItem(item) && m_windowChanges) {
        const quint64 changes = m_windowChanges();
        std::lock_guard guard(m_listedMutex);
        if (m_listedAtChange == changes)
            return PluginDynamicChoiceRefresh::noRefresh();
    }
    std::optional<PluginDynamicChoiceResolution> resolution = resolve(item);
    if (!resolution)
        return PluginDynamicChoiceRefresh::noRefresh();
    return PluginDynamicChoiceRefresh::refreshed(std::move(*resolution));
}

std::optional<QString> RunningApplicationsDynamicChoiceResolver::activate(
    const PluginDynamicChoice &choice, const ConfigItem &item)
{
    if (!isRunningApplicationsItem(item))
        return std::nullopt;
    return choiceActivationMessage(m_applicationResolver->activateChoice(choice.id), choice.title,
        "Running application activation success", "Running application activation failure");
}

} // namespace pellix
