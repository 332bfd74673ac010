#pragma once

#include "ui/editors/EditorDrafts.h"

namespace pellix {

// What the group editor card shows for its draft; pure, recomputed on every change of the draft
// or of the configured items.
namespace InlineGroupEditorRules {

/// "main.groupEditor." and the draft's id as uppercase UUID text: every hint target of one card
/// opening starts with it, and a new opening gets a new one.
QString hintPrefix(const InlineGroupEditorState &draft);
/// The trimmed name; else "Nowa grupa" for a new group and "Edycja grupy" for an existing one.
QString headerTitle(const InlineGroupEditorState &draft);
/// Shown only for an empty trigger.
std::optional<QString> triggerRequiredMessage(const InlineGroupEditorState &draft);
/// Shown for a trigger that is not empty but breaks the key rules.
std::optional<QString> modifierKeyMessage(const InlineGroupEditorState &draft);
/// Shown for a valid trigger that another item holds (or would hold after the move).
std::optional<QString> conflictMessage(const InlineGroupEditorState &draft, const QList<ConfigItem> &items);

} // namespace InlineGroupEditorRules

} // namespace pellix
