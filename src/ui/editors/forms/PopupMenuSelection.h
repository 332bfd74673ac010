#pragma once

#include "config/JSONValue.h"

#include <QList>
#include <QString>

#include <optional>

namespace pellix {

/// One entry of a pop-up menu picker.
struct PopupMenuItem
{
    QString id;
    /// Shown verbatim, never translated.
    QString title;
    /// What the selection receives when the entry is chosen; none stands for the absent value and
    /// is a choosable entry like the others.
    std::optional<JSONValue> value;

    friend bool operator==(const PopupMenuItem &, const PopupMenuItem &) = default;
};

/// What a picker shows for its items and selection, and what it writes back once the update is
/// over. The menu is rebuilt from these on every update.
struct PopupMenuSelectionPlan
{
    /// None only for an empty item list.
    std::optional<int> selectedIndex;
    /// Set when the selection matches no item: the first item's value, to be written on a later
    /// turn of the main queue, and only if the selection still differs from it then.
    std::optional<std::optional<JSONValue>> deferredWrite;

    friend bool operator==(const PopupMenuSelectionPlan &, const PopupMenuSelectionPlan &) = default;
};

namespace PopupMenuSelection {

/// Values compared as a selection: both absent, or JSON-equal. A NaN number equals a NaN, so a
/// write-back of one can never repeat itself.
bool isSameValue(const std::optional<JSONValue> &lhs, const std::optional<JSONValue> &rhs);

/// An absent selection picks the first value-less item, a present one the first item whose value
/// is JSON-equal to it; without a match the first entry shows and its value is written back.
/// An empty list selects nothing and leaves the selection alone.
PopupMenuSelectionPlan plan(const QList<PopupMenuItem> &items, const std::optional<JSONValue> &selection);

/// Whether the deferred write-back of `firstValue` still has to change the selection.
bool needsWriteBack(const std::optional<JSONValue> &current, const std::optional<JSONValue> &firstValue);

} // namespace PopupMenuSelection

} // namespace pellix
