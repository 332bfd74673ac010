// The command menu model: entries, order, query, selection, opening, closing and running.

#include "RegistryFixture.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTranslator>

#include <gtest/gtest.h>

namespace pellix::test {
namespace {

using namespace Qt::StringLiterals;
using ID = AppActionID;
using Scope = AppKeyboardScope;

/// The list's handlers that can appear in the menu, plus some that never do.
void registerListForMenu(RegistryHarness &h)
{
    // Of these twelve, the two list moves, confirm and cancel must not show up in the menu. The
    // other eight follow the three built-in entries in kListMenu, giving its 11 titles.
    for (ID id : { ID::focusSearch, ID::newShortcut, ID::newRowShortcut, ID::copySelection, ID::pasteSelection,
             ID::duplicateSelection, ID::editSelection, ID::deleteSelection, ID::listSelectNext, ID::listSelectPrevious,
             ID::confirm, ID::cancel })
        h.handle(id, Scope::mainList);
}

// The expected menu for mainList with every handler enabled and the debug UI hidden, in display
// order. With the debug UI visible the second title would read "Hide Debug UI". The action that
// opens the menu is absent from its own menu.
const QStringList kListMenu { u"Open Settings"_s, u"Show Debug UI"_s, u"Show Hints"_s, u"Focus Search"_s,
    u"Add Shortcut"_s, u"Add Trigger / Action Shortcut"_s, u"Copy Entry"_s, u"Paste Entry"_s, u"Duplicate Entry"_s,
    u"Edit Selection"_s, u"Delete Selection"_s };

// Each block has its own harness, since registrations and the scope under the menu decide which
// entries appear.
TEST(CommandMenuTest, EntriesOfEachContext)
{
    {
        RegistryHarness h;
        registerListForMenu(h);
        h.registry->openCommandMenu();
        EXPECT_EQ(titlesOf(h.registry->commandMenuEntries()), kListMenu);
        // Disabled right now: left out.
        h.enabled[RegistryHarness::key(ID::copySelection, Scope::mainList)] = false;
        // A copy is edited because kListMenu is shared by several tests.
        QStringList withoutCopy = kListMenu;
        withoutCopy.removeAll(u"Copy Entry"_s);
        // Read again without reopening the menu: entries are worked out at each call, so a handler
        // turning disabled takes effect at once.
        EXPECT_EQ(titlesOf(h.registry->commandMenuEntries()), withoutCopy);
    }
    {
        // Opened from an inline editor: the list's actions, never the editor's own.
        RegistryHarness h;
        h.registerListScreen();
        // The editor must be presented before the menu opens, so that the menu lies over
        // inlineEditor and the scope it returns to differs from the scope whose actions it lists.
        h.registry->setInlineEditorPresented(true);
        h.registry->openCommandMenu();
        EXPECT_EQ(h.registry->commandMenuScope(), Scope::mainList);
        EXPECT_EQ(titlesOf(h.registry->commandMenuEntries()), kListMenu);
        h.registry->closeCommandMenu();
        // Two scopes are kept apart here: the keyboard goes back to inlineEditor, while
        // commandMenuScope still answers mainList for an editor even with the menu closed.
        EXPECT_EQ(h.registry->currentScope(), Scope::inlineEditor);
        EXPECT_EQ(h.registry->commandMenuScope(), Scope::mainList);
    }
    {
        RegistryHarness h;
        h.registry->setCurrentScope(Scope::settingsPlugins);
        h.registry->openCommandMenu();
        EXPECT_EQ(titlesOf(h.registry->commandMenuEntries()),
            (QStringList { u"Open Settings"_s, u"Show Debug UI"_s, u"Show Hints"_s }));
        // Registered while the menu is open; the next read picks the two tab actions up.
        h.registerSettingsTabs();
        EXPECT_EQ(titlesOf(h.registry->commandMenuEntries()),
            (QStringList { u"Open Settings"_s, u"Show Debug UI"_s, u"Show Hints"_s, u"Next Settings Tab"_s,
                u"Previous Settings Tab"_s }));
    }
    {
        // A registration under `global` does not count.
        RegistryHarness h;
        h.handle(ID::focusSearch, Scope::global);
        h.registry->openCommandMenu();
        EXPECT_EQ(titlesOf(h.registry->commandMenuEntries()),
            (QStringList { u"Open Settings"_s, u"Show Debug UI"_s, u"Show Hints"_s }));
    }
}

// Nothing is registered in this harness, yet the list is complete: unlike the command menu, this
// list depends on neither handlers nor scope. It also includes "Open Command Menu", which the menu
// itself leaves out.
TEST(CommandMenuTest, MenuBarList)
{
    RegistryHarness h;
    const QStringList expected { u"Open Settings"_s, u"Open Command Menu"_s, u"Show Debug UI"_s, u"Show Hints"_s,
        u"Focus Search"_s, u"Add Shortcut"_s, u"Add Trigger / Action Shortcut"_s, u"Copy Entry"_s, u"Paste Entry"_s,
        u"Duplicate Entry"_s, u"Edit Name"_s, u"Edit Selection"_s, u"Edit Trigger"_s, u"Edit Action"_s,
        u"Focus Action Type Search"_s, u"Toggle Action Enabled"_s, u"Delete Selection"_s, u"Next Settings Tab"_s,
        u"Previous Settings Tab"_s };
    EXPECT_EQ(titlesOf(h.registry->commandsMenuDescriptors()), expected);

    h.registry->perform(ID::toggleDebugUI);
    QStringList hidden = expected;
    // Index 2 is "Show Debug UI" in the list above. The title changes with the state but the entry
    // keeps its place, so inserting a title before it means adjusting this index.
    hidden[2] = u"Hide Debug UI"_s;
    EXPECT_EQ(titlesOf(h.registry->commandsMenuDescriptors()), hidden);
    // The catalogue keeps its own title.
    EXPECT_EQ(AppActionRegistry::descriptor(ID::toggleDebugUI)->title, u"Show Debug UI"_s);
    // The title for the current state comes in the returned descriptor; the catalogue entry passed
    // in is left as it was.
    EXPECT_EQ(
        h.registry->displayDescriptor(*AppActionRegistry::descriptor(ID::toggleDebugUI)).title, u"Hide Debug UI"_s);
}

/// Translates every text of the registry's context into "<text> (de)".
class SuffixTranslator final : public QTranslator
{
public:
    // The disambiguation text and the plural number are ignored, so plural forms get the same
    // suffix as any other text.
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        // A null string tells Qt that this translator has no entry, so texts of other contexts
        // pass through unchanged.
        if (qstrcmp(context, "AppActionRegistry") != 0)
            return {};
        return QString::fromUtf8(sourceText) + u" (de)"_s;
    }
    // QTranslator counts as empty when no file has been loaded, and installTranslator reports
    // failure for an empty translator. Without this override the assertion on installing would
    // fail.
    bool isEmpty() const override { return false; }
};

// Two kinds of titles behave differently once a translator arrives: those stored in the catalogue
// keep the text they were built with, while the debug UI title is looked up again for display.
TEST(CommandMenuTest, CatalogueTitlesAreLookedUpOnceDisplayTitlesAtEveryCall)
{
    RegistryHarness h;
    // Must come before the translator is installed. Reading the catalogue here makes sure that its
    // titles were looked up untranslated, which the comparisons below depend on.
    const QString catalogueTitle = AppActionRegistry::catalogue().first().title;
    SuffixTranslator translator;
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    EXPECT_EQ(AppActionRegistry::catalogue().first().title, catalogueTitle);
    EXPECT_EQ(AppActionRegistry::descriptor(ID::openSettings)->title, u"Open Settings"_s);
    // One list mixes both kinds: the debug UI title carries the suffix, "Open Settings" from the
    // catalogue does not.
    const QStringList titles = titlesOf(h.registry->commandsMenuDescriptors());
    EXPECT_TRUE(titles.contains(u"Show Debug UI (de)"_s));
    EXPECT_TRUE(titles.contains(u"Open Settings"_s));
    h.registry->setDebugUIVisible(true);
    EXPECT_EQ(h.registry->displayDescriptor(*AppActionRegistry::descriptor(ID::toggleDebugUI)).title,
        u"Hide Debug UI (de)"_s);
    // The application object outlives this test and the translator is a local, so it is taken out
    // before it is destroyed.
    QCoreApplication::removeTranslator(&translator);
}

TEST(CommandMenuTest, TitlesCompareByCodePointsOfTheComposedForm)
{
    // Sets just the two fields the sort is expected to use; everything else keeps its default.
    auto entry = [](const QString &title, int priority) {
        AppActionDescriptor descriptor;
        descriptor.title = title;
        descriptor.sortPriority = priority;
        return descriptor;
    };
    // The decomposed "é" starts with "e" (U+0065), which would place it before "f" (U+0066) if
    // compared as stored; composed it is U+00E9 and comes after. U+1F600 is stored as a surrogate
    // pair starting with D83D, which is below FF01, so comparing UTF-16 units would put it ahead
    // of U+FF01.
    QList<AppActionDescriptor> descriptors { entry(u"b"_s, 1), entry(u"ab"_s, 1), entry(u"a"_s, 1), entry(u"B"_s, 1),
        entry(u"low"_s, 0), entry(u"e\u0301"_s, 1), entry(u"f"_s, 1), entry(QString::fromUcs4(U"\U0001F600"), 1),
        entry(u"\uFF01"_s, 1), entry(u"a"_s, 2) };
    // Marks the first of two otherwise equal entries, "a" with priority 1; its twin is appended at
    // the end. The alias is what makes a swap of the two visible after sorting.
    descriptors[2].aliases = { u"first a"_s };
    descriptors.append(entry(u"a"_s, 1));
    AppActionRegistry::sortInDisplayOrder(descriptors);
    // Upper case before lower case, a prefix before its extension, equal titles in input order,
    // "é" (composed U+00E9) after "f", U+FF01 before U+1F600 although UTF-16 units order them the
    // other way round.
    EXPECT_EQ(titlesOf(descriptors),
        (QStringList { u"a"_s, u"B"_s, u"a"_s, u"a"_s, u"ab"_s, u"b"_s, u"f"_s, u"e\u0301"_s, u"\uFF01"_s,
            QString::fromUcs4(U"\U0001F600"), u"low"_s }));
    // The marked entry is still ahead of its twin at index 3, so the sort is stable.
    EXPECT_EQ(descriptors[2].aliases, QStringList { u"first a"_s });
    // Priority comes before the title, with higher values first: the "a" of priority 2 leads, and
    // "low" with priority 0 ends the list behind every title of priority 1.
    EXPECT_EQ(descriptors[0].sortPriority, 2);
}

TEST(CommandMenuTest, Queries)
{
    struct Row
    {
        const char *name;
        // The scope the menu is opened over, which decides whose handlers are listed.
        Scope context;
        bool debugVisible;
        QString query;
        QStringList expected;
    };
    // A query is trimmed, compared without regard to case and matched anywhere in a title, raw
    // identifier, binding title or alias. For example "  settings " finds "Next Settings Tab" in
    // the middle of the title, and "config.copy" finds "Copy Entry" through its identifier. The
    // shown title counts, not the catalogue's, so "hide" matches only while the debug UI is
    // visible.
    const Row rows[] = {
        { "only spaces count as empty", Scope::mainList, false, u"   "_s, kListMenu },
        { "capitals", Scope::settingsGeneral, false, u"SETTINGS"_s,
            { u"Open Settings"_s, u"Next Settings Tab"_s, u"Previous Settings Tab"_s } },
        { "trimmed", Scope::settingsGeneral, false, u"  settings "_s,
            { u"Open Settings"_s, u"Next Settings Tab"_s, u"Previous Settings Tab"_s } },
        { "raw identifier", Scope::mainList, false, u"config.copy"_s, { u"Copy Entry"_s } },
        { "binding title", Scope::mainList, false, u"super+"_s,
            { u"Open Settings"_s, u"Focus Search"_s, u"Add Shortcut"_s, u"Copy Entry"_s, u"Paste Entry"_s,
                u"Duplicate Entry"_s } },
        { "polish alias", Scope::mainList, false, u"duplikuj"_s, { u"Duplicate Entry"_s } },
        { "hide finds the shown title", Scope::mainList, true, u"hide"_s, { u"Hide Debug UI"_s } },
        { "hide finds nothing while hidden", Scope::mainList, false, u"hide debug ui"_s, {} },
        { "the alias still finds it", Scope::mainList, true, u"show debug"_s, { u"Hide Debug UI"_s } },
        { "nothing", Scope::mainList, false, u"zzz"_s, {} },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        RegistryHarness h;
        // Both groups are registered for every row, so the results also show that handlers of
        // another scope stay out: kListMenu has no settings tab entries.
        registerListForMenu(h);
        h.registerSettingsTabs();
        h.registry->setDebugUIVisible(row.debugVisible);
        // Has to precede opening, because the registry ignores scope changes while the menu is
        // open.
        h.registry->setCurrentScope(row.context);
        h.registry->openCommandMenu();
        h.registry->setCommandMenuQuery(row.query);
        EXPECT_EQ(titlesOf(h.registry->commandMenuEntries()), row.expected);
        // Passing the query explicitly must give the same entries as storing it first.
        EXPECT_EQ(titlesOf(h.registry->commandMenuEntries(row.query)), row.expected);
        // Trimming affects matching alone; the stored text keeps its spaces and capitals, so a
        // text field bound to it doesn't change under the user.
        EXPECT_EQ(h.registry->commandMenuQuery(), row.query);
        // An empty result leaves no selection; otherwise the first match is selected, also when
        // the entry selected on opening was filtered out.
        EXPECT_EQ(h.registry->commandMenuSelection(),
            row.expected.isEmpty() ? std::nullopt : std::optional(h.registry->commandMenuEntries().first().id));
    }
}

TEST(CommandMenuTest, SelectionFollowsTheQuery)
{
    RegistryHarness h;
    AppActionRegistry &r = *h.registry;
    registerListForMenu(h);
    r.openCommandMenu();
    EXPECT_EQ(r.commandMenuSelection(), ID::openSettings);
    // Three steps from index 0: Show Debug UI, Show Hints, then Focus Search at index 3.
    r.moveCommandMenuSelection(+1);
    r.moveCommandMenuSelection(+1);
    r.moveCommandMenuSelection(+1);
    ASSERT_EQ(r.commandMenuSelection(), ID::focusSearch);

    // Still listed at a new index: kept.
    r.setCommandMenuQuery(u"search"_s);
    EXPECT_EQ(titlesOf(r.commandMenuEntries()), QStringList { u"Focus Search"_s });
    EXPECT_EQ(r.commandMenuSelection(), ID::focusSearch);
    // Dropped out: the new first entry.
    r.setCommandMenuQuery(u"settings"_s);
    EXPECT_EQ(r.commandMenuSelection(), ID::openSettings);
    // No match, then more typing, then back.
    r.setCommandMenuQuery(u"settingsx"_s);
    EXPECT_FALSE(r.commandMenuSelection());
    r.setCommandMenuQuery(u"settingsxy"_s);
    EXPECT_FALSE(r.commandMenuSelection());
    // Moving within an empty list is harmless and selects nothing.
    r.moveCommandMenuSelection(+1);
    EXPECT_FALSE(r.commandMenuSelection());
    // Once there are matches again the selection starts at the first entry, since nothing was
    // remembered from before the empty result.
    r.setCommandMenuQuery(u"set"_s);
    EXPECT_EQ(r.commandMenuSelection(), ID::openSettings);

    // An equal text changes nothing and tells nobody.
    QSignalSpy querySpy(&r, &AppActionRegistry::commandMenuQueryChanged);
    QSignalSpy anySpy(&r, &AppActionRegistry::stateChanged);
    r.setCommandMenuQuery(u"set"_s);
    r.setCommandMenuSelection(ID::openSettings);
    EXPECT_EQ(querySpy.count(), 0);
    EXPECT_EQ(anySpy.count(), 0);
    // Differs only in case and finds the same entries, but the stored text is different, so it
    // counts as a change and is announced.
    r.setCommandMenuQuery(u"Set"_s);
    EXPECT_EQ(querySpy.count(), 1);
    EXPECT_EQ(r.commandMenuQuery(), u"Set"_s);

    // A registration removed while the menu is open moves the selection.
    r.setCommandMenuQuery(QString());
    // Paste is chosen because its handler belongs to the owner "list" and disappears with it,
    // while the built-in entries remain to take over the selection.
    r.setCommandMenuSelection(ID::pasteSelection);
    h.registry->unregister(u"list"_s);
    EXPECT_EQ(r.commandMenuSelection(), ID::openSettings);
}

TEST(CommandMenuTest, MovesClampAtTheEnds)
{
    RegistryHarness h;
    AppActionRegistry &r = *h.registry;
    r.openCommandMenu(); // Open Settings, Show Debug UI, Show Hints
    r.setCommandMenuSelection(std::nullopt);
    // From no selection even a step backwards lands on the first entry, not on the last.
    r.moveCommandMenuSelection(-1);
    EXPECT_EQ(r.commandMenuSelection(), ID::openSettings);
    r.moveCommandMenuSelection(-1);
    EXPECT_EQ(r.commandMenuSelection(), ID::openSettings);
    r.moveCommandMenuSelection(+1);
    r.moveCommandMenuSelection(+1);
    EXPECT_EQ(r.commandMenuSelection(), ID::toggleHintMode);
    // Already at index 2, the last of three entries: the move stops there and doesn't wrap round.
    r.moveCommandMenuSelection(+1);
    EXPECT_EQ(r.commandMenuSelection(), ID::toggleHintMode);
    // A selection that is not listed counts as none.
    r.setCommandMenuSelection(ID::editName);
    // Because the unlisted editName counts as no selection, a step forward gives the first entry
    // rather than the second.
    r.moveCommandMenuSelection(+1);
    EXPECT_EQ(r.commandMenuSelection(), ID::openSettings);
}

TEST(CommandMenuTest, OpeningAndClosing)
{
    RegistryHarness h;
    AppActionRegistry &r = *h.registry;
    r.configureRowHints({ { u"a"_s, {} } }, false, nullptr);
    // Typing "f" in mainList starts row hints, so the opening below has another mode to end.
    r.handleKeyToken(u"f"_s, false);
    ASSERT_TRUE(r.isRowHintModeActive());

    EXPECT_TRUE(r.perform(ID::openCommandMenu));
    EXPECT_TRUE(r.isCommandMenuPresented());
    EXPECT_FALSE(r.isRowHintModeActive());
    EXPECT_EQ(r.currentScope(), Scope::commandMenu);
    // The scope to go back to is kept only while the menu is open; closing must clear it, as
    // checked at the end.
    EXPECT_EQ(r.previousScopeBeforeCommandMenu(), Scope::mainList);
    EXPECT_EQ(r.commandMenuSelection(), ID::openSettings);

    r.setCommandMenuQuery(u"hint"_s);
    // The same action toggles: performed with the menu open it closes it and still returns true.
    // Query, selection and remembered scope are all reset, so the next opening starts fresh.
    EXPECT_TRUE(r.perform(ID::openCommandMenu));
    EXPECT_FALSE(r.isCommandMenuPresented());
    EXPECT_TRUE(r.commandMenuQuery().isEmpty());
    EXPECT_FALSE(r.commandMenuSelection());
    EXPECT_EQ(r.currentScope(), Scope::mainList);
    EXPECT_FALSE(r.previousScopeBeforeCommandMenu());
}

TEST(CommandMenuTest, ExecutingTheSelection)
{
    RegistryHarness h;
    AppActionRegistry &r = *h.registry;
    registerListForMenu(h);

    // Nothing selected: false, and the menu stays open.
    r.openCommandMenu();
    r.setCommandMenuQuery(u"zzz"_s);
    EXPECT_FALSE(r.executeCommandMenuSelection());
    EXPECT_TRUE(r.isCommandMenuPresented());
    // Confirm takes the same path as a direct execution while the menu is open, so its result is
    // false as well and the menu stays.
    EXPECT_FALSE(r.perform(ID::confirm));
    EXPECT_TRUE(r.isCommandMenuPresented());

    // A clicked row runs in the menu's context, after the menu closed.
    r.setCommandMenuQuery(QString());
    // Starts as a scope that setCurrentScope refuses, so the comparison with mainList can succeed
    // only if the handler really ran.
    Scope scopeDuringAction = Scope::global;
    // Replaces the harness's paste handler to record the scope at the moment it runs. Seeing
    // mainList instead of commandMenu proves that the menu closed first, which an action that
    // opens an editor or changes the scope depends on.
    r.registerAction(ID::pasteSelection, Scope::mainList, u"list"_s, nullptr, [&] {
        scopeDuringAction = r.currentScope();
        h.log.append(u"paste"_s);
    });
    r.setCommandMenuSelection(ID::pasteSelection);
    EXPECT_TRUE(r.executeCommandMenuSelection());
    EXPECT_EQ(h.takeLog(), QStringList { u"paste"_s });
    EXPECT_EQ(scopeDuringAction, Scope::mainList);
    EXPECT_FALSE(r.isCommandMenuPresented());

    // A selected action that turned disabled: the menu closes and nothing runs.
    r.openCommandMenu();
    r.setCommandMenuSelection(ID::copySelection);
    // Disabled after it was selected. Unlike the case without any selection, false comes back here
    // with the menu closed, so the result alone doesn't tell whether the menu is still open.
    h.enabled[RegistryHarness::key(ID::copySelection, Scope::mainList)] = false;
    EXPECT_FALSE(r.executeCommandMenuSelection());
    EXPECT_FALSE(r.isCommandMenuPresented());
    EXPECT_TRUE(h.log.isEmpty());

    // A built-in entry runs its own work.
    r.openCommandMenu();
    r.setCommandMenuSelection(ID::openSettings);
    // The harness also registered a confirm handler for mainList. The log holds just "settings",
    // so confirm ran the selected entry and not that handler.
    EXPECT_TRUE(r.perform(ID::confirm));
    EXPECT_EQ(h.takeLog(), QStringList { u"settings"_s });
}

} // namespace
} // namespace pellix::test
