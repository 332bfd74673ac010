#pragma once

#include "commands/plugins/PluginActionDescriptor.h"
#include "ui/editors/forms/PopupMenuSelection.h"

#include <QList>
#include <QString>

#include <optional>

namespace pellix {

/// What the plugin form containers decide without drawing anything.
namespace PluginActionFormRules {

/// The parameter that names the form a multi-form action's item uses.
inline const QString kFormKey = QStringLiteral("_form");

/// The value a field shows: its entry in the values, else its default, else its kind's default;
/// never absent. Reading adds nothing to the values.
JSONValue fieldValue(const JSONObject &values, const PluginFieldSchema &field);

/// Whether the action offers alternative forms (present and not empty).
bool hasForms(const PluginActionDescriptor &descriptor);

/// The form picker's entries: one per form in order, titled by its title, valued by its id.
QList<PopupMenuItem> formPickerItems(const PluginActionDescriptor &descriptor);
/// The form picker's selection: the form in use, else the first form's id, else "".
QString formPickerSelection(const PluginActionDescriptor &descriptor, const JSONObject &values);

/// The parameters after choosing a form: the defaults of every field of the first form with this
/// id (hidden ones included) and "_form" naming it. Nothing of the earlier values survives. None
/// for an action without forms or an unknown id.
std::optional<JSONObject> applyForm(const PluginActionDescriptor &descriptor, const QString &formID);

/// The hint target of an item-name field: the given id, else "plugins.actionname." followed by
/// the title in lower case with every space made "-".
QString nameFieldHintID(const std::optional<QString> &hintID, const QString &title);

} // namespace PluginActionFormRules

} // namespace pellix
