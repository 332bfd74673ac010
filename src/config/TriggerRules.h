#pragma once

#include "config/ConfigItem.h"
#include "config/Result.h"

#include <QSet>
#include <QUuid>

#include <optional>

namespace pellix {

/// The existing item that already uses a trigger, with its name and keys as written.
struct TriggerConflict
{
    QUuid itemID;
    QString name;
    QStringList keys;

    /// The user-facing sentence: names the item when it has a non-blank name.
    QString message() const;

    friend bool operator==(const TriggerConflict &, const TriggerConflict &) = default;
};

/// The item list after a group's trigger was rewritten, in the same order as before, and how many
/// items got new keys (the group itself included when it is in the list).
struct ConfigGroupTriggerRewriteResult
{
    QList<ConfigItem> items;
    qsizetype updatedCount = 0;

    friend bool operator==(const ConfigGroupTriggerRewriteResult &, const ConfigGroupTriggerRewriteResult &) = default;
};

/// Every key trimmed and lowercased, same length and order. Tokens are neither split nor
/// reordered: "shift+cmd+a" and "cmd+shift+a" stay different.
QStringList normalizedKeys(const QStringList &keys);

/// The text trimmed of white space and line breaks; nothing when that leaves it empty.
std::optional<QString> trimmedNonEmpty(const QString &text);

/// The first item, in list order, whose normalised keys equal the candidate's as a whole sequence;
/// disabled items count too. The item `excludingItemID` names (the one being edited) is skipped.
/// Nothing for an empty candidate.
std::optional<TriggerConflict> findTriggerConflict(
    const QStringList &keys, const std::optional<QUuid> &excludingItemID, const QList<ConfigItem> &items);

/// Moves a group and everything under it from `oldKeys` to `newKeys`: each item whose normalised
/// keys start with the old keys gets the new keys as passed, followed by its own remaining keys as
/// written. Fails with the conflict when the move would make two items share a trigger; an
/// unchanged trigger (after normalising) or an empty one succeeds with the list as it was.
Result<ConfigGroupTriggerRewriteResult, TriggerConflict> rewriteGroupTrigger(
    const QList<ConfigItem> &items, const QUuid &groupID, const QStringList &oldKeys, const QStringList &newKeys);

/// The duplicate check over a rewritten list. Duplicates between items that were not rewritten
/// are old and ignored. Otherwise the reported item is, where possible, the one that was not
/// moved, so that the message names what the new trigger collides with.
std::optional<TriggerConflict> findRewriteConflict(
    const QList<ConfigItem> &items, const QSet<QUuid> &rewrittenIDs, const QUuid &groupID);

} // namespace pellix
