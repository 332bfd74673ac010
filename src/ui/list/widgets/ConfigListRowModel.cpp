/*
 * Presents a list of flat nodes to a view as rows, with texts computed when data() asks for them.
 * setRows() replaces the nodes through a full reset, while setRowHintBindings() replaces a second
 * list that is tied to the nodes by id. The two lists can be set in either order, since
 * rowHintBinding() matches them at the time of the call.
 */
#include "ui/list/widgets/ConfigListRowModel.h"

#include "ui/list/HierarchyRowPresentation.h"

namespace pellix {

ConfigListRowModel::ConfigListRowModel(KindLabel actionKindLabel, QObject *parent)
    : QAbstractListModel(parent)
    , m_actionKindLabel(std::move(actionKindLabel))
{ }

void ConfigListRowModel::setRows(const QList<FlatNode> &rows)
{
    if (rows.isSharedWith(m_rows))
        return;
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

void ConfigListRowModel::setRowHintBindings(const QList<ShortcutRowHintBinding> &bindings)
{
    if (bindings.isSharedWith(m_bindings))
        return;
    m_bindings = bindings;
    // The index holds positions in the old list, which could now name the wrong binding or lie
    // past the end.
    m_bindingIndex.reset();
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), { Qt::AccessibleTextRole });
}

int ConfigListRowModel::rowOf(const QString &nodeID) const
{
    for (qsizetype row = 0; row < m_rows.size(); ++row)
        if (m_rows.at(row).node.id == nodeID)
            return int(row);
    return -1;
}

// Needs a row in range. With rows a, b, c and bindings a, c, row 2 lies past the end of the
// bindings and finds c at position 1 through the index; row 1 meets c instead of b, misses in the
// index too and gets nothing.
std::optional<ShortcutRowHintBinding> ConfigListRowModel::rowHintBinding(int row) const
{
    const QString &id = m_rows.at(row).node.id;
    // The registry labels the rows in their order, so the binding usually sits at the row's index.
    if (row < m_bindings.size() && m_bindings.at(row).id == id)
        return m_bindings.at(row);
    if (!m_bindingIndex) {
        m_bindingIndex.emplace();
        for (qsizetype i = 0; i < m_bindings.size(); ++i)
            m_bindingIndex->insert(m_bindings.at(i).id, i);
    }
    const auto found = m_bindingIndex->constFind(id);
    if (found == m_bindingIndex->cend())
        return std::nullopt;
    return m_bindings.at(*found);
}

QString ConfigListRowModel::title(int row) const
{
    return m_rows.at(row).node.name.trimmed();
}

std::optional<QString> ConfigListRowModel::subtitle(int row) const
{
    return hierarchyRowSubtitle(m_rows.at(row).node, m_actionKindLabel);
}

int ConfigListRowModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ConfigListRowModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
        return title(row);
    case Qt::AccessibleTextRole:
        return hierarchyRowAccessibilityText(title(row), subtitle(row), rowHintBinding(row));
    case NodeIDRole:
        return m_rows.at(row).node.id;
    case DepthRole:
        return m_rows.at(row).depth;
    case SubtitleRole: {
        const std::optional<QString> text = subtitle(row);
        return text ? QVariant(*text) : QVariant();
    }
    default:
        return {};
    }
}

} // namespace pellix
