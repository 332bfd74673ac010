// The UI action catalogue: identifiers, scopes, bindings, descriptors and their search text.

#include "navigation/AppActionRegistry.h"

#include <QSet>

#include <gtest/gtest.h>

namespace pellix::test {
namespace {

using namespace Qt::StringLiterals;
using ID = AppActionID;

// Pins the identifiers from several sides: order, raw text in both directions, built-in flag and
// registry entry. A new identifier needs a row at its enum position, and the count and, if it is
// built in, the bit mask below need updating.
TEST(AppActionIDTest, EveryIdentifierHasItsRawValueIndexBuiltInBitAndDescriptor)
{
    struct Row
    {
        ID id;
        const char16_t *raw;
        bool builtIn;
    };
    // Rows stand in enum order, since the loop compares each identifier's numeric value with its
    // row index. The catalogue has a different order, which its own test checks.
    const Row rows[] = {
        { ID::openSettings, u"app.openSettings", true },
        { ID::openCommandMenu, u"app.openCommandMenu", true },
        { ID::toggleDebugUI, u"app.toggleDebugUI", true },
        { ID::toggleHintMode, u"app.toggleHintMode", true },
        { ID::focusSearch, u"config.focusSearch", false },
        { ID::newShortcut, u"config.newShortcut", false },
        { ID::newRowShortcut, u"config.newRowShortcut", false },
        { ID::copySelection, u"config.copySelection", false },
        { ID::pasteSelection, u"config.pasteSelection", false },
        { ID::duplicateSelection, u"config.duplicateSelection", false },
        { ID::editSelection, u"config.editSelection", false },
        { ID::editName, u"config.editName", false },
        { ID::editTrigger, u"config.editTrigger", false },
        { ID::editAction, u"config.editAction", false },
        { ID::backToActionTypes, u"config.backToActionTypes", false },
        { ID::focusActionTypeSearch, u"config.focusActionTypeSearch", false },
        { ID::toggleActionEnabled, u"config.toggleActionEnabled", false },
        { ID::deleteSelection, u"config.deleteSelection", false },
        { ID::listSelectNext, u"config.listSelectNext", false },
        { ID::listSelectPrevious, u"config.listSelectPrevious", false },
        { ID::cancel, u"app.cancel", true },
        { ID::confirm, u"app.confirm", true },
        { ID::settingsNextTab, u"settings.nextTab", false },
        { ID::settingsPreviousTab, u"settings.previousTab", false },
        { ID::commandMenuSelectNext, u"commandMenu.selectNext", true },
        { ID::commandMenuSelectPrevious, u"commandMenu.selectPrevious", true },
    };
    // Stops here when the sizes differ, because the loop indexes both lists with the same index.
    ASSERT_EQ(allAppActionIDs().size(), std::size(rows));
    std::uint32_t builtInBits = 0;
    for (size_t index = 0; index < std::size(rows); ++index) {
        const Row &row = rows[index];
        const QString raw = QString::fromUtf16(row.raw);
        SCOPED_TRACE(raw.toStdString());
        EXPECT_EQ(allAppActionIDs()[qsizetype(index)], row.id);
        EXPECT_EQ(static_cast<size_t>(row.id), index);
        EXPECT_EQ(rawValue(row.id), raw);
        EXPECT_EQ(appActionIDFromRaw(raw), row.id);
        EXPECT_EQ(isBuiltIn(row.id), row.builtIn);
        // Built from what `isBuiltIn` answers, not from the table, so the mask below checks the
        // code a second time. One bit per index fits in 32 bits for up to 32 identifiers.
        if (isBuiltIn(row.id))
            builtInBits |= 1u << index;
        const auto descriptor = AppActionRegistry::descriptor(row.id);
        // Must be an ASSERT, as the next line reads through the optional.
        ASSERT_TRUE(descriptor.has_value());
        EXPECT_EQ(descriptor->id, row.id);
    }
    // Indexes 0 to 3 give 0xF, cancel and confirm at 20 and 21 give 0x300000, and the two command
    // menu entries at 24 and 25 give 0x3000000; together that is 0x330000F.
    EXPECT_EQ(builtInBits, 0x330000Fu);
    EXPECT_EQ(AppActionRegistry::descriptorsByID().size(), 26);
}

TEST(AppActionIDTest, BuildingFromTextIsExact)
{
    // Each text is a near miss: no prefix, wrong case in the prefix or the name, a leading space,
    // or nothing at all. The lookup neither trims nor folds case, unlike the binding tokens in the
    // next test.
    for (const QString &text : { u"openSettings"_s, u"App.openSettings"_s, u"app.opensettings"_s,
             u" app.openSettings"_s, u""_s, u"settings.NextTab"_s })
        EXPECT_FALSE(appActionIDFromRaw(text).has_value()) << text.toStdString();
    // Shows that the correctly cased form of the last rejected text is accepted.
    EXPECT_EQ(appActionIDFromRaw(u"settings.nextTab"_s), ID::settingsNextTab);

    EXPECT_EQ(allAppKeyboardScopes().size(), 8);
    for (AppKeyboardScope scope : allAppKeyboardScopes())
        EXPECT_EQ(appKeyboardScopeFromRaw(rawValue(scope)), scope);
    // Pins one position in the scope list, so a reordering that keeps the count and the round
    // trips intact can still be noticed.
    EXPECT_EQ(rawValue(allAppKeyboardScopes()[4]), u"commandMenu"_s);
    // Wrong case and a mere beginning of "mainList" are both refused.
    for (const QString &text : { u"MainList"_s, u"mainlist"_s, u"main"_s, u""_s })
        EXPECT_FALSE(appKeyboardScopeFromRaw(text).has_value()) << text.toStdString();
}

// Tokens are trimmed and lowercased, and a token that is then exactly "enter" becomes "return". A
// given title is kept to the letter; without one, the normalised tokens joined with " > " serve as
// the title.
TEST(AppActionBindingTest, NormalisesTokensAndKeepsAGivenTitle)
{
    struct Row
    {
        QStringList tokens;
        std::optional<QString> title;
        QStringList expectedTokens;
        QString expectedTitle;
    };
    // "entered" and "enterx" show that only a whole token is replaced, not a part of it. A blank
    // token stays in the list as an empty one, so blank plus "d" gives the title " > d", and no
    // tokens at all give an empty title.
    const Row rows[] = {
        { { u" Enter "_s }, std::nullopt, { u"return"_s }, u"return"_s },
        { { u"ENTER"_s }, u"Enter!"_s, { u"return"_s }, u"Enter!"_s },
        { { u"entered"_s }, std::nullopt, { u"entered"_s }, u"entered"_s },
        { { u"\tEnterX\n"_s }, std::nullopt, { u"enterx"_s }, u"enterx"_s },
        { { u"E"_s, u"N"_s }, std::nullopt, { u"e"_s, u"n"_s }, u"e > n"_s },
        { { u"CMD+Shift+P"_s }, u" CMD+shift+P "_s, { u"cmd+shift+p"_s }, u" CMD+shift+P "_s },
        { { u"  "_s, u"d"_s }, std::nullopt, { u""_s, u"d"_s }, u" > d"_s },
        { { u"ÄÖ"_s }, std::nullopt, { u"äö"_s }, u"äö"_s },
        { {}, std::nullopt, {}, u""_s },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tokens.join(u',').toStdString());
        const AppActionBinding binding(row.tokens, row.title);
        EXPECT_EQ(binding.tokens(), row.expectedTokens);
        EXPECT_EQ(binding.title(), row.expectedTitle);
        // The id comes from the tokens alone, so bindings that differ just in title share it.
        EXPECT_EQ(binding.id(), row.expectedTokens.join(u" > "_s));
        // Normalising twice changes nothing.
        EXPECT_EQ(AppActionBinding(binding.tokens(), binding.title()), binding);
    }
    // Titles take part in equality and are compared with case, even though the tokens are the
    // same.
    EXPECT_NE(AppActionBinding({ u"e"_s }, u"e"_s), AppActionBinding({ u"e"_s }, u"E"_s));
    // Both token spellings normalise to "return" and the titles match, so the bindings are equal
    // and must hash alike.
    EXPECT_EQ(
        qHash(AppActionBinding({ u"Enter"_s }, u"enter"_s)), qHash(AppActionBinding({ u"return"_s }, u"enter"_s)));
}

// Compares the whole catalogue with a table, position by position. The order is neither that of
// the enum nor that of priority: `listSelectNext` has enum value 18 but stands at position 10, and
// its priority of 50 comes before the 65 of `editSelection`.
TEST(AppActionCatalogueTest, EntriesInCatalogueOrder)
{
    // id | title | scopes | bindings as "tokens=title" | CM | MB | priority
    struct Row
    {
        ID id;
        QString title;
        QStringList scopes;
        // Tokens are separated by spaces, then "=" and the title, with "; " between bindings. So
        // "y y=yy" is one binding of two tokens, titled "yy", while "down=down; j=j" is two
        // bindings. An empty string means no bindings.
        QString bindings;
        bool commandMenu;
        bool commandsMenu;
        int priority;
    };
    const QStringList tabs { u"settingsGeneral"_s, u"settingsPlugins"_s, u"settingsAbout"_s };
    // Titles are written out because they often differ from the tokens: "cmd" in a token reads
    // "super" in the title, "slash" reads "/", and "shift+t" reads "T".
    const Row rows[] = {
        { ID::openSettings, u"Open Settings"_s, { u"global"_s }, u"ctrl+comma=ctrl+,; cmd+comma=super+,"_s, true, true, 100 },
        { ID::openCommandMenu, u"Open Command Menu"_s, { u"global"_s }, u"ctrl+shift+p=ctrl+shift+p; cmd+shift+p=super+shift+p; shift+slash=?"_s,
            false, true, 95 },
        { ID::toggleDebugUI, u"Show Debug UI"_s, { u"global"_s }, u""_s, true, true, 93 },
        { ID::toggleHintMode, u"Show Hints"_s,
            { u"global"_s, u"mainList"_s, u"inlineEditor"_s, u"configEditor"_s, u"settingsGeneral"_s,
                u"settingsPlugins"_s, u"settingsAbout"_s },
            u"f=f"_s, true, true, 90 },
        { ID::focusSearch, u"Focus Search"_s, { u"mainList"_s }, u"slash=/; ctrl+f=ctrl+f; cmd+f=super+f"_s, true, true,
            80 },
        { ID::newShortcut, u"Add Shortcut"_s, { u"mainList"_s }, u"cmd+n=super+n"_s, true, true, 75 },
        { ID::newRowShortcut, u"Add Trigger / Action Shortcut"_s, { u"mainList"_s }, u""_s, true, true, 70 },
        { ID::copySelection, u"Copy Entry"_s, { u"mainList"_s }, u"y y=yy; ctrl+c=ctrl+c; cmd+c=super+c"_s, true, true, 69 },
        { ID::pasteSelection, u"Paste Entry"_s, { u"mainList"_s }, u"p=p; ctrl+v=ctrl+v; cmd+v=super+v"_s, true, true, 68 },
        { ID::duplicateSelection, u"Duplicate Entry"_s, { u"mainList"_s }, u"ctrl+d=ctrl+d; cmd+d=super+d"_s, true, true, 67 },
        { ID::listSelectNext, u"Next Shortcut"_s, { u"mainList"_s }, u"down=down; j=j; ctrl+n=ctrl+n"_s, false, false,
            50 },
        { ID::listSelectPrevious, u"Previous Shortcut"_s, { u"mainList"_s }, u"up=up; k=k; ctrl+p=ctrl+p"_s, false,
            false, 50 },
        { ID::editSelection, u"Edit Selection"_s, { u"mainList"_s }, u"return=enter; e=e"_s, true, true, 65 },
        { ID::editName, u"Edit Name"_s, { u"inlineEditor"_s }, u"e n=e > n"_s, true, true, 65 },
        { ID::editTrigger, u"Edit Trigger"_s, { u"inlineEditor"_s }, u"shift+t=T"_s, true, true, 60 },
        { ID::editAction, u"Edit Action"_s, { u"inlineEditor"_s }, u"e a=e > a; shift+a=A"_s, true, true, 55 },
        { ID::backToActionTypes, u"Back to Action Types"_s, { u"inlineEditor"_s }, u"delete=delete"_s, false, false,
            54 },
        { ID::focusActionTypeSearch, u"Focus Action Type Search"_s, { u"inlineEditor"_s },
            u"slash=/; ctrl+f=ctrl+f; cmd+f=super+f"_s,
            true, true, 54 },
        { ID::toggleActionEnabled, u"Toggle Action Enabled"_s, { u"inlineEditor"_s }, u"t=t"_s, true, true, 53 },
        { ID::deleteSelection, u"Delete Selection"_s, { u"mainList"_s }, u"d d=d > d"_s, true, true, 52 },
        { ID::confirm, u"Confirm"_s, { u"global"_s }, u"return=enter; return=enter"_s, false, false, 30 },
        { ID::cancel, u"Cancel"_s, { u"global"_s }, u"escape=esc"_s, false, false, 30 },
        { ID::settingsNextTab, u"Next Settings Tab"_s, tabs, u"ctrl+tab=ctrl+tab; l=l"_s, true, true, 40 },
        { ID::settingsPreviousTab, u"Previous Settings Tab"_s, tabs, u"ctrl+shift+tab=ctrl+shift+tab; h=h"_s, true,
            true, 40 },
        { ID::commandMenuSelectNext, u"Next Command Menu Result"_s, { u"commandMenu"_s },
            u"down=down; j=j; ctrl+n=ctrl+n"_s, false, false, 10 },
        { ID::commandMenuSelectPrevious, u"Previous Command Menu Result"_s, { u"commandMenu"_s },
            u"up=up; k=k; ctrl+p=ctrl+p"_s, false, false, 10 },
    };
    // Held by reference, not copied, so the address check at the end compares the registry's own
    // list.
    const QList<AppActionDescriptor> &catalogue = AppActionRegistry::catalogue();
    // Guards the indexing below against a catalogue shorter than the table.
    ASSERT_EQ(catalogue.size(), qsizetype(std::size(rows)));
    for (size_t index = 0; index < std::size(rows); ++index) {
        const Row &row = rows[index];
        const AppActionDescriptor &entry = catalogue[qsizetype(index)];
        SCOPED_TRACE(rawValue(row.id).toStdString());
        EXPECT_EQ(entry.id, row.id);
        EXPECT_EQ(entry.title, row.title);
        // Scopes are compared as a set, so their order in a row has no meaning. Each name in the
        // table must be an exact raw scope value, because the lookup result is dereferenced
        // directly.
        QSet<AppKeyboardScope> scopes;
        for (const QString &scope : row.scopes)
            scopes.insert(*appKeyboardScopeFromRaw(scope));
        EXPECT_EQ(entry.scopes, scopes);
        QStringList bindings;
        for (const AppActionBinding &binding : entry.bindings)
            bindings.append(binding.tokens().join(u' ') + u'=' + binding.title());
        // Comparing the joined text makes the number and order of bindings count, along with their
        // tokens and titles.
        EXPECT_EQ(bindings.join(u"; "_s), row.bindings);
        EXPECT_EQ(entry.showsInCommandMenu, row.commandMenu);
        EXPECT_EQ(entry.showsInCommandsMenu, row.commandsMenu);
        EXPECT_EQ(entry.sortPriority, row.priority);
        // Aliases are not in the table; here they only have to be lowercase already.
        for (const QString &alias : entry.aliases)
            EXPECT_EQ(alias, alias.toLower());
    }
    // The same list on every read: built once.
    EXPECT_EQ(&AppActionRegistry::catalogue(), &catalogue);
}

// Confirm lists the same binding twice, with equal tokens and title. Collecting bindings in a set,
// or dropping repeats by id, would lose one and fail here.
TEST(AppActionCatalogueTest, ConfirmKeepsBothBindingsThatShareOneIdentity)
{
    const AppActionDescriptor confirm = *AppActionRegistry::descriptor(ID::confirm);
    // Both elements are read by index below, so a shorter list has to end the test.
    ASSERT_EQ(confirm.bindings.size(), 2);
    EXPECT_EQ(confirm.bindings[0], confirm.bindings[1]);
    EXPECT_EQ(confirm.bindings[1].id(), u"return"_s);
}

// The parts are joined by single spaces and lowercased. Bindings add their titles, not their
// tokens, so the text holds "/" and "super+f" where the tokens say "slash" and "cmd+f".
TEST(AppActionCatalogueTest, SearchTextJoinsIdTitleAliasesAndBindingTitles)
{
    EXPECT_EQ(AppActionRegistry::descriptor(ID::focusSearch)->searchText(),
        u"config.focussearch focus search search find szukaj / ctrl+f super+f"_s);
    // Without bindings the text ends with the last alias.
    EXPECT_TRUE(AppActionRegistry::descriptor(ID::toggleDebugUI)->searchText().endsWith(u" debug overlay"_s));
    // A second action without bindings: no separator may trail after the last alias.
    EXPECT_TRUE(AppActionRegistry::descriptor(ID::newRowShortcut)->searchText().endsWith(u" trigger action"_s));
    // Binding titles are lowercased with the rest: "T" is found as "t".
    EXPECT_EQ(AppActionRegistry::descriptor(ID::editTrigger)->searchText(),
        u"config.edittrigger edit trigger trigger record trigger t"_s);
}

// Changes one field at a time and expects inequality. A field added to the descriptor needs its
// own entry in the list of changes, or leaving it out of the comparison would go unnoticed.
TEST(AppActionCatalogueTest, DescriptorEqualityCoversEveryField)
{
    const AppActionDescriptor base = *AppActionRegistry::descriptor(ID::focusSearch);
    AppActionDescriptor reordered = base;
    // Focus Search has this one scope already, so the assignment builds a fresh set with the same
    // content, which must compare and hash as before.
    reordered.scopes = { AppKeyboardScope::mainList };
    EXPECT_EQ(reordered, base);
    EXPECT_EQ(qHash(reordered), qHash(base));

    // Each change must really alter the base: it needs two different aliases at the front, at
    // least one binding, both menu flags on, no global scope and a priority other than 81. Keep
    // that in mind when choosing another base action.
    const std::function<void(AppActionDescriptor &)> changes[] = {
        [](AppActionDescriptor &d) { d.title = u"Focus search"_s; },
        [](AppActionDescriptor &d) { std::swap(d.aliases[0], d.aliases[1]); },
        [](AppActionDescriptor &d) { d.scopes.insert(AppKeyboardScope::global); },
        [](AppActionDescriptor &d) { d.bindings.removeLast(); },
        [](AppActionDescriptor &d) { d.showsInCommandMenu = false; },
        [](AppActionDescriptor &d) { d.showsInCommandsMenu = false; },
        [](AppActionDescriptor &d) { d.sortPriority = 81; },
        [](AppActionDescriptor &d) { d.id = ID::focusActionTypeSearch; },
    };
    for (const auto &change : changes) {
        // Starts from a fresh copy each time, so a change that equality ignores cannot hide behind
        // an earlier one.
        AppActionDescriptor changed = base;
        change(changed);
        // Only equality is checked here, since unequal descriptors may still share a hash.
        EXPECT_NE(changed, base);
    }
}

} // namespace
} // namespace pellix::test
