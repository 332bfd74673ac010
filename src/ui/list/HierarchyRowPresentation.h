#pragma once

#include "config/ConfigHierarchyBuilder.h"
#include "navigation/AppActionBinding.h"
#include "navigation/AppActionID.h"
#include "navigation/ShortcutRowHintBinding.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace pellix {

/// What one list row shows, derived from its node. The row widgets only draw these values.

enum class HierarchyRowKind {
    action,
    group,
    /// A key prefix that other items share, with no item of its own.
    intermediateGroup,
};

HierarchyRowKind hierarchyRowKind(const HierarchyNode &node);

/// The second line: "Intermediate group", "Group", or the action's kind label (none: no line).
std::optional<QString> hierarchyRowSubtitle(
    const HierarchyNode &node, const std::function<std::optional<QString>(const ConfigItem &)> &actionKindLabel);

/// "title, subtitle, Select row shortcut f k": what a screen reader announces for the row.
QString hierarchyRowAccessibilityText(
    const QString &title, const std::optional<QString> &subtitle, const std::optional<ShortcutRowHintBinding> &binding);

/// The binding that gives a row button its key cap: the first binding of the action holding the
/// preferred token, else its first binding.
std::optional<AppActionBinding> hierarchyRowShortcutBinding(AppActionID id, const std::optional<QString> &preferredToken);

struct HierarchyRowButtonLabel
{
    QString keyLabel;
    QString helpTitle;

    friend bool operator==(const HierarchyRowButtonLabel &, const HierarchyRowButtonLabel &) = default;
};

/// Key cap and tooltip of a row button: "[E]" with "Edit (E)" for the catalogue's bindings; the
/// letter and the bare title when the action has no binding.
HierarchyRowButtonLabel hierarchyRowButtonLabel(
    AppActionID id, const QString &preferredToken, const QString &letter, const QString &title);
HierarchyRowButtonLabel hierarchyRowEditLabel();
HierarchyRowButtonLabel hierarchyRowDeleteLabel();

enum class HierarchyRowCommand { edit, assignLabel, addToGroup, remove };

struct HierarchyRowMenuEntry
{
    HierarchyRowCommand command;
    QString title;
    bool isDestructive = false;

    friend bool operator==(const HierarchyRowMenuEntry &, const HierarchyRowMenuEntry &) = default;
};

/// The context menu: Edit (or Assign Label without an item), Add to This Group, Delete (only with
/// an item).
QList<HierarchyRowMenuEntry> hierarchyRowMenuEntries(const HierarchyNode &node);

/// The hint-target identifiers of a row: "main.row.<id>.select" and so on.
QString hierarchyRowHintID(const QString &nodeID, const QString &suffix);

} // namespace pellix
