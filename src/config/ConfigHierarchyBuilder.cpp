#include "config/ConfigHierarchyBuilder.h"

#include "config/KeyTokenCodec.h"

#include <QLocale>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

void insertItem(QList<HierarchyNode> &level, const ConfigItem &item, qsizetype depth, const ItemLabelFunction &label)
{
    if (depth >= item.keys.size())
        return;
    const QString &key = item.keys.at(depth);
    const bool isLastStep = depth == item.keys.size() - 1;

    const auto found = std::find_if(
        level.begin(), level.end(), [&key](const HierarchyNode &node) { return node.matchKey == key; });
    if (found != level.end()) {
        if (isLastStep) {
            // The node keeps its identifier, so a second item with this path only replaces what it shows.
            found->item = item;
            found->name = ConfigHierarchyBuilder::displayName(item, item.name, label);
            return;
        }
        if (!found->children)
            found->children.emplace();
        insertItem(*found->children, item, depth + 1, label);
        return;
    }

    HierarchyNode node;
    node.matchKey = key;
    if (isLastStep) {
        node.id = uuidText(item.id);
        node.name = ConfigHierarchyBuilder::displayName(item, item.name, label);
        node.fullKeys = item.keys;
        node.item = item;
    } else {
        node.fullKeys = item.keys.mid(0, depth + 1);
        node.id = u"group_"_s + node.fullKeys.join(u'+');
        // A key prefix without an item of its own is shown under its key, as keys are drawn.
        node.name = KeyTokenCodec::displayToken(key);
        node.children.emplace();
        insertItem(*node.children, item, depth + 1, label);
    }
    level.append(std::move(node));
}

void appendRows(QList<FlatNode> &rows, const QList<HierarchyNode> &nodes, int depth)
{
    for (const HierarchyNode &node : nodes) {
        rows.append({ node, depth });
        if (node.children)
            appendRows(rows, *node.children, depth + 1);
    }
}

bool containsFolded(const QLocale &locale, const QString &text, const QString &foldedSearch)
{
    return locale.toLower(text).contains(foldedSearch);
}

bool nodeMatches(const HierarchyNode &node, const QLocale &locale, const QString &foldedSearch)
{
    // The keys match as the file writes them and as they are drawn ("cmd" and "super" alike).
    const QString keys = node.fullKeys.join(u'+');
    if (containsFolded(locale, node.name, foldedSearch) || containsFolded(locale, keys, foldedSearch)
        || containsFolded(locale, KeyTokenCodec::displayToken(keys), foldedSearch))
        return true;
    if (!node.item || !node.item->action)
        return false;
    QStringList parameterTexts;
    for (const JSONValue &value : node.item->action->params)
        parameterTexts.append(value.flattenedText());
    return containsFolded(locale, parameterTexts.join(u' '), foldedSearch);
}

std::optional<HierarchyNode> filterNode(const HierarchyNode &node, const QLocale &locale, const QString &foldedSearch)
{
    std::optional<QList<HierarchyNode>> survivors;
    if (node.children) {
        survivors.emplace();
        for (const HierarchyNode &child : *node.children)
            if (auto kept = filterNode(child, locale, foldedSearch))
                survivors->append(std::move(*kept));
    }
    const bool anyChildSurvives = survivors && !survivors->isEmpty();
    if (!anyChildSurvives && !nodeMatches(node, locale, foldedSearch))
        return std::nullopt;
    HierarchyNode copy = node;
    copy.children = std::move(survivors);
    return copy;
}

} // namespace

bool HierarchyNode::operator==(const HierarchyNode &other) const
{
    if (id != other.id || name != other.name || matchKey != other.matchKey || fullKeys != other.fullKeys
        || item != other.item || children.has_value() != other.children.has_value())
        return false;
    // Element by element by hand: QList's own comparison needs the element type complete.
    return !children || std::equal(children->begin(), children->end(), other.children->begin(), other.children->end());
}

QList<HierarchyNode> ConfigHierarchyBuilder::build(const QList<ConfigItem> &items, const ItemLabelFunction &label)
{
    QList<ConfigItem> sorted = items;
    // Shorter paths first, so a group item is placed before its descendants.
    std::stable_sort(sorted.begin(), sorted.end(), [](const ConfigItem &a, const ConfigItem &b) {
        if (a.keys.size() != b.keys.size())
            return a.keys.size() < b.keys.size();
        return a.keys.join(QString()) < b.keys.join(QString());
    });
    QList<HierarchyNode> roots;
    for (const ConfigItem &item : sorted)
        insertItem(roots, item, 0, label);
    return roots;
}

QList<FlatNode> ConfigHierarchyBuilder::flatten(const QList<HierarchyNode> &roots)
{
    QList<FlatNode> rows;
    appendRows(rows, roots, 0);
    return rows;
}

QList<HierarchyNode> ConfigHierarchyBuilder::filter(const QList<HierarchyNode> &nodes, const QString &searchText)
{
    if (searchText.isEmpty())
        return nodes;
    // Case is folded by the current locale's rules on both sides; accents stay significant.
    const QLocale locale;
    const QString foldedSearch = locale.toLower(searchText);
    QList<HierarchyNode> result;
    for (const HierarchyNode &node : nodes)
        if (auto kept = filterNode(node, locale, foldedSearch))
            result.append(std::move(*kept));
    return result;
}

QString ConfigHierarchyBuilder::displayName(const ConfigItem &item, const QString &name, const ItemLabelFunction &label)
{
    const QString trimmed = name.trimmed();
    if (!trimmed.isEmpty())
        return trimmed;
    if (label)
        return label(item).trimmed();
    return QString();
}

} // namespace pellix
