// The operations the editors use to present an action's forms and fields.

#include "commands/plugins/AerospaceCommandCatalogue.h"
#include "commands/plugins/PluginActionDescriptor.h"
#include "commands/plugins/PluginSchemaFormRules.h"

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

const QString kFormKey = u"_form"_s;
const QString kOperationKey = u"operation"_s;
/// Fields without an `order` follow every field that has one.
constexpr qint64 kNoOrder = std::numeric_limits<qint64>::max();

bool hasSurrogates(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSurrogate(); });
}

/// Plain text order by Unicode scalar values, not localised. UTF-16 code units agree with it
/// except where a surrogate pair meets a code unit above U+D7FF.
bool isLessByScalar(const QString &lhs, const QString &rhs)
{
    // Without surrogates each code unit is a whole scalar value, so the direct comparison gives
    // the same order and spares two conversions.
    if (!hasSurrogates(lhs) && !hasSurrogates(rhs))
        return lhs < rhs;
    // U+1F600 is stored as D83D DE00 and would sort before U+FF21 by code units; as scalar values
    // 1F600 is the larger and sorts after it.
    return lhs.toUcs4() < rhs.toUcs4();
}

QList<PluginFieldSchema> sortedFields(QList<PluginFieldSchema> fields)
{
    // Orders 2, none, 1 come out as 1, 2, none. Fields equal in order, title and key keep their
    // manifest sequence because the sort is stable. The list is a by-value parameter, so the
    // caller's schema is not reordered.
    std::stable_sort(fields.begin(), fields.end(), [](const PluginFieldSchema &a, const PluginFieldSchema &b) {
        const qint64 orderA = a.order.value_or(kNoOrder);
        const qint64 orderB = b.order.value_or(kNoOrder);
        if (orderA != orderB)
            return orderA < orderB;
        if (a.title != b.title)
            return isLessByScalar(a.title, b.title);
        return isLessByScalar(a.key, b.key);
    });
    return fields;
}

/// The text of the parameter "operation": a string as it is, any other value flattened; nothing
/// when the key is absent.
std::optional<QString> operationText(const JSONObject &params)
{
    const auto found = params.constFind(kOperationKey);
    if (found == params.constEnd())
        return std::nullopt;
    if (const QString *text = found->stringIf())
        return *text;
    return found->flattenedText();
}

/// The first form whose main choice field offers the operation exactly (untrimmed). Only the
/// parameter "operation" is compared, whatever the form's main key is called.
std::optional<QString> formMatchedByOperation(const QList<PluginActionFormSchema> &forms, const JSONObject &params)
{
    if (forms.isEmpty() || params.isEmpty())
        return std::nullopt;
    const std::optional<QString> operation = operationText(params);
    // A blank operation identifies no form, so the caller goes on to its own fallback.
    if (!operation || operation->trimmed().isEmpty())
        return std::nullopt;
    const JSONValue wanted(*operation);
    for (const PluginActionFormSchema &form : forms) {
        // A form that declares no main element is judged by its field keyed "operation".
        const QString mainKey = form.mainElementKey.value_or(kOperationKey);
        const auto field = std::find_if(form.parametersSchema.cbegin(), form.parametersSchema.cend(),
            [&](const PluginFieldSchema &candidate) { return candidate.key == mainKey; });
        // A form whose main field is missing or is not a choice is skipped, not treated as a
        // failure; a later form may still match. When two forms offer the same operation, the
        // earlier one wins.
        if (field == form.parametersSchema.cend() || field->type != PluginFieldKind::EnumChoice || !field->options)
            continue;
        for (const PluginFieldOption &option : *field->options) {
            if (option.value == wanted)
                return form.id;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> PluginActionDescriptor::selectedFormID(const JSONObject &params) const
{
    if (!forms || forms->isEmpty())
        return std::nullopt;
    // The value stays in a named local because stringIf yields a pointer into it, which the loop
    // below still uses.
    const JSONValue formValue = params.value(kFormKey);
    if (const QString *named = formValue.stringIf()) {
        // A "_form" that names no existing form is no error: control falls through to the
        // operation match and then to the first form.
        for (const PluginActionFormSchema &form : *forms) {
            if (form.id == *named)
                return form.id;
        }
    }
    if (auto matched = formMatchedByOperation(*forms, params))
        return matched;
    return forms->first().id;
}

std::optional<PluginActionFormSchema> PluginActionDescriptor::selectedForm(const JSONObject &params) const
{
    if (!forms || forms->isEmpty())
        return std::nullopt;
    const std::optional<QString> id = selectedFormID(params);
    for (const PluginActionFormSchema &form : *forms) {
        // The identifier is looked up again from the front, so form identifiers have to be unique:
        // with duplicates the first holder is returned, even if the operation matched a later one.
        if (form.id == id)
            return form;
    }
    return forms->first();
}

QList<PluginFieldSchema> PluginActionDescriptor::orderedFields(const JSONObject &params) const
{
    const std::optional<PluginActionFormSchema> form = selectedForm(params);
    // A form's fields replace the action's own list and are never merged with it, even when the
    // form's list is empty.
    return sortedFields(form ? form->parametersSchema : parametersSchema);
}

QList<PluginFieldSchema> PluginActionDescriptor::visibleFields(
    const std::optional<QString> &pluginID, const JSONObject &params) const
{
    QList<PluginFieldSchema> fields = PluginSchemaFormRules::visibleFields(params, orderedFields(params));
    if (pluginID != kAerospacePluginID)
        return fields;
    // The default stands in only for an absent operation; an empty string is passed on as it is.
    // aerospaceOperationDetails ends in the same "focus-left", so the two defaults must change
    // together.
    const QString operation = operationText(params).value_or(u"focus-left"_s);
    for (PluginFieldSchema &field : fields)
        field = field.applyingAerospaceOptions(operation);
    return fields;
}

JSONObject PluginActionDescriptor::initialParameters(const std::optional<QString> &pluginID) const
{
    if (forms && !forms->isEmpty()) {
        const PluginActionFormSchema &first = forms->first();
        JSONObject params = PluginSchemaFormRules::effectiveValues({}, sortedFields(first.parametersSchema));
        // Inserted after the defaults so that the form's identifier prevails over a default stored
        // under the same key. The first form is also what selectedFormID picks for empty
        // parameters.
        params.insert(kFormKey, JSONValue(first.id));
        return params;
    }
    // Without forms, visibility is judged against empty parameters, so a field that they hide
    // contributes no default.
    return PluginSchemaFormRules::effectiveValues({}, visibleFields(pluginID, {}));
}

JSONObject PluginActionDescriptor::normalizedParameters(
    const std::optional<QString> &pluginID, const JSONObject &params) const
{
    const std::optional<PluginActionFormSchema> form = selectedForm(params);
    // An action without forms gets no "_form" key.
    if (!form)
        return PluginSchemaFormRules::effectiveValues(params, visibleFields(pluginID, params));
    const QList<PluginFieldSchema> shown
        = PluginSchemaFormRules::visibleFields(params, sortedFields(form->parametersSchema));
    JSONObject normalized = PluginSchemaFormRules::effectiveValues(params, shown);
    // Records the form that was actually resolved. An item that carried only a matching
    // "operation" names its form explicitly from here on, and a "_form" naming an unknown form is
    // replaced.
    normalized.insert(kFormKey, JSONValue(form->id));
    return normalized;
}

std::optional<QString> PluginActionDescriptor::mainElementHintTargetID(
    const std::optional<QString> &hintNamespace) const
{
    // Empty parameters select the first form, so the target does not depend on what an item has
    // stored.
    const std::optional<PluginActionFormSchema> form = selectedForm({});
    const std::optional<QString> mainKey = form && form->mainElementKey ? form->mainElementKey : mainElementKey;
    const QList<PluginFieldSchema> fields = orderedFields({});
    // A main key that matches no field is passed over, and the first ordered field takes its
    // place.
    if (mainKey) {
        for (const PluginFieldSchema &field : fields) {
            if (field.key == *mainKey)
                return field.hintTargetID(hintNamespace);
        }
    }
    if (!fields.isEmpty())
        return fields.first().hintTargetID(hintNamespace);
    if (itemName && hintNamespace)
        return *hintNamespace + u".actionName"_s;
    return std::nullopt;
}

QString PluginFieldSchema::hintTargetID(const std::optional<QString> &hintNamespace) const
{
    QString suffix;
    // There is no default case, so a new field kind needs its own entry here; otherwise the suffix
    // stays empty and the identifier ends in a dot.
    switch (type) {
    case PluginFieldKind::String:
    case PluginFieldKind::Integer:
    case PluginFieldKind::Number:
        suffix = u"text"_s;
        break;
    case PluginFieldKind::Shortcut:
        suffix = u"shortcut"_s;
        break;
    case PluginFieldKind::Boolean:
        suffix = u"toggle"_s;
        break;
    case PluginFieldKind::EnumChoice:
        suffix = u"picker"_s;
        break;
    case PluginFieldKind::Path:
        suffix = pathKind == PluginPathKind::Application ? u"choose"_s : u"text"_s;
        break;
    }
    const QString prefix = hintNamespace ? *hintNamespace + u".field."_s : u"plugins.field."_s;
    // A String field "command" in the namespace "editor" gives "editor.field.command.text";
    // without a namespace it gives "plugins.field.command.text".
    return prefix + key + u'.' + suffix;
}

std::optional<std::pair<QString, QString>> PluginFieldSchema::aerospaceOperationDetails(
    const std::optional<QString> &pluginID, const JSONObject &params) const
{
    if (pluginID != kAerospacePluginID || key != kOperationKey)
        return std::nullopt;
    // A string in the parameters wins, then the field's default, then "focus-left". A chosen value
    // that is not a string is ignored in favour of the default.
    QString operation = u"focus-left"_s;
    const JSONValue chosenValue = params.value(kOperationKey);
    if (const QString *chosen = chosenValue.stringIf())
        operation = *chosen;
    else if (defaultValue)
        operation = defaultValue->isString() ? defaultValue->toString() : defaultValue->flattenedText();
    return aerospaceCommandCatalogue(operation);
}

PluginFieldSchema PluginFieldSchema::applyingAerospaceOptions(const QString &operation) const
{
    if (key != u"boundariesAction")
        return *this;
    std::optional<QList<PluginFieldOption>> choices = aerospaceBoundariesOptions(operation);
    if (!choices)
        return *this;
    // The change is made on a copy, so the manifest's schema keeps its own choices for the next
    // operation. Only the options differ; the default value and the rest carry over.
    PluginFieldSchema adjusted = *this;
    adjusted.options = std::move(choices);
    return adjusted;
}

} // namespace pellix
