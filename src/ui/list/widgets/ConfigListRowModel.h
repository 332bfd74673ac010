#pragma once

#include "config/ConfigHierarchyBuilder.h"
#include "navigation/ShortcutRowHintBinding.h"

#include <QAbstractListModel>
#include <QHash>

#include <functional>
#include <optional>

namespace pellix {

/// The visible rows of the configuration list as an item model: one row per flat node, in order.
/// Texts are derived when a row is asked for, so filtering 10,000 items costs one reset, not a
/// pass over every row's texts.
class ConfigListRowModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        NodeIDRole = Qt::UserRole + 1,
        DepthRole,
        SubtitleRole,
    };

    using KindLabel = std::function<std::optional<QString>(const ConfigItem &)>;

    explicit ConfigListRowModel(KindLabel actionKindLabel, QObject *parent = nullptr);

    /// Resets the model unless `rows` is the list already shown (same shared data).
    void setRows(const QList<FlatNode> &rows);
    const QList<FlatNode> &rows() const { return m_rows; }
    /// Replaces the row-hint bindings (keyed by row id when drawn).
    void setRowHintBindings(const QList<ShortcutRowHintBinding> &bindings);

    const FlatNode &node(int row) const { return m_rows.at(row); }
    /// The row showing the node id, or -1.
    int rowOf(const QString &nodeID) const;
    std::optional<ShortcutRowHintBinding> rowHintBinding(int row) const;
    /// The node's name without white space at either end: the row's title and hint title.
    QString title(int row) const;
    std::optional<QString> subtitle(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    KindLabel m_actionKindLabel;
    QList<FlatNode> m_rows;
    QList<ShortcutRowHintBinding> m_bindings;
    /// Built on the first lookup that the row order does not answer.
    mutable std::optional<QHash<QString, qsizetype>> m_bindingIndex;
};

} // namespace pellix
