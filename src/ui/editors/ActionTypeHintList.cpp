/*
 * Turns plugin action references into titled items, narrows them by a typed query and derives row
 * hints from what is left. Order is kept throughout, so hints made from a filtered list follow the
 * rows of that list.
 */
#include "ui/editors/ActionTypeHintList.h"

#include <QCollator>

using namespace Qt::StringLiterals;

namespace pellix::ActionTypeHintList {

namespace {

/// QCollator compares whole texts only, so containment compares every window of the query's
/// length.
bool localizedContains(const QCollator &collator, const QString &text, const QString &query)
{
    const qsizetype length = query.size();
    // With a text of 5 and a query of 2 the windows start at 0 to 3. A query longer than the text
    // gives no window and no match.
    for (qsizetype start = 0; start + length <= text.size(); ++start) {
        if (collator.compare(QStringView(text).mid(start, length), query) == 0)
            return true;
    }
    return false;
}

} // namespace

QList<Item> items(const QList<PluginActionReference> &references)
{
    QList<Item> result;
    result.reserve(references.size());
    for (const PluginActionReference &reference : references)
        result.append(Item { reference.id(), reference.pluginName + u" / "_s + reference.action.name });
    return result;
}

QList<Item> filter(const QList<Item> &items, const QString &query)
{
    const QString trimmed = query.trimmed();
    // Returns before the search because an empty query has nothing to compare; "  " therefore
    // lists the same items as no query.
    if (trimmed.isEmpty())
        return items;
    QCollator collator;
    // The collator is set up once and shared by all titles of this call.
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    QList<Item> kept;
    for (const Item &item : items) {
        if (localizedContains(collator, item.title, trimmed))
            kept.append(item);
    }
    return kept;
}

QList<ShortcutRowHintTarget> rowHintTargets(const QList<Item> &items)
{
    QList<ShortcutRowHintTarget> targets;
    targets.reserve(items.size());
    for (const Item &item : items)
        targets.append(ShortcutRowHintTarget { item.id, item.title });
    return targets;
}

QList<ShortcutRowHintBinding> rowHintBindings(const QList<Item> &items)
{
    return ShortcutRowHintBinding::makeBindings(rowHintTargets(items));
}

} // namespace pellix::ActionTypeHintList
