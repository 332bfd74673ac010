/*
 * Stateless helpers that turn a field's schema into the hint ids, menu entries and texts of its
 * form row, with `hintSuffixes` giving the endings from which `hintID` builds full ids.
 */
#include "ui/editors/forms/PluginFieldRowRules.h"

using namespace Qt::StringLiterals;

namespace pellix::PluginFieldRowRules {

QString hintID(const std::optional<QString> &hintNamespace, const QString &key, const QString &suffix)
{
    // Only an absent namespace falls back: key "token" with suffix "text" gives
    // "plugins.field.token.text", while an empty namespace gives ".field.token.text".
    return hintNamespace.value_or(kDefaultHintNamespace) + u".field."_s + key + u'.' + suffix;
}

QStringList hintSuffixes(const PluginFieldSchema &field)
{
    switch (field.type) {
    case PluginFieldKind::String:
    case PluginFieldKind::Integer:
    case PluginFieldKind::Number:
        return { u"text"_s };
    case PluginFieldKind::Shortcut:
        return { u"shortcut"_s };
    case PluginFieldKind::Boolean:
        return { u"toggle"_s };
    case PluginFieldKind::EnumChoice:
        return { u"picker"_s };
    case PluginFieldKind::Path:
        if (field.pathKind == PluginPathKind::Application)
            return { u"choose"_s };
        return { u"text"_s, u"choose"_s };
    }
    return {};
}

QList<PopupMenuItem> menuItems(const PluginFieldSchema &field)
{
    QList<PopupMenuItem> items;
    // A field without options yields an empty list, for which `PopupMenuSelection::plan` selects
    // nothing.
    if (!field.options)
        return items;
    for (const PluginFieldOption &option : *field.options) {
        // A value "dark" labelled "Dark mode" gets the id "dark"; a number 3 labelled "Three" gets
        // "Three". Ids are not checked for duplicates.
        const QString *text = option.value.stringIf();
        items.append({ text ? *text : option.label, option.label, option.value });
    }
    return items;
}

QString placeholderText(const PluginFieldSchema &field)
{
    return field.placeholder ? *field.placeholder : field.title;
}

bool hasText(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

} // namespace pellix::PluginFieldRowRules
