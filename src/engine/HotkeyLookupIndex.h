#pragma once

#include "config/ConfigItem.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace pellix {

/// The engine's index of the enabled items' trigger paths, answering per key press, without
/// walking the items: does a trigger start with this token, which items lie under a prefix, may a
/// token follow a prefix, which item owns exactly a sequence. A plain value, rebuilt from the whole
/// item list whenever the items change and never edited in place.
///
/// Tokens are compared normalized: trimmed of white space at both ends and lowercased, nothing
/// else (never reordered or re-parsed). A blank token stays a step of its own, as the empty text.
/// The lookup key of a sequence is its normalized tokens joined with the separator; the empty
/// sequence and a one-token sequence of a blank token share the empty key.
class HotkeyLookupIndex
{
public:
    /// The engine uses the unit separator U+001F.
    explicit HotkeyLookupIndex(QString separator = QString(QChar(0x1F)));

    /// Replaces all three maps. Disabled items and items without keys contribute nothing; of several
    /// items with one normalized path the first in list order keeps the exact match, and all of
    /// them are listed under the path's prefixes, in list order. Groups and actions count alike.
    void rebuild(const QList<ConfigItem> &items);

    /// Some enabled item's path starts with this token.
    bool hasSequence(const QString &startingWithToken) const;
    /// Every enabled item whose path starts with the sequence (those ending there included), in
    /// item order; empty when none.
    QList<ConfigItem> items(const QStringList &withPrefix) const;
    /// Some enabled item's path continues the sequence with this token. The empty sequence is no
    /// test for a first key (use `hasSequence`): its key belongs to paths whose first token is blank.
    bool accepts(const QString &token, const QStringList &afterSequence) const;
    /// The first enabled item whose whole path is the sequence, group or action alike.
    std::optional<ConfigItem> exactMatch(const QStringList &forSequence) const;

    /// One row of the level under a prefix, as the overlay lists it.
    struct LevelRow
    {
        /// The next step of some enabled path under the prefix, lowercased but not trimmed: steps
        /// that differ only in surrounding white space are rows of their own.
        QString key;
        /// `item(endingItem)` is the last enabled item, in list order, whose path ends at this step;
        /// -1 when every path through it goes deeper.
        qsizetype endingItem = -1;
    };

    /// The rows one step below the prefix in the order their steps first appear in the item list;
    /// empty when no enabled path continues it. Built at rebuild time, so a key press walks only the
    /// rows, never the items under them.
    QList<LevelRow> levelRows(const QStringList &prefix) const;
    /// The enabled groups whose path is the sequence (compared normalized), in list order.
    QList<qsizetype> groupsAt(const QStringList &sequence) const;
    /// An item of the list last given to `rebuild`, by its position there.
    const ConfigItem &item(qsizetype index) const { return m_items.at(index); }

    const QString &separator() const { return m_separator; }
    /// Lookup key of a whole path -> the first enabled item with that path, by its position (see
    /// `item`). Positions, not copies: the index of 10,000 items stays small and quick to build.
    const QHash<QString, qsizetype> &exactMatches() const { return m_exactMatches; }
    /// Lookup key of every prefix (length 1 to n) of every enabled path -> the positions of the
    /// items under it.
    const QHash<QString, QList<qsizetype>> &itemsByPrefix() const { return m_itemsByPrefix; }
    /// Lookup key of every proper prefix -> the normalized tokens that follow it; never an empty set.
    const QHash<QString, QSet<QString>> &nextTokensByPrefix() const { return m_nextTokensByPrefix; }

    QString lookupKey(const QStringList &sequence) const;

private:
    QString m_separator;
    QHash<QString, qsizetype> m_exactMatches;
    QHash<QString, QList<qsizetype>> m_itemsByPrefix;
    QHash<QString, QSet<QString>> m_nextTokensByPrefix;

    struct Level
    {
        QList<LevelRow> rows;
        /// Row by key, kept once a level is too long to search row by row.
        QHash<QString, qsizetype> rowByKey;
    };
    QList<ConfigItem> m_items;
    QHash<QString, Level> m_levels;
    QHash<QString, QList<qsizetype>> m_groupsByPath;
};

} // namespace pellix
