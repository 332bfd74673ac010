// Key caps and tooltips of the card buttons from the UI action catalogue, and the typed-prefix
// look of a row's hint badge.

#include "ui/editors/EditorKeyLabels.h"

#include "navigation/AppActionRegistry.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// Checks two helpers that turn key bindings and typed input into what the editor shows.
// Descriptors, taken from the action registry or built here with chosen bindings, go through
// editorButtonKeyLabel, which yields a key cap and a tooltip. Row hints go through
// rowHintBadgeAppearance, which compares the input with a fixed sequence.
AppActionDescriptor withBindings(QList<AppActionBinding> bindings)
{
    AppActionDescriptor descriptor;
    descriptor.bindings = std::move(bindings);
    return descriptor;
}

TEST(EditorKeyLabelsTest, ButtonLabelsFollowTheFirstBinding)
{
    struct Row
    {
        const char *name;
        std::optional<AppActionDescriptor> descriptor;
        QString fallback;
        QString title;
        EditorButtonKeyLabel expected;
    };
    // The first four rows read the registry's own bindings, so changing those keys changes the
    // expected labels. Their fallback equals the expected cap, so it is the key in brackets that
    // shows a binding was used; without one the tooltip is the bare title. The cap is the first
    // token's key in capitals without modifiers, so "cmd+s" gives "S". The tooltip prefers the
    // binding's title, here "save", and otherwise joins the tokens, as in "d > shift+d".
    const std::vector<Row> rows {
        { "Close", AppActionRegistry::descriptor(AppActionID::cancel), u"ESC"_s, u"Close"_s,
            { u"ESC"_s, u"Close (ESC)"_s } },
        { "Save", AppActionRegistry::descriptor(AppActionID::confirm), u"Enter"_s, u"Save"_s,
            { u"Enter"_s, u"Save (Enter)"_s } },
        { "Update", AppActionRegistry::descriptor(AppActionID::confirm), u"Enter"_s, u"Update"_s,
            { u"Enter"_s, u"Update (Enter)"_s } },
        { "Edit trigger", AppActionRegistry::descriptor(AppActionID::editTrigger), u"T"_s, u"Edit trigger"_s,
            { u"T"_s, u"Edit trigger (T)"_s } },
        { "no descriptor", std::nullopt, u"ESC"_s, u"Close"_s, { u"ESC"_s, u"Close"_s } },
        { "no binding", withBindings({}), u"Enter"_s, u"Save"_s, { u"Enter"_s, u"Save"_s } },
        { "a sequence shows its first key", withBindings({ AppActionBinding({ u"d"_s, u"shift+d"_s }) }), u"X"_s,
            u"Delete"_s, { u"D"_s, u"Delete (d > shift+d)"_s } },
        { "later bindings are not used",
            withBindings({ AppActionBinding({ u"cmd+s"_s }, u"save"_s), AppActionBinding({ u"return"_s }) }),
            u"Enter"_s, u"Save"_s, { u"S"_s, u"Save (save)"_s } },
        { "a binding without tokens shows its title", withBindings({ AppActionBinding({}, u"esc"_s) }), u"X"_s,
            u"Close"_s, { u"ESC"_s, u"Close (ESC)"_s } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(editorButtonKeyLabel(row.descriptor, row.fallback, row.title), row.expected);
    }
}

TEST(EditorKeyLabelsTest, RowHintBadgeHighlightsTheTypedPrefix)
{
    struct Row
    {
        const char *name;
        QString input;
        bool isActive;
        RowHintBadgeAppearance expected;
    };
    // The sequence is "fj". The first number counts its typed characters, and the second falls to
    // 0.35 once the input can no longer lead to it. A partial match earns nothing: "fk" gives 0,
    // not 1 for the "f". An inactive badge stays at 0 and 1.0 whatever is typed.
    const std::vector<Row> rows {
        { "first character typed", u"f"_s, true, { 1, 1.0 } },
        { "whole sequence typed", u"fj"_s, true, { 2, 1.0 } },
        { "input past the sequence", u"fk"_s, true, { 0, 0.35 } },
        { "input longer than the sequence", u"fjk"_s, true, { 0, 0.35 } },
        { "empty input", u""_s, true, { 0, 1.0 } },
        { "inactive ignores the input", u"fk"_s, false, { 0, 1.0 } },
        { "inactive with a matching input", u"f"_s, false, { 0, 1.0 } },
        { "case matters", u"F"_s, true, { 0, 0.35 } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(rowHintBadgeAppearance(u"fj"_s, row.input, row.isActive), row.expected);
    }
}

} // namespace
} // namespace pellix
