#pragma once

#include "config/ConfigItem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace pellix {

/// One node of the trigger tree: a key step, with the item that ends there if any.
struct HierarchyNode
{
    /// The item's UUID text, or "group_" and the node's path joined with "+" for an implicit group.
    QString id;
    /// The item's title, or the key token as written for an implicit group.
    QString name;
    /// The key token of this level, as written in the items.
    QString matchKey;
    QStringList fullKeys;
    std::optional<ConfigItem> item;
    /// Absent for a node that never received a child.
    std::optional<QList<HierarchyNode>> children;

    /// Items compare by ConfigItem equality (identifiers aside); children element by element.
    bool operator==(const HierarchyNode &other) const;
};

/// One row of the flattened tree.
struct FlatNode
{
    HierarchyNode node;
    int depth = 0;

    bool operator==(const FlatNode &other) const = default;
};

/// Names an item that has no name of its own (the list screen describes its action).
using ItemLabelFunction = std::function<QString(const ConfigItem &)>;

/// Derives the trigger tree of the list screen from the flat item list: every key step is a level,
/// an item sits at the node of its last step, and a step that no group item names still shows as
/// an implicit group. Stateless; main thread.
class ConfigHierarchyBuilder
{
public:
    ConfigHierarchyBuilder() = delete;

    /// Items sorted stably by path length, then by their keys concatenated; an item without keys
    /// stays out of the tree, and a later item with the same path takes over the node.
    static QList<HierarchyNode> build(const QList<ConfigItem> &items, const ItemLabelFunction &label = {});
    /// Pre-order rows, roots at depth 0.
    static QList<FlatNode> flatten(const QList<HierarchyNode> &roots);
    /// Keeps the nodes that match the search text, or have a descendant that does, with only the
    /// children that survive. The text is not trimmed; an empty text keeps everything.
    static QList<HierarchyNode> filter(const QList<HierarchyNode> &nodes, const QString &searchText);
    /// The trimmed name, else the label function's trimmed text, else empty.
    static QString displayName(const ConfigItem &item, const QString &name, const ItemLabelFunction &label = {});
};

} // namespace pellix
