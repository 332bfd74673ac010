/*
 * Merges a change made in the application into a configuration that was altered on disk meanwhile.
 * mergeConfigChange compares base, the common starting point, with ours and carries each
 * difference over to theirs, or returns a message at the first conflict. Items are matched by id,
 * so repeated ids in theirs are renewed first, and ids the file did not state are taken over from
 * base where the content is equal. Deletions, edits, additions and the trigger check then follow
 * in that order, sharing an index of positions in the merged list; plugin settings come last.
 */
#include "config/ConfigChangeMerge.h"

#include "config/TriggerRules.h"

#include <QHash>
#include <QSet>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

// Positions hold only until the list gains or loses an item, so the index has to be rebuilt after
// that. For a repeated id the last position wins.
QHash<QUuid, qsizetype> indexByID(const QList<ConfigItem> &items)
{
    QHash<QUuid, qsizetype> index;
    index.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i)
        index.insert(items.at(i).id, i);
    return index;
}

/// Consistent with ConfigItem's equality, which leaves out the id.
size_t contentHash(const ConfigItem &item)
{
    // has_value() is hashed besides the value, so an absent prefix setting and a stated false give
    // different inputs.
    size_t seed = qHashMulti(0, item.name, item.keys, int(item.type), item.isEnabled,
        item.allowsPassthroughPrefix.has_value(), item.allowsPassthroughPrefix.value_or(false));
    if (item.action) {
        seed = qHashMulti(seed, item.action->pluginID, item.action->actionID);
        // Keys in order (a QMap), values by the hash that matches JSONValue's equality.
        for (auto it = item.action->params.cbegin(); it != item.action->params.cend(); ++it)
            seed = qHashMulti(seed, it.key(), it.value());
    }
    return seed;
}

QString quotedName(const ConfigItem &item)
{
    const QString name = item.name.trimmed();
    if (name.isEmpty())
        return u"the item "_s + item.keys.join(u" -> "_s);
    return u'"' + name + u'"';
}

} // namespace

// The first item keeps a repeated id: for A, B, A only index 2 gets a new one.
QList<RenewedID> renewRepeatedIDs(ConfigFileDocument &read)
{
    QList<RenewedID> renewed;
    QSet<QUuid> seen;
    seen.reserve(read.items.size());
    for (qsizetype i = 0; i < read.items.size(); ++i) {
        const QUuid &id = read.items.at(i).id;
        if (seen.contains(id))
            renewed.append({ i, id });
        else
            seen.insert(id);
    }
    // Every id the file states is in `seen` by now, so a new id can name no other item.
    for (const RenewedID &repeated : std::as_const(renewed)) {
        QUuid id;
        do
            id = QUuid::createUuid();
        while (seen.contains(id));
        seen.insert(id);
        read.items[repeated.index].id = id;
        // Marked as unstated so that adoptIDsOfUnchangedItems may still replace it with the id of
        // an equal earlier item.
        read.unstatedIDs.insert(id);
    }
    return renewed;
}

void adoptIDsOfUnchangedItems(ConfigFileDocument &read, const QList<ConfigItem> &before)
{
    if (read.unstatedIDs.isEmpty() || before.isEmpty())
        return;
    QSet<QUuid> present;
    present.reserve(read.items.size());
    for (const ConfigItem &item : std::as_const(read.items))
        present.insert(item.id);
    // The items of `before` whose ids `read` lacks, by content, each bucket in `before`'s order: a
    // file read without ids (or all new ones) meets every candidate once, not once per item.
    QMultiHash<size_t, qsizetype> candidates;
    // Of equal items at 1 and 4, 4 is inserted first, so the lookup below meets 1 first.
    for (qsizetype i = before.size() - 1; i >= 0; --i) {
        if (!present.contains(before.at(i).id))
            candidates.insert(contentHash(before.at(i)), i);
    }
    if (candidates.isEmpty())
        return;
    QSet<qsizetype> taken;
    for (ConfigItem &item : read.items) {
        if (!read.unstatedIDs.contains(item.id))
            continue;
        // A multi-hash gives the values of one key latest-inserted first, so in `before`'s order.
        const auto [first, last] = candidates.equal_range(contentHash(item));
        for (auto it = first; it != last; ++it) {
            const qsizetype candidate = *it;
            // Unequal items can share a hash, hence the full comparison; taken keeps two equal
            // items from getting the same id.
            if (taken.contains(candidate) || !(before.at(candidate) == item))
                continue;
            taken.insert(candidate);
            // The old id must leave the set before item.id is overwritten. The adopted one joins
            // it because the file still does not state it.
            read.unstatedIDs.remove(item.id);
            item.id = before.at(candidate).id;
            read.unstatedIDs.insert(item.id);
            break;
        }
    }
}

Result<ConfigFileDocument, QString> mergeConfigChange(
    const ConfigFileDocument &base, const ConfigFileDocument &ours, ConfigFileDocument theirs)
{
    // Renewing comes first: adoption looks items up by id in unstatedIDs and can only treat them
    // one by one if no id repeats.
    renewRepeatedIDs(theirs);
    adoptIDsOfUnchangedItems(theirs, base.items);
    const QHash<QUuid, qsizetype> baseIndex = indexByID(base.items);
    const QHash<QUuid, qsizetype> oursIndex = indexByID(ours.items);
    QList<ConfigItem> merged = theirs.items;
    QHash<QUuid, qsizetype> mergedIndex = indexByID(merged);
    QSet<QUuid> touched;

    // Removed in the application.
    QSet<QUuid> removed;
    for (const ConfigItem &before : base.items) {
        if (oursIndex.contains(before.id))
            continue;
        const auto onDisk = mergedIndex.constFind(before.id);
        if (onDisk == mergedIndex.cend())
            continue;
        if (!(merged.at(*onDisk) == before))
            return u"%1 was changed there, and your change deletes it"_s.arg(quotedName(before));
        removed.insert(before.id);
    }
    if (!removed.isEmpty()) {
        merged.removeIf([&removed](const ConfigItem &item) { return removed.contains(item.id); });
        mergedIndex = indexByID(merged);
    }

    // Edited in the application.
    for (const ConfigItem &after : ours.items) {
        const auto before = baseIndex.constFind(after.id);
        // Items missing from base are additions, handled below; items unchanged here keep whatever
        // the file has.
        if (before == baseIndex.cend() || base.items.at(*before) == after)
            continue;
        const auto onDisk = mergedIndex.constFind(after.id);
        if (onDisk == mergedIndex.cend())
            return u"%1 was deleted there"_s.arg(quotedName(base.items.at(*before)));
        ConfigItem &current = merged[*onDisk];
        // Both sides made the same edit; the item is left out of touched and so of the trigger
        // check.
        if (current == after)
            continue;
        if (!(current == base.items.at(*before)))
            return u"%1 was changed there as well"_s.arg(quotedName(after));
        current = after;
        touched.insert(after.id);
    }

    // Added in the application: after the item it follows, else before the one it precedes.
    for (qsizetype i = 0; i < ours.items.size(); ++i) {
        const ConfigItem &added = ours.items.at(i);
        if (baseIndex.contains(added.id))
            continue;
        if (const auto onDisk = mergedIndex.constFind(added.id); onDisk != mergedIndex.cend()) {
            if (!(merged.at(*onDisk) == added))
                return u"%1 was changed there as well"_s.arg(quotedName(added));
            continue;
        }
        // Ours A, N, B against merged B, A puts N after A, at 2. Ours N, B against merged C, B has
        // no predecessor and puts N before B, at 1. With no neighbour in the list it goes to the
        // end.
        qsizetype position = merged.size();
        bool placed = false;
        for (qsizetype j = i - 1; j >= 0 && !placed; --j) {
            if (const auto at = mergedIndex.constFind(ours.items.at(j).id); at != mergedIndex.cend()) {
                position = *at + 1;
                placed = true;
            }
        }
        for (qsizetype j = i + 1; j < ours.items.size() && !placed; ++j) {
            if (const auto at = mergedIndex.constFind(ours.items.at(j).id); at != mergedIndex.cend()) {
                position = *at;
                placed = true;
            }
        }
        merged.insert(position, added);
        // Rebuilt for each addition, so that a second new item finds the first as its predecessor
        // and keeps its order.
        mergedIndex = indexByID(merged);
        touched.insert(added.id);
    }

    // A trigger the change sets must not collide with one the file brought in.
    for (const QUuid &id : std::as_const(touched)) {
        const ConfigItem &item = merged.at(mergedIndex.value(id));
        // A collision that ours already contains did not come from the file, so the item passes
        // without a look at merged.
        if (findTriggerConflict(item.keys, item.id, ours.items))
            continue;
        if (const auto conflict = findTriggerConflict(item.keys, item.id, merged)) {
            const QString other = conflict->name.trimmed().isEmpty() ? u"another item"_s
                                                                     : QString(u'"' + conflict->name.trimmed() + u'"');
            return u"the trigger %1 of %2 is now used there by %3"_s.arg(
                item.keys.join(u" -> "_s), quotedName(item), other);
        }
    }

    // Plugin settings, plugin by plugin.
    PluginSettings settings = theirs.pluginSettings;
    // The union of both sides shows settings added or removed in the application; a plugin known
    // only to theirs keeps its settings.
    QSet<QString> plugins;
    for (auto it = base.pluginSettings.cbegin(); it != base.pluginSettings.cend(); ++it)
        plugins.insert(it.key());
    for (auto it = ours.pluginSettings.cbegin(); it != ours.pluginSettings.cend(); ++it)
        plugins.insert(it.key());
    for (const QString &plugin : std::as_const(plugins)) {
        // The optional keeps a plugin without an entry apart from one with an empty object, so a
        // removal counts as a change.
        const std::optional<JSONObject> before = base.pluginSettings.contains(plugin)
            ? std::optional<JSONObject>(base.pluginSettings.value(plugin))
            : std::nullopt;
        const std::optional<JSONObject> after = ours.pluginSettings.contains(plugin)
            ? std::optional<JSONObject>(ours.pluginSettings.value(plugin))
            : std::nullopt;
        if (before == after)
            continue;
        const std::optional<JSONObject> onDisk = settings.contains(plugin)
            ? std::optional<JSONObject>(settings.value(plugin))
            : std::nullopt;
        if (onDisk == after)
            continue;
        if (onDisk != before)
            return u"the settings of %1 were changed there as well"_s.arg(plugin);
        if (after)
            settings.insert(plugin, *after);
        else
            settings.remove(plugin);
    }

    return ConfigFileDocument { std::move(merged), std::move(settings) };
}

} // namespace pellix
