#include "config/ConfigHierarchyBuilder.h"

#include "config/KeyTokenCodec.h"

#include <QHash>
#include <QLocale>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

/// Places the node of `item`'s path, showing `shown`: the last item with the same path, which
/// takes over what the node shows.
void insertItem(QList<HierarchyNode> &level, const ConfigItem &item, const ConfigItem &shown, qsizetype depth,
    const ItemLabelFunction &label)
{
    if (depth >= item.keys.size())
        return;
    const QString &key = item.keys.at(depth);
    const bool isLastStep = depth == item.keys.size() - 1;

    const auto found
        = std::find_if(level.begin(), level.end(), [&key](const HierarchyNode &node) { return node.matchKey == key; });
    if (found != level.end()) {
        if (isLastStep) {
            // The node keeps its identifier, so a second item with this path only replaces what it shows.
            found->item = shown;
            found->name = ConfigHierarchyBuilder::displayName(shown, shown.name, label);
            return;
        }
        if (!found->children)
            found->children.emplace();
        insertItem(*found->children, item, shown, depth + 1, label);
        return;
    }

    HierarchyNode node;
    node.matchKey = key;
    if (isLastStep) {
        node.id = uuidText(item.id);
        node.name = ConfigHierarchyBuilder::displayName(shown, shown.name, label);
        node.fullKeys = item.keys;
        node.item = shown;
    } else {
        node.fullKeys = item.keys.mid(0, depth + 1);
        node.id = u"group_"_s + node.fullKeys.join(u'+');
        // A key prefix without an item of its own is shown under its key, as keys are drawn.
        node.name = KeyTokenCodec::displayToken(key);
        node.children.emplace();
        insertItem(*node.children, item, shown, depth + 1, label);
    }
    level.append(std::move(node));
}

/// Compares the texts the two lists join to, code unit by code unit as QString compares, without
/// joining them.
int compareConcatenated(const QStringList &a, const QStringList &b)
{
    qsizetype aPart = 0;
    qsizetype aUnit = 0;
    qsizetype bPart = 0;
    qsizetype bUnit = 0;
    for (;;) {
        while (aPart < a.size() && aUnit == a.at(aPart).size()) {
            ++aPart;
            aUnit = 0;
        }
        while (bPart < b.size() && bUnit == b.at(bPart).size()) {
            ++bPart;
            bUnit = 0;
        }
        const bool aEnded = aPart == a.size();
        const bool bEnded = bPart == b.size();
        if (aEnded || bEnded)
            return int(bEnded) - int(aEnded);
        const char16_t aCode = a.at(aPart).at(aUnit++).unicode();
        const char16_t bCode = b.at(bPart).at(bUnit++).unicode();
        if (aCode != bCode)
            return aCode < bCode ? -1 : 1;
    }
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
    // Shorter paths first, so a group item is placed before its descendants; equal ones keep their
    // order. The keys' concatenations are compared without being built: a reload of 10,000 items
    // would otherwise allocate one per comparison on the main thread.
    struct Entry
    {
        qsizetype length;
        qsizetype index;
    };
    std::vector<Entry> order;
    order.reserve(size_t(items.size()));
    for (qsizetype index = 0; index < items.size(); ++index)
        order.push_back({ items.at(index).keys.size(), index });
    std::sort(order.begin(), order.end(), [&items](const Entry &a, const Entry &b) {
        if (a.length != b.length)
            return a.length < b.length;
        if (const int compared = compareConcatenated(items.at(a.index).keys, items.at(b.index).keys); compared != 0)
            return compared < 0;
        return a.index < b.index;
    });
    // The first item with a path makes its node, which later ones with the same path take over:
    // each node is filled once, with the last one, instead of once per item (a file with many
    // items on one path would copy each of them on the main thread).
    QHash<QStringList, qsizetype> lastWithPath;
    lastWithPath.reserve(items.size());
    for (const Entry &entry : order)
        lastWithPath.insert(items.at(entry.index).keys, entry.index);
    QList<HierarchyNode> roots;
    for (const Entry &entry : order) {
        const ConfigItem &item = items.at(entry.index);
        const auto last = lastWithPath.find(item.keys);
        if (*last < 0)
            continue; // its node shows the last one already
        insertItem(roots, item, items.at(*last), 0, label);
        *last = -1;
    }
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
