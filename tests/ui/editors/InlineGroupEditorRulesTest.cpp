// The group card's title, hint prefix and its three mutually exclusive trigger messages.

#include "ui/editors/InlineGroupEditorRules.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

using namespace InlineGroupEditorRules;

// Only the name and keys vary between items; the action is a fixed filler that the expectations
// never look at.
ConfigItem item(const QString &name, QStringList keys)
{
    ConfigItem result;
    result.id = QUuid::createUuid();
    result.name = name;
    result.keys = std::move(keys);
    result.type = ItemType::Action;
    result.action = ConfigAction { u"core.shell"_s, u"run"_s, {} };
    return result;
}

TEST(InlineGroupEditorRulesTest, TitleAndHintPrefix)
{
    InlineGroupEditorState draft;
    EXPECT_EQ(headerTitle(draft), u"Nowa grupa"_s);
    // A name of nothing but whitespace is treated like an empty one, so the title stays the one
    // for a new group.
    draft.name = u" \n "_s;
    EXPECT_EQ(headerTitle(draft), u"Nowa grupa"_s);
    draft.existingItemID = QUuid::createUuid();
    EXPECT_EQ(headerTitle(draft), u"Edycja grupy"_s);
    draft.name = u"  Work \t"_s;
    EXPECT_EQ(headerTitle(draft), u"Work"_s);

    const QString prefix = hintPrefix(draft);
    EXPECT_EQ(prefix, u"main.groupEditor."_s + draft.id.toString(QUuid::WithoutBraces).toUpper());
    // The prefix text has 17 characters and a UUID without braces has 36, 32 digits and 4 hyphens,
    // which makes 53 in total.
    EXPECT_EQ(prefix.size(), QString(u"main.groupEditor."_s).size() + 36);
    // Upper-casing everything after the first 17 characters must change nothing, so the id part is
    // already in upper case.
    EXPECT_EQ(prefix, prefix.left(17) + prefix.mid(17).toUpper());
    EXPECT_NE(hintPrefix(InlineGroupEditorState {}), hintPrefix(InlineGroupEditorState {}))
        << "every opening has a prefix of its own";
}

TEST(InlineGroupEditorRulesTest, TriggerMessagesExcludeOneAnother)
{
    // The names are padded and blank on purpose: the first must be quoted trimmed, and the second
    // must give the message without a name.
    const QList<ConfigItem> items { item(u" Terminal "_s, { u"ctrl+k"_s }), item(u"  "_s, { u"ctrl+l"_s }) };
    const QString required = u"Trigger is required."_s;
    const QString modifier = u"Trigger must include a non-modifier key."_s;
    struct Row
    {
        const char *name;
        QStringList keys;
        std::optional<QString> message;
    };
    // The blank step row expects the modifier message although ctrl+j comes first, since a step of
    // spaces holds no key.
    const std::vector<Row> rows {
        { "empty", {}, required },
        { "bare modifier", { u"cmd"_s }, modifier },
        { "blank step", { u"ctrl+j"_s, u"  "_s }, modifier },
        { "held by a named item", { u"CTRL+K"_s }, u"This trigger already exists as “Terminal”."_s },
        { "held by an unnamed item", { u"ctrl+l"_s }, u"This trigger already exists."_s },
        { "valid and free", { u"ctrl+m"_s }, std::nullopt },
        { "modifier tap as first step", { u"cmd"_s, u"g"_s }, std::nullopt },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        InlineGroupEditorState draft;
        draft.keys = row.keys;
        // Collects whatever the three checks return. Comparing the whole list means a second
        // message fails the row, even when the expected one is present.
        std::vector<QString> shown;
        for (const auto &message : { triggerRequiredMessage(draft), modifierKeyMessage(draft), conflictMessage(draft, items) }) {
            if (message)
                shown.push_back(*message);
        }
        EXPECT_EQ(shown, row.message ? std::vector<QString> { *row.message } : std::vector<QString> {});
    }
}

} // namespace
} // namespace pellix
