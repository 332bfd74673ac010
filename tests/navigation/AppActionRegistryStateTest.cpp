// Registry state: the scope rules, registrations by owner and the actions available in a scope.

#include "RegistryFixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace pellix::test {
namespace {

using namespace Qt::StringLiterals;
using ID = AppActionID;
using Scope = AppKeyboardScope;

// These defaults are the starting point the other tests rely on when they use a new harness
// without setting a scope or closing a mode first. Both scopes start at mainList, and no mode,
// query, selection or registration is left over from building the harness.
TEST(AppActionRegistryStateTest, InitialState)
{
    RegistryHarness h;
    const AppActionRegistry &r = *h.registry;
    EXPECT_EQ(r.currentScope(), Scope::mainList);
    EXPECT_EQ(r.commandMenuScope(), Scope::mainList);
    EXPECT_FALSE(r.isCommandMenuPresented());
    EXPECT_FALSE(r.isDebugUIVisible());
    EXPECT_FALSE(r.isInlineEditorPresented());
    EXPECT_TRUE(r.commandMenuQuery().isEmpty());
    EXPECT_FALSE(r.commandMenuSelection());
    EXPECT_FALSE(r.isHintModePresented());
    EXPECT_TRUE(r.hintTargets().isEmpty());
    EXPECT_FALSE(r.isRowHintModeActive());
    EXPECT_TRUE(r.rowHintInput().isEmpty());
    EXPECT_FALSE(r.confirmationRequest());
    EXPECT_TRUE(r.registrations().isEmpty());
    // The comparison is exact, which works because 1.0 has an exact binary form. Tests that let a
    // half-typed sequence run out advance the harness clock past this value, so a longer timeout
    // would need changes there too.
    EXPECT_EQ(AppActionRegistry::kPendingUISequenceTimeout, 1.0);
}

// Each row builds its own harness, brings it into a starting state, makes exactly one call and
// compares scope, row hints and signals. Rows therefore can't influence each other, and a new case
// needs only a new row unless it starts from a new state or makes a new kind of call.
TEST(AppActionRegistryStateTest, ScopeChanges)
{
    enum class Setup { plain, rowHintsInMainList, rowHintsInInlineEditor, commandMenuOpen, settingsTab };
    enum class Call { setScope, presentEditor, dismissEditor };
    struct Row
    {
        const char *name;
        Setup setup;
        Call call;
        // Read for Call::setScope alone. The editor rows pass Scope::global as a filler that never
        // reaches the registry.
        Scope argument;
        Scope expectedScope;
        // Decides the expected input as well: true means the input must be "f", false means it
        // must be empty.
        bool expectedRowHints;
        // True demands exactly one currentScopeChanged carrying expectedScope; false demands none.
        bool emitsScope;
        // Checks merely whether stateChanged arrived at all, so the number of emissions is left
        // open. The last row needs this apart from emitsScope: dismissing the editor changes the
        // editor flag but not the scope, giving false and true.
        bool emitsAnything;
    };
    const Row rows[] = {
        { "global is refused", Setup::plain, Call::setScope, Scope::global, Scope::mainList, false, false, false },
        { "commandMenu is refused", Setup::plain, Call::setScope, Scope::commandMenu, Scope::mainList, false, false,
            false },
        { "the current scope again", Setup::plain, Call::setScope, Scope::mainList, Scope::mainList, false, false,
            false },
        { "row hints stay through the same scope", Setup::rowHintsInMainList, Call::setScope, Scope::mainList,
            Scope::mainList, true, false, false },
        { "nothing moves under the open menu", Setup::commandMenuOpen, Call::setScope, Scope::settingsGeneral,
            Scope::commandMenu, false, false, false },
        { "a settings tab", Setup::plain, Call::setScope, Scope::settingsPlugins, Scope::settingsPlugins, false, true,
            true },
        { "leaving mainList ends row hints", Setup::rowHintsInMainList, Call::setScope, Scope::inlineEditor,
            Scope::inlineEditor, false, true, true },
        { "back to mainList keeps row hints", Setup::rowHintsInInlineEditor, Call::setScope, Scope::mainList,
            Scope::mainList, true, true, true },
        { "an editor opens", Setup::plain, Call::presentEditor, Scope::global, Scope::inlineEditor, false, true, true },
        { "an editor opens over row hints", Setup::rowHintsInMainList, Call::presentEditor, Scope::global,
            Scope::inlineEditor, false, true, true },
        { "an editor closes", Setup::rowHintsInInlineEditor, Call::dismissEditor, Scope::global, Scope::mainList, true,
            true, true },
        { "an editor closes while a settings tab has the keys", Setup::settingsTab, Call::dismissEditor, Scope::global,
            Scope::settingsGeneral, false, false, true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        RegistryHarness h;
        AppActionRegistry &r = *h.registry;
        // Done for every row before the setup, because toggleHintMode is expected to start row
        // hints in mainList and inlineEditor, and that mode works on these configured rows.
        r.configureRowHints({ { u"a"_s, u"A"_s } }, false, nullptr);
        switch (row.setup) {
        case Setup::plain:
            break;
        case Setup::rowHintsInMainList:
            r.perform(ID::toggleHintMode);
            break;
        // The editor has to open before the toggle. Opening it over running row hints ends them,
        // as the row "an editor opens over row hints" shows, so the reverse order would give a
        // different starting state.
        case Setup::rowHintsInInlineEditor:
            r.setInlineEditorPresented(true);
            r.perform(ID::toggleHintMode);
            break;
        case Setup::commandMenuOpen:
            r.openCommandMenu();
            break;
        // Leaves the editor presented while the scope has moved on to settingsGeneral. Dismissing
        // the editor must then keep settingsGeneral instead of jumping back to mainList.
        case Setup::settingsTab:
            r.setInlineEditorPresented(true);
            r.setCurrentScope(Scope::settingsGeneral);
            break;
        }
        // Taken between setup and call, so that the check further down can tell "still the same
        // input" from "restarted with the same mode".
        const bool rowHintsBefore = r.isRowHintModeActive();
        const QString rowInputBefore = r.rowHintInput();
        // The spies are attached after the setup, which emits signals of its own. Attached
        // earlier, they would count those too and the exact count of one would fail.
        QSignalSpy scopeSpy(&r, &AppActionRegistry::currentScopeChanged);
        QSignalSpy anySpy(&r, &AppActionRegistry::stateChanged);
        switch (row.call) {
        case Call::setScope:
            r.setCurrentScope(row.argument);
            break;
        case Call::presentEditor:
            r.setInlineEditorPresented(true);
            EXPECT_TRUE(r.isInlineEditorPresented());
            break;
        case Call::dismissEditor:
            r.setInlineEditorPresented(false);
            EXPECT_FALSE(r.isInlineEditorPresented());
            break;
        }
        EXPECT_EQ(r.currentScope(), row.expectedScope);
        EXPECT_EQ(r.isRowHintModeActive(), row.expectedRowHints);
        EXPECT_EQ(r.rowHintInput(), row.expectedRowHints ? u"f"_s : QString());
        // When the mode did not change, neither may its input: a call that keeps row hints running
        // must not reset what was typed.
        if (row.expectedRowHints == rowHintsBefore) {
            EXPECT_EQ(r.rowHintInput(), rowInputBefore);
        }
        EXPECT_EQ(scopeSpy.count(), row.emitsScope ? 1 : 0);
        // Guarded because first() must not be called on an empty spy, which is the expected result
        // for half of the enum's quiet rows.
        if (row.emitsScope) {
            EXPECT_EQ(scopeSpy.first().first().value<Scope>(), row.expectedScope);
        }
        EXPECT_EQ(anySpy.count() > 0, row.emitsAnything);
    }
}

TEST(AppActionRegistryStateTest, AssignmentsNotifyEvenWhenTheValueStays)
{
    RegistryHarness h;
    QSignalSpy debugSpy(h.registry.get(), &AppActionRegistry::isDebugUIVisibleChanged);
    // The flag is already false, yet the setter must emit. This differs from the command menu's
    // query and selection, where assigning an equal value stays silent.
    h.registry->setDebugUIVisible(false);
    EXPECT_EQ(debugSpy.count(), 1);
    h.registry->perform(ID::toggleDebugUI);
    EXPECT_TRUE(h.registry->isDebugUIVisible());
    ASSERT_EQ(debugSpy.count(), 2);
    EXPECT_TRUE(debugSpy.last().first().toBool());
}

TEST(AppActionRegistryStateTest, OwnersReplaceAndUnregister)
{
    RegistryHarness h;
    AppActionRegistry &r = *h.registry;
    r.registerAction(ID::cancel, Scope::mainList, u"first"_s, nullptr, [&h] { h.log.append(u"first"_s); });
    // Same action and scope as the line before but another owner: the table holds one registration
    // for each action in a scope, so this one takes the place of the first.
    r.registerAction(ID::cancel, Scope::mainList, u"second"_s, nullptr, [&h] { h.log.append(u"second"_s); });
    r.registerAction(ID::editSelection, Scope::mainList, u"first"_s, nullptr, [&h] { h.log.append(u"edit"_s); });
    // Both callbacks are null, which registration accepts. The entry exists to create a table for
    // settingsGeneral that the removal below empties.
    r.registerAction(ID::settingsNextTab, Scope::settingsGeneral, u"first"_s, nullptr, nullptr);
    // Three calls went to mainList but two entries remain, cancel and editSelection, since the
    // second cancel replaced the first.
    EXPECT_EQ(r.registrations().value(Scope::mainList).size(), 2);

    r.unregister(u"first"_s);
    // A later registration wins whatever its owner; the first owner's removal leaves it in place.
    EXPECT_EQ(r.registrations().value(Scope::mainList).keys(), QList<ID> { ID::cancel });
    // The return value tells whether something ran: cancel reaches the handler of "second", while
    // editSelection lost its only handler and gives false.
    EXPECT_TRUE(r.perform(ID::cancel));
    EXPECT_FALSE(r.perform(ID::editSelection));
    EXPECT_EQ(h.takeLog(), QStringList { u"second"_s });
    // The scope keys stay, with empty tables.
    EXPECT_TRUE(r.registrations().contains(Scope::settingsGeneral));
    // value() also returns an empty table for a missing key, so this proves something only
    // together with the contains check above it.
    EXPECT_TRUE(r.registrations().value(Scope::settingsGeneral).isEmpty());

    // An owner without registrations is accepted and changes nothing.
    r.unregister(u"nobody"_s);
    EXPECT_EQ(r.registrations().value(Scope::mainList).size(), 1);
}

TEST(AppActionRegistryStateTest, AvailableDescriptors)
{
    RegistryHarness h;
    AppActionRegistry &r = *h.registry;
    h.registerListScreen();
    // The order is compared too. It is not alphabetical: four app actions come first, then the ten
    // registered list actions, then confirm and cancel.
    EXPECT_EQ(rawIDsOf(r.availableDescriptors(Scope::mainList)),
        (QStringList { u"app.openSettings"_s, u"app.openCommandMenu"_s, u"app.toggleDebugUI"_s, u"app.toggleHintMode"_s,
            u"config.focusSearch"_s, u"config.newShortcut"_s, u"config.newRowShortcut"_s, u"config.copySelection"_s,
            u"config.pasteSelection"_s, u"config.duplicateSelection"_s, u"config.listSelectNext"_s,
            u"config.listSelectPrevious"_s, u"config.editSelection"_s, u"config.deleteSelection"_s, u"app.confirm"_s,
            u"app.cancel"_s }));

    // A handler answering disabled hides its action, but never a built-in one.
    h.enabled[RegistryHarness::key(ID::pasteSelection, Scope::mainList)] = false;
    // Cancel has a registered handler here and is built in as well; the second fact decides, so it
    // stays listed.
    h.enabled[RegistryHarness::key(ID::cancel, Scope::mainList)] = false;
    const QStringList withoutPaste = rawIDsOf(r.availableDescriptors(Scope::mainList));
    EXPECT_FALSE(withoutPaste.contains(u"config.pasteSelection"_s));
    EXPECT_TRUE(withoutPaste.contains(u"app.cancel"_s));

    r.unregister(u"list"_s);
    EXPECT_TRUE(r.registrations().contains(Scope::mainList));
    EXPECT_TRUE(r.registrations().value(Scope::mainList).isEmpty());
    // The ten config actions are gone and the six built-in ones remain, 16 - 10 = 6, although
    // confirm and cancel lost their handlers with the rest.
    EXPECT_EQ(rawIDsOf(r.availableDescriptors(Scope::mainList)),
        (QStringList { u"app.openSettings"_s, u"app.openCommandMenu"_s, u"app.toggleDebugUI"_s, u"app.toggleHintMode"_s,
            u"app.confirm"_s, u"app.cancel"_s }));

    // The two selection moves are listed for this scope without any registration.
    EXPECT_EQ(rawIDsOf(r.availableDescriptors(Scope::commandMenu)),
        (QStringList { u"app.openSettings"_s, u"app.openCommandMenu"_s, u"app.toggleDebugUI"_s, u"app.toggleHintMode"_s,
            u"app.confirm"_s, u"app.cancel"_s, u"commandMenu.selectNext"_s, u"commandMenu.selectPrevious"_s }));

    // Only a registration under the asked scope counts, not one under `global`.
    h.handle(ID::focusSearch, Scope::global);
    EXPECT_FALSE(rawIDsOf(r.availableDescriptors(Scope::mainList)).contains(u"config.focusSearch"_s));
}

TEST(AppActionRegistryStateTest, IsEnabledIsAskedAtEveryQuery)
{
    RegistryHarness h;
    int asked = 0;
    bool answer = true;
    // The callbacks capture asked and answer by reference, so changing answer later alters what
    // the registry hears without registering again.
    h.registry->registerAction(
        ID::cancel, Scope::mainList, u"o"_s,
        [&] {
            ++asked;
            return answer;
        },
        nullptr);
    h.registry->registerAction(
        ID::newShortcut, Scope::mainList, u"o"_s,
        [&] {
            ++asked;
            return answer;
        },
        nullptr);
    // Six built-in actions plus newShortcut make 7; cancel is already one of the six and adds
    // nothing.
    EXPECT_EQ(h.registry->availableDescriptors(Scope::mainList).size(), 7);
    EXPECT_EQ(asked, 2);
    answer = false;
    // With both callbacks answering false, newShortcut drops out and cancel stays, giving 6. The
    // count still rises from 2 to 4: cancel's callback is asked even though its answer cannot hide
    // it, and no earlier answer is reused.
    EXPECT_EQ(h.registry->availableDescriptors(Scope::mainList).size(), 6);
    EXPECT_EQ(asked, 4);
}

} // namespace
} // namespace pellix::test
