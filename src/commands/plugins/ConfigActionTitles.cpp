/*
 * Turns configured actions and items into the short texts that represent them. The functions build
 * on one another: displayName falls back to summary, summary joins displayTitle with
 * aerospaceActionDetail, and displayTitle tries four built-in plugin and action pairs before it
 * consults the descriptor's fields. The texts taken from parameters go through textParameter, so a
 * value of the wrong type counts as missing and leads to a fallback. No state is kept between
 * calls; makeActionSummaryProvider wraps the descriptor lookup and summary in one callable.
 */
#include "commands/plugins/ConfigActionTitles.h"

#include "commands/plugins/AerospaceCommandCatalogue.h"
#include "commands/plugins/PluginManager.h"
#include "config/KeyTokenCodec.h"
#include "config/TriggerRules.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

/// The parameter's value when it is a string; nothing for a missing key or any other value.
std::optional<QString> textParameter(const JSONObject &params, const QString &key)
{
    const auto found = params.constFind(key);
    if (found == params.constEnd() || !found->isString())
        return std::nullopt;
    return found->toString();
}

// Only zero length counts as empty. A text of spaces passes, so callers trim beforehand.
std::optional<QString> nonEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

std::optional<QString> firstCommandLine(const std::optional<QString> &command)
{
    if (!command)
        return std::nullopt;
    static const QRegularExpression lineBreak(u"\\r\\n|[\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]"_s);
    // Trimming before the split keeps leading blank lines from producing an empty title: "\n\n ls
    // -l\npwd" yields "ls -l". Spaces before the first break survive here and are removed when
    // summary trims the title.
    const QString trimmed = command->trimmed();
    return nonEmpty(trimmed.section(lineBreak, 0, 0));
}

/// The label of the first option, among the fields keyed `key`, whose value is the text.
std::optional<QString> optionLabel(const QList<PluginFieldSchema> &fields, const QString &key, const QString &text)
{
    const JSONValue wanted(text);
    for (const PluginFieldSchema &field : fields) {
        // The search goes on after a field that lacks the wanted option, so a later field with the
        // same key can still supply the label.
        if (field.key != key || !field.options)
            continue;
        for (const PluginFieldOption &option : *field.options) {
            if (option.value == wanted)
                return option.label;
        }
    }
    return std::nullopt;
}

/// The title of an action of any other plugin: the label of the chosen option of its main
/// element, when that is a visible choice field.
QString mainElementTitle(const ConfigAction &action, const PluginActionDescriptor &descriptor)
{
    const std::optional<PluginActionFormSchema> form = descriptor.selectedForm(action.params);
    // The key of the form in use wins; a form without one inherits the action's key.
    const std::optional<QString> mainKey
        = form && form->mainElementKey ? form->mainElementKey : descriptor.mainElementKey;
    if (!mainKey)
        return descriptor.name;
    // Searching the visible fields means that a main element hidden by the current parameters
    // gives no title, and the descriptor's name is used.
    const QList<PluginFieldSchema> fields = descriptor.visibleFields(action.pluginID, action.params);
    const auto field = std::find_if(
        fields.cbegin(), fields.cend(), [&](const PluginFieldSchema &candidate) { return candidate.key == *mainKey; });
    const std::optional<QString> value = textParameter(action.params, *mainKey);
    if (field == fields.cend() || field->type != PluginFieldKind::EnumChoice || !value || value->isEmpty())
        return descriptor.name;
    // The one-element list confines the search to the field found above. A value that no option
    // offers ends in the descriptor's name.
    return optionLabel({ *field }, *mainKey, value->trimmed()).value_or(descriptor.name);
}

} // namespace

QString displayTitle(const ConfigAction &action, const std::optional<PluginActionDescriptor> &descriptor,
    const ApplicationNameReading &applicationNames)
{
    const auto is = [&](QStringView pluginID, QStringView actionID) {
        return action.pluginID == pluginID && action.actionID == actionID;
    };
    // The descriptor's name comes before the fixed text. A "core.shell" run action with a blank
    // command is titled by its descriptor when there is one, and "Shell command" otherwise.
    const auto orFallback = [&](const std::optional<QString> &title, const QString &fallback) {
        if (title)
            return *title;
        return descriptor ? descriptor->name : fallback;
    };
    const JSONObject &params = action.params;

    if (is(u"core.application", u"open"))
        return orFallback(
            applicationNameFromPath(textParameter(params, u"path"_s), applicationNames), u"Application"_s);
    if (is(u"core.shell", u"run"))
        return orFallback(firstCommandLine(textParameter(params, u"command"_s)), u"Shell command"_s);
    if (is(u"core.window", u"arrange")) {
        std::optional<QString> arrangement
            = nonEmpty(textParameter(params, u"arrangement"_s).value_or(QString()).trimmed());
        if (arrangement && descriptor) {
            // The option's label replaces the raw value; an arrangement that no option lists is
            // shown as it is stored.
            if (auto label = optionLabel(descriptor->parametersSchema, u"arrangement"_s, *arrangement))
                arrangement = label;
        }
        return orFallback(arrangement, u"Window arrangement"_s);
    }
    if (is(u"core.shortcut", u"press"))
        return orFallback(
            nonEmpty(KeyTokenCodec::displayToken(textParameter(params, u"shortcut"_s).value_or(QString()).trimmed())),
            u"Keyboard shortcut"_s);
    // This test follows the built-in kinds because they have titles even without a descriptor, and
    // it precedes mainElementTitle, which needs one.
    if (!descriptor)
        return action.pluginID + u" / "_s + action.actionID;
    return mainElementTitle(action, *descriptor);
}

QString summary(const ConfigAction &action, const std::optional<PluginActionDescriptor> &descriptor,
    const ApplicationNameReading &applicationNames)
{
    const QString title = displayTitle(action, descriptor, applicationNames).trimmed();
    const std::optional<QString> detail = aerospaceActionDetail(action.pluginID, action.params);
    if (!detail || detail->trimmed().isEmpty())
        return title;
    // The title "Go to workspace" with the detail "3" becomes "Go to workspace • 3". A blank
    // detail has returned above, so no separator is left dangling.
    return title + u" \u2022 "_s + detail->trimmed();
}

QString displayName(const ConfigItem &item, const std::optional<PluginActionDescriptor> &descriptor,
    const ApplicationNameReading &applicationNames)
{
    const QString name = item.name.trimmed();
    if (!name.isEmpty())
        return name;
    if (item.type == ItemType::Action && item.action)
        return summary(*item.action, descriptor, applicationNames);
    return QString();
}

std::optional<QString> aerospaceActionDetail(const QString &pluginID, const JSONObject &params)
{
    if (pluginID != kAerospacePluginID)
        return std::nullopt;
    const std::optional<QString> operation = textParameter(params, u"operation"_s);
    if (!operation || operation->trimmed().isEmpty())
        return std::nullopt;
    QString detailKey;
    // The comparison is exact and untrimmed: an operation stored with a stray space passes the
    // blank test above but gets no detail.
    if (*operation == u"workspace-name" || *operation == u"summon-workspace"
        || *operation == u"move-node-to-workspace-name")
        detailKey = u"workspace"_s;
    else if (*operation == u"focus-monitor-pattern" || *operation == u"move-node-to-monitor-pattern"
        || *operation == u"move-workspace-to-monitor-pattern")
        detailKey = u"monitorPattern"_s;
    else
        return std::nullopt;
    return trimmedNonEmpty(textParameter(params, detailKey).value_or(QString()));
}

std::function<std::optional<QString>(const ConfigAction &)> makeActionSummaryProvider(
    std::weak_ptr<const PluginManager> pluginManager, ApplicationNameReading applicationNames)
{
    return [pluginManager = std::move(pluginManager), applicationNames = std::move(applicationNames)](
               const ConfigAction &action) -> std::optional<QString> {
        std::optional<PluginActionDescriptor> descriptor;
        // The locked pointer keeps the manager alive during the lookup, and the descriptor is a
        // copy that outlasts it. Once the manager is gone the descriptor stays empty, so built-in
        // kinds keep their titles and other actions show "<pluginID> / <actionID>".
        if (const auto manager = pluginManager.lock())
            descriptor = PluginManager::actionDescriptor(
                action.pluginID, action.actionID, manager->registry().activePluginsByID);
        return summary(action, descriptor, applicationNames);
    };
}

} // namespace pellix
