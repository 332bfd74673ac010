/*
 * Supplies the values a plugin action's form shows and the parameters that result from switching
 * forms. The form in use is recorded in the parameters themselves under one key, which the
 * descriptor reads back to choose fields, so nothing is kept here between calls.
 */
#include "ui/editors/forms/PluginActionFormRules.h"

#include "commands/plugins/PluginSchemaFormRules.h"

using namespace Qt::StringLiterals;

namespace pellix::PluginActionFormRules {

JSONValue fieldValue(const JSONObject &values, const PluginFieldSchema &field)
{
    const auto stored = values.constFind(field.key);
    // A stored entry wins whatever it holds; only a missing key reaches the defaults.
    if (stored != values.cend())
        return *stored;
    if (field.defaultValue)
        return *field.defaultValue;
    return PluginSchemaFormRules::kindDefault(field.type);
}

bool hasForms(const PluginActionDescriptor &descriptor)
{
    return descriptor.forms && !descriptor.forms->isEmpty();
}

QList<PopupMenuItem> formPickerItems(const PluginActionDescriptor &descriptor)
{
    QList<PopupMenuItem> items;
    if (!descriptor.forms)
        return items;
    for (const PluginActionFormSchema &form : *descriptor.forms)
        items.append({ form.id, form.title, JSONValue(form.id) });
    return items;
}

QString formPickerSelection(const PluginActionDescriptor &descriptor, const JSONObject &values)
{
    if (std::optional<QString> selected = descriptor.selectedFormID(values))
        return *selected;
    // Taking the first form of an empty list is invalid, hence the check.
    if (hasForms(descriptor))
        return descriptor.forms->first().id;
    return QString();
}

std::optional<JSONObject> applyForm(const PluginActionDescriptor &descriptor, const QString &formID)
{
    if (!hasForms(descriptor))
        return std::nullopt;
    const bool known = std::any_of(descriptor.forms->cbegin(), descriptor.forms->cend(),
        [&formID](const PluginActionFormSchema &form) { return form.id == formID; });
    // Rejecting an unknown id here lets the caller tell it from a form without fields, which still
    // yields an object.
    if (!known)
        return std::nullopt;
    // Naming the form is how the descriptor picks it (its first form with that id), and its
    // ordered fields are that form's fields in display order.
    const JSONObject naming { { kFormKey, JSONValue(formID) } };
    // Starting from an empty object is what drops the earlier values.
    JSONObject values = PluginSchemaFormRules::effectiveValues({}, descriptor.orderedFields(naming));
    // Inserted last, so it overrides a default from a field with the same key.
    values.insert(kFormKey, JSONValue(formID));
    return values;
}

QString nameFieldHintID(const std::optional<QString> &hintID, const QString &title)
{
    if (hintID)
        return *hintID;
    // "Item Name" gives "plugins.actionname.item-name".
    return u"plugins.actionname."_s + title.toLower().replace(u' ', u'-');
}

} // namespace pellix::PluginActionFormRules
