#pragma once

#include "commands/plugins/PluginActionReference.h"
#include "navigation/ShortcutRowHintBinding.h"

#include <QList>
#include <QString>

namespace pellix::ActionTypeHintList {

/// One listed action type: its action key and "<plugin name> / <action name>".
struct Item
{
    QString id;
    QString title;

    friend bool operator==(const Item &, const Item &) = default;
};

/// One item per reference, in reference order.
QList<Item> items(const QList<PluginActionReference> &references);

/// The items whose title contains the trimmed query, compared the way the user's locale compares
/// text, ignoring case; a blank query keeps every item.
QList<Item> filter(const QList<Item> &items, const QString &query);

QList<ShortcutRowHintTarget> rowHintTargets(const QList<Item> &items);
QList<ShortcutRowHintBinding> rowHintBindings(const QList<Item> &items);

} // namespace pellix::ActionTypeHintList
