#pragma once

#include <QList>
#include <QString>

namespace pellix {

/// One list row that row hints can reach, as the list supplies it.
struct ShortcutRowHintTarget
{
    QString id;
    QString title;

    friend bool operator==(const ShortcutRowHintTarget &, const ShortcutRowHintTarget &) = default;
};

/// A row with the sequence that chooses it: "f" followed by a label from the full alphabet.
struct ShortcutRowHintBinding
{
    QString id;
    QString title;
    QString sequence;

    /// One binding per distinct row id (the first occurrence wins), labelled in row order.
    static QList<ShortcutRowHintBinding> makeBindings(const QList<ShortcutRowHintTarget> &targets);

    friend bool operator==(const ShortcutRowHintBinding &, const ShortcutRowHintBinding &) = default;
};

/// The characters of a sequence joined by single spaces ("fjk" gives "f j k"), for row badges.
QString spacedHintSequence(const QString &sequence);

} // namespace pellix
