#pragma once

#include "commands/plugins/PluginFieldSchema.h"
#include "ui/editors/forms/PopupMenuSelection.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace pellix {

/// What a plugin field row decides without drawing anything.
namespace PluginFieldRowRules {

/// The namespace of a form's hint targets when it names none.
inline const QString kDefaultHintNamespace = QStringLiteral("plugins");

/// "<namespace or plugins>.field.<key>.<suffix>".
QString hintID(const std::optional<QString> &hintNamespace, const QString &key, const QString &suffix);

/// The suffixes of the row's hint targets, the field's main control first: "text" (string,
/// integer, number, file and directory paths), "shortcut", "toggle", "picker", and "choose" for
/// paths ("choose" alone for applications, which have no text field).
QStringList hintSuffixes(const PluginFieldSchema &field);

/// One item per option in order, titled by its label. An option whose value is a text uses that
/// text as its id; any other option uses its label. Every item carries the option's JSON value.
QList<PopupMenuItem> menuItems(const PluginFieldSchema &field);

/// The placeholder of a text field: the field's placeholder when it has one, even an empty one,
/// else its title.
QString placeholderText(const PluginFieldSchema &field);

/// A text that is present and not empty.
bool hasText(const std::optional<QString> &text);

} // namespace PluginFieldRowRules

} // namespace pellix
