#pragma once

#include "windows/PluginDynamicChoice.h"

#include <QList>
#include <QString>

namespace pellix {

/// The text a title is matched by: folded for case, diacritics and width, lowercased, and
/// reduced to letters and numbers ("Café Noir" -> "cafenoir").
QString choiceMatchKey(const QString &title);

/// Gives every choice a typing label, keeping the order: the shortest unique beginning of its
/// match key when that has at most three characters and every one is a key of its own (a-z,
/// 0-9), else a home-row label that is neither a prefix of another label nor has one. Pure.
///
/// When the title labels leave no home-row letter free, no home-row label can ever be given;
/// the search then ends (also after a bound of rounds) and the rest stay without a label, and
/// the trigger engine labels the whole list itself.
QList<PluginDynamicChoice> assignChoiceShortcutLabels(QList<PluginDynamicChoice> choices);

} // namespace pellix
