/*
 * Turns one hierarchy node, together with the app-action catalogue, into the plain values a list
 * row shows: its kind, second line, spoken text, button key caps, menu entries and hint
 * identifiers. The functions keep no state of their own. The kind decides the subtitle, while the
 * edit and delete labels share one path that first picks a binding of the action and then formats
 * it.
 */
#include "ui/list/HierarchyRowPresentation.h"

#include "navigation/AppActionRegistry.h"
#include "navigation/KeyLabels.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

// Free functions have no tr(), so the translation context is named here. Text without a
// translation comes back unchanged.
QString localized(const char *text)
{
    return QCoreApplication::translate("HierarchyRow", text);
}

} // namespace

HierarchyRowKind hierarchyRowKind(const HierarchyNode &node)
{
    // Tested first, because a type can be read only from a node that has an item.
    if (!node.item)
        return HierarchyRowKind::intermediateGroup;
    return node.item->type == ItemType::Action ? HierarchyRowKind::action : HierarchyRowKind::group;
}

std::optional<QString> hierarchyRowSubtitle(
    const HierarchyNode &node, const std::function<std::optional<QString>(const ConfigItem &)> &actionKindLabel)
{
    switch (hierarchyRowKind(node)) {
    case HierarchyRowKind::intermediateGroup:
        return localized("Intermediate group");
    case HierarchyRowKind::group:
        return localized("Group");
    case HierarchyRowKind::action:
        break;
    }
    // Only the action kind gets this far, so the item is present. An empty callback gives no
    // subtitle.
    return actionKindLabel ? actionKindLabel(*node.item) : std::nullopt;
}

QString hierarchyRowAccessibilityText(
    const QString &title, const std::optional<QString> &subtitle, const std::optional<ShortcutRowHintBinding> &binding)
{
    QStringList parts { title };
    // An empty subtitle is skipped like a missing one; joined in, it would leave a doubled
    // separator, as in "Mail, , Select row shortcut".
    if (subtitle && !subtitle->isEmpty())
        parts.append(*subtitle);
    if (binding)
        parts.append(localized("Select row shortcut") + u' ' + spacedHintSequence(binding->sequence));
    return parts.join(u", "_s);
}

std::optional<AppActionBinding> hierarchyRowShortcutBinding(AppActionID id, const std::optional<QString> &preferredToken)
{
    const std::optional<AppActionDescriptor> descriptor = AppActionRegistry::descriptor(id);
    if (!descriptor || descriptor->bindings.isEmpty())
        return std::nullopt;
    // A token that no binding holds is no error: the search falls through to the first binding.
    if (preferredToken) {
        for (const AppActionBinding &binding : descriptor->bindings)
            if (binding.tokens().contains(*preferredToken))
                return binding;
    }
    return descriptor->bindings.first();
}

HierarchyRowButtonLabel hierarchyRowButtonLabel(
    AppActionID id, const QString &preferredToken, const QString &letter, const QString &title)
{
    const std::optional<AppActionBinding> binding = hierarchyRowShortcutBinding(id, preferredToken);
    if (!binding)
        return { letter, title };
    QString keyLabel;
    // The binding can be the fallback, which lacks the preferred token. The cap then comes from
    // its own first token, or from the title alone when it has no tokens.
    if (binding->tokens().contains(preferredToken))
        keyLabel = displayKeyLabel(preferredToken, binding->title());
    else
        keyLabel = displayKeyLabel(
            binding->tokens().isEmpty() ? std::nullopt : std::optional(binding->tokens().first()), binding->title());
    return { keyLabel, title + u" ("_s + normalizeKeyLabel(binding->title()) + u')' };
}

HierarchyRowButtonLabel hierarchyRowEditLabel()
{
    return hierarchyRowButtonLabel(AppActionID::editSelection, u"e"_s, u"E"_s, localized("Edit"));
}

HierarchyRowButtonLabel hierarchyRowDeleteLabel()
{
    return hierarchyRowButtonLabel(AppActionID::deleteSelection, u"d"_s, u"D"_s, localized("Delete"));
}

QList<HierarchyRowMenuEntry> hierarchyRowMenuEntries(const HierarchyNode &node)
{
    QList<HierarchyRowMenuEntry> entries;
    if (node.item)
        entries.append({ HierarchyRowCommand::edit, localized("Edit"), false });
    else
        entries.append({ HierarchyRowCommand::assignLabel, localized("Assign Label"), false });
    entries.append({ HierarchyRowCommand::addToGroup, localized("Add to This Group"), false });
    // Without an item there is nothing to delete, so an intermediate group's menu ends after two
    // entries.
    if (node.item)
        entries.append({ HierarchyRowCommand::remove, localized("Delete"), true });
    return entries;
}

QString hierarchyRowHintID(const QString &nodeID, const QString &suffix)
{
    // Node "a" with suffix "edit" gives "main.row.a.edit".
    return u"main.row."_s + nodeID + u'.' + suffix;
}

} // namespace pellix
