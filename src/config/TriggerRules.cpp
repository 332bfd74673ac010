/*
 * Compares the key sequences of configuration items and gives a group and its contents a new
 * prefix. Comparisons go through normalizedKeys, so letter case and outer white space of a key do
 * not count, while stored keys keep the form they were written in. A rewrite first builds a
 * complete new list and notes the ids of the items it moved; the duplicate check then uses both to
 * pick one item to report or to let the list through. Input lists are left untouched, so a refused
 * rewrite has no effect on the caller's items.
 */
#include "config/TriggerRules.h"

#include "config/KeyTokenCodec.h"

#include <QCoreApplication>
#include <QHash>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

QString normalizedKey(const QString &key)
{
    return key.trimmed().toLower();
}

/// The normalised keys joined with U+001F, which no key token contains.
QString keySignature(const QStringList &keys)
{
    // The separator keeps key boundaries visible: "a" followed by "b" must not give the same
    // signature as the single key "ab".
    return normalizedKeys(keys).join(QChar(0x1F));
}

TriggerConflict conflictWith(const ConfigItem &item)
{
    return TriggerConflict { item.id, item.name, item.keys };
}

} // namespace

QStringList normalizedKeys(const QStringList &keys)
{
    QStringList normalized;
    normalized.reserve(keys.size());
    for (const QString &key : keys)
        normalized.append(normalizedKey(key));
    return normalized;
}

std::optional<QString> trimmedNonEmpty(const QString &text)
{
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

bool ConfigItem::isValid() const
{
    if (keys.isEmpty())
        return false;
    for (const QString &key : keys) {
        if (key.trimmed().isEmpty())
            return false;
    }
    // A bare modifier may be a later step, never a whole trigger.
    if (keys.size() == 1 && KeyTokenCodec::isModifierTapToken(keys.first()))
        return false;
    switch (type) {
    case ItemType::Group:
        return !name.trimmed().isEmpty();
    case ItemType::Action:
        // Only non-blank identifiers are required here; whether a plugin offers such an action is
        // not looked up.
        return action && !action->pluginID.trimmed().isEmpty() && !action->actionID.trimmed().isEmpty();
    }
    return false;
}

QString TriggerConflict::message() const
{
    const QString trimmedName = name.trimmed();
    if (trimmedName.isEmpty())
        return QCoreApplication::translate("TriggerConflict", "This trigger already exists.");
    return QCoreApplication::translate("TriggerConflict", "This trigger already exists as “%1”.").arg(trimmedName);
}

std::optional<TriggerConflict> findTriggerConflict(
    const QStringList &keys, const std::optional<QUuid> &excludingItemID, const QList<ConfigItem> &items)
{
    const QStringList candidate = normalizedKeys(keys);
    // Two empty sequences compare equal, so without this an empty candidate would clash with an
    // item that has no keys.
    if (candidate.isEmpty())
        return std::nullopt;
    for (const ConfigItem &item : items) {
        if (excludingItemID && item.id == *excludingItemID)
            continue;
        // Only whole sequences clash: "g" and "g", "s" can coexist, which is what lets a group
        // hold items under its own trigger.
        if (normalizedKeys(item.keys) == candidate)
            return conflictWith(item);
    }
    return std::nullopt;
}

Result<ConfigGroupTriggerRewriteResult, TriggerConflict> rewriteGroupTrigger(
    const QList<ConfigItem> &items, const QUuid &groupID, const QStringList &oldKeys, const QStringList &newKeys)
{
    const QStringList oldNormalized = normalizedKeys(oldKeys);
    const QStringList newNormalized = normalizedKeys(newKeys);
    // An empty old prefix would match every item, so it must be ruled out before the loop.
    if (oldNormalized.isEmpty() || newNormalized.isEmpty() || oldNormalized == newNormalized)
        return ConfigGroupTriggerRewriteResult { items, 0 };

    const qsizetype prefixLength = oldNormalized.size();
    ConfigGroupTriggerRewriteResult result;
    result.items.reserve(items.size());
    QSet<QUuid> rewrittenIDs;
    for (const ConfigItem &item : items) {
        ConfigItem rewritten = item;
        const QStringList keys = normalizedKeys(item.keys);
        if (keys.size() >= prefixLength && keys.mid(0, prefixLength) == oldNormalized) {
            // With old keys "g" and new keys "h", "x", an item written "G", "S" becomes "h", "x",
            // "S": the prefix is replaced whole, and the rest keeps its spelling.
            rewritten.keys = newKeys + item.keys.mid(prefixLength);
            rewrittenIDs.insert(item.id);
            ++result.updatedCount;
        }
        result.items.append(std::move(rewritten));
    }
    // The check waits for the finished list because a moved item can clash with one that comes
    // later.
    if (auto conflict = findRewriteConflict(result.items, rewrittenIDs, groupID))
        return *conflict;
    return result;
}

std::optional<TriggerConflict> findRewriteConflict(
    const QList<ConfigItem> &items, const QSet<QUuid> &rewrittenIDs, const QUuid &groupID)
{
    // Keeping only the first index per signature is enough: a pair is passed over only when
    // neither item moved, so a later moved duplicate still meets an unmoved first one.
    QHash<QString, qsizetype> firstIndexBySignature;
    for (qsizetype index = 0; index < items.size(); ++index) {
        const ConfigItem &current = items.at(index);
        const QString signature = keySignature(current.keys);
        const auto found = firstIndexBySignature.constFind(signature);
        if (found == firstIndexBySignature.constEnd()) {
            firstIndexBySignature.insert(signature, index);
            continue;
        }
        const ConfigItem &earlier = items.at(*found);
        const bool earlierMoved = rewrittenIDs.contains(earlier.id);
        const bool currentMoved = rewrittenIDs.contains(current.id);
        if (!earlierMoved && !currentMoved)
            continue; // A duplicate the rewrite did not cause.
        if (!earlierMoved)
            return conflictWith(earlier);
        if (!currentMoved)
            return conflictWith(current);
        // Both items moved, so neither is an outsider; the group itself is passed over in favour
        // of the other item.
        return conflictWith(earlier.id == groupID ? current : earlier);
    }
    return std::nullopt;
}

} // namespace pellix
