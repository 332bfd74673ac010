/*
 * Checks a decoded manifest and gathers one translated message for each failed check.
 * validateManifest looks at the manifest and its executable, then passes each action to
 * validateAction, which hands over to validateForms when the action has forms. They all append to
 * the same list and none stops at the first problem, so the order of the messages is the order of
 * the checks.
 */
#include "commands/plugins/PluginManifestValidation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace pellix {

namespace {

// The context string is the key under which translations are looked up, so renaming it would
// detach the existing ones. Placeholders are filled in after translation, which lets a translation
// move them.
QString tr(const char *text)
{
    return QCoreApplication::translate("PluginManifestValidation", text);
}

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

// Stops at the first repeat, so a list yields one message however many duplicates it has. Keys are
// compared exactly: "url" and "URL" are different, while two empty keys are duplicates.
template <typename T, typename KeyOf> bool hasDuplicates(const QList<T> &elements, KeyOf keyOf)
{
    QSet<QString> seen;
    for (const T &element : elements) {
        const QString key = keyOf(element);
        if (seen.contains(key))
            return true;
        seen.insert(key);
    }
    return false;
}

bool hasDuplicateKeys(const QList<PluginFieldSchema> &fields)
{
    return hasDuplicates(fields, [](const PluginFieldSchema &field) { return field.key; });
}

// The main element key is trimmed, the field keys are not.
bool namesAField(const QString &mainElementKey, const QList<PluginFieldSchema> &fields)
{
    // A main element key " url " therefore finds the field "url", but not a field whose own key is
    // " url ".
    const QString key = mainElementKey.trimmed();
    return std::any_of(
        fields.begin(), fields.end(), [&key](const PluginFieldSchema &field) { return field.key == key; });
}

// The action must have its forms set, since the optional is dereferenced without a test;
// validateAction calls this only for a list that is not empty.
void validateForms(const PluginActionDescriptor &action, QStringList &messages)
{
    const QList<PluginActionFormSchema> &forms = *action.forms;
    if (hasDuplicates(forms, [](const PluginActionFormSchema &form) { return form.id; }))
        messages.append(tr("Action '%1' has duplicate forms.").arg(action.id));
    for (const PluginActionFormSchema &form : forms) {
        if (isBlank(form.title))
            messages.append(tr("Action form '%1' must have a name.").arg(action.id));
        if (form.mainElementKey && isBlank(*form.mainElementKey))
            messages.append(tr("Form '%1' in action '%2' has an empty mainElementKey.").arg(form.id, action.id));
        // Looks up only keys that are not blank, so a blank one gets the message above and not a
        // second one about a missing field.
        if (form.mainElementKey && !isBlank(*form.mainElementKey)
            && !namesAField(*form.mainElementKey, form.parametersSchema))
            messages.append(
                tr("Form '%1' in action '%2' references a missing mainElementKey.").arg(form.id, action.id));
        // Keys need to be unique within one form only; two forms of the same action may use the
        // same key.
        if (hasDuplicateKeys(form.parametersSchema))
            messages.append(tr("Fields in form '%1' for action '%2' must have unique keys.").arg(form.id, action.id));
    }
}

// An empty list of forms counts as no forms, so the action's own main element key and fields are
// then checked.
void validateAction(const PluginActionDescriptor &action, QStringList &messages)
{
    if (isBlank(action.name))
        messages.append(tr("Action '%1' must have a name.").arg(action.id));
    if (action.itemName && isBlank(action.itemName->title))
        messages.append(tr("Action '%1' has an empty item name title.").arg(action.id));
    // With forms, only the forms' own main element keys and fields are checked.
    if (action.forms && !action.forms->isEmpty()) {
        validateForms(action, messages);
        return;
    }
    if (action.mainElementKey && isBlank(*action.mainElementKey))
        messages.append(tr("Action '%1' has an empty mainElementKey.").arg(action.id));
    if (action.mainElementKey && !isBlank(*action.mainElementKey)
        && !namesAField(*action.mainElementKey, action.parametersSchema))
        messages.append(tr("Action '%1' references a missing mainElementKey.").arg(action.id));
    if (hasDuplicateKeys(action.parametersSchema))
        messages.append(tr("Fields in action '%1' must have unique keys.").arg(action.id));
}

} // namespace

// The path of the executable must arrive already cleaned: the package test compares text and
// cleans only the root. With the root "/p/tool", "/p/tool/bin/run" passes. Without a root the test
// is skipped.
QStringList validateManifest(
    const PluginManifest &manifest, const QString &executablePath, const std::optional<QString> &packageRoot)
{
    QStringList messages;
    if (isBlank(manifest.id))
        messages.append(tr("The manifest must include a non-empty ID."));
    if (isBlank(manifest.name))
        messages.append(tr("The manifest must include a capability name."));
    // A blank entry does not end the checks; the tests of the computed path still run and may add
    // their own messages.
    if (isBlank(manifest.executable))
        messages.append(tr("The manifest must specify an executable."));
    // A folder counts as existing; a dangling link does not.
    if (!QFileInfo::exists(executablePath))
        messages.append(tr("The executable does not exist."));
    // The separator matters: "/plugins/tool" must not accept "/plugins/toolbox/run".
    if (packageRoot && !executablePath.startsWith(QDir::cleanPath(*packageRoot) + QLatin1Char('/')))
        messages.append(tr("The executable must be inside the capability package."));
    if (hasDuplicates(manifest.actions, [](const PluginActionDescriptor &action) { return action.id; }))
        messages.append(tr("Action IDs must be unique."));
    for (const PluginActionDescriptor &action : manifest.actions)
        validateAction(action, messages);
    return messages;
}

} // namespace pellix
