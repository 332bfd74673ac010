#pragma once

#include "commands/plugins/PluginFieldSchema.h"

namespace pellix {

/// The value rules of a plugin parameter or settings form: which value each field has and which
/// fields are shown. Pure; used by the action descriptor operations and by the editors' forms.
namespace PluginSchemaFormRules {

/// The value of a field that has neither a stored value nor a default: "" for the text kinds,
/// false for `Boolean`, 0 for `Integer` and `Number`.
JSONValue kindDefault(PluginFieldKind kind);

/// A copy of the values in which every field without an entry gets its `defaultValue`, or the
/// default of its kind. Present entries stay as they are, a stored null included; of two fields
/// with one key the first supplies the value.
JSONObject effectiveValues(const JSONObject &values, const QList<PluginFieldSchema> &fields);

/// The fields shown for these values, in list order. A field with a `dependsOn` is shown while the
/// controlling value (effective values, flattened to text) matches one of its `visibleWhen`
/// patterns: "*" matches anything, elsewhere "*" is the only wildcard and every other character
/// is literal; matching is whole-text and case-sensitive. Without patterns the field is shown,
/// except with an empty pattern list while the controlling key has no value at all.
QList<PluginFieldSchema> visibleFields(const JSONObject &values, const QList<PluginFieldSchema> &fields);
/// The shown required fields without a usable value, in shown order. Boolean and numeric fields
/// always have one; a text field needs a JSON string that is not blank (a stored number under a
/// text field counts as missing). The value is the stored one, else the default, else the kind's.
QList<PluginFieldSchema> missingRequiredFields(const JSONObject &values, const QList<PluginFieldSchema> &fields);

} // namespace PluginSchemaFormRules

} // namespace pellix
