// Key routing: which mode takes a key, multi-key UI sequences and the built-in actions.

#include "RegistryFixture.h"

#include "fakes/RecordingLogSink.h"

#include <gtest/gtest.h>

namespace pellix::test {
namespace {

using namespace Qt::StringLiterals;
using ID = AppActionID;
using Scope = AppKeyboardScope;

/// What holds the keyboard now, for table rows.
QString modeOf(const AppActionRegistry &r)
{
    // The first match is returned, so a mode further down is hidden by one above it. Typed input
    // or the selected command is added to the name, which lets one string such as "rowHints:f"
    // check both the mode and its content.
    if (r.confirmationRequest())
        return u"confirmation"_s;
    if (r.isRowHintModeActive())
        return u"rowHints:"_s + r.rowHintInput();
    if (r.isHintModePresented())
        return u"hints:"_s + r.hintInput();
    if (r.isCommandMenuPresented())
        return u"menu:"_s + (r.commandMenuSelection() ? rawValue(*r.commandMenuSelection()) : u"none"_s);
    return rawValue(r.currentScope());
}

// textFocus, menuSearchFocused and editorFieldFocused build the same registry as plain,
// menuEmptyQuery and editor. They differ in the focus flag that enter() returns and the test hands
// on to handleKeyToken().
enum class State {
    confirmation,
    textFocus,
    rowHints,
    hintMode,
    menuEmptyQuery,
    menuWithQuery,
    menuSearchFocused,
    plain,
    editor,
    editorFieldFocused,
};

const char *nameOf(State state)
{
    switch (state) {
    case State::confirmation:
        return "confirmation pending";
    case State::textFocus:
        return "text field focused in the list";
    case State::rowHints:
        return "row hints";
    case State::hintMode:
        return "hint mode";
    case State::menuEmptyQuery:
        return "menu, empty query";
    case State::menuWithQuery:
        return "menu, query \"hint\"";
    case State::menuSearchFocused:
        return "menu, its search field focused";
    case State::plain:
        return "plain list";
    case State::editor:
        return "editor, no field focused";
    case State::editorFieldFocused:
        return "editor field focused";
    }
    // Reached only by a value outside the enumeration, as the switch has a case for each
    // enumerator and no default.
    return "";
}

/// Builds the registry in the state; returns whether a text input has the focus in it.
bool enter(RegistryHarness &h, State state)
{
    AppActionRegistry &r = *h.registry;
    // All states start from the same base: the list handlers, rows a and b with the sequences fj
    // and ff, and one hint target labelled j. A different result for the same key therefore comes
    // from the state.
    h.registerListScreen();
    r.configureRowHints(
        { { u"a"_s, u"A"_s }, { u"b"_s, u"B"_s } }, false, [&h](const QString &id) { h.log.append(u"row:"_s + id); });
    r.registerHintAction(u"x"_s, [&h] { h.log.append(u"hint:x"_s); });
    r.updateHintTargetGeometries({ { u"x"_s, u"X"_s, QRectF(0, 0, 10, 10), 20 } });
    switch (state) {
    case State::confirmation:
        r.requestConfirmation(h.confirmation(u"Q"_s));
        return false;
    case State::textFocus:
        // Focus is reported with each key by the caller, so there is nothing to change in the
        // registry here.
        return true;
    case State::rowHints:
        r.perform(ID::toggleHintMode);
        return false;
    case State::hintMode:
        // The scope has to change before the toggle. In the list, with its two rows configured,
        // the same action would start row hints.
        r.setCurrentScope(Scope::settingsGeneral);
        r.perform(ID::toggleHintMode);
        return false;
    case State::menuEmptyQuery:
        r.openCommandMenu();
        return false;
    case State::menuWithQuery:
        r.openCommandMenu();
        r.setCommandMenuQuery(u"hint"_s);
        return false;
    case State::menuSearchFocused:
        r.openCommandMenu();
        return true;
    case State::plain:
        return false;
    case State::editor:
        r.setInlineEditorPresented(true);
        return false;
    case State::editorFieldFocused:
        r.setInlineEditorPresented(true);
        return true;
    }
    return false;
}

// A row sends one key in one state and checks three things: whether the key was taken, what ran,
// and which mode is left. A handled value of false means the key stays available to the window or
// the text field.
TEST(KeyRoutingTest, HandleKeyTokenStateTable)
{
    struct Row
    {
        State state;
        QString token;
        bool handled;
        QString ran; // log entries joined with ","; "resign" when the field lost the focus
        QString modeAfter;
    };
    using S = State;
    const QString list = u"mainList"_s;
    const QString confirmation = u"confirmation"_s;
    // The command selected when the menu opens with an empty query. j and down move on to
    // app.toggleDebugUI, while k stays here because nothing is above it.
    const QString menuFirst = u"menu:app.openSettings"_s;
    // A pending confirmation swallows the keys tried here and reacts only to escape, return and
    // enter. Row hints and hint mode swallow them too, but a key that matches no label ends the
    // mode. The menu declines keys it has no use for, so cmd+comma opens no settings and leaves
    // the menu open. With the query "hint", j and k no longer move the selection, and return
    // closes the menu and performs toggleHintMode, which gives "rowHints:f".
    const Row rows[] = {
        { S::confirmation, u"escape"_s, true, u"cancelled:Q"_s, list },
        { S::confirmation, u"Escape"_s, true, u"cancelled:Q"_s, list },
        { S::confirmation, u"return"_s, true, u"confirmed:Q"_s, list },
        { S::confirmation, u"enter"_s, true, u"confirmed:Q"_s, list },
        { S::confirmation, u"j"_s, true, u""_s, confirmation },
        { S::confirmation, u"f"_s, true, u""_s, confirmation },
        { S::confirmation, u"cmd+comma"_s, true, u""_s, confirmation },
        { S::confirmation, u"cmd+shift+p"_s, true, u""_s, confirmation },
        { S::confirmation, u"q"_s, true, u""_s, confirmation },

        { S::textFocus, u"escape"_s, true, u"app.cancel@mainList"_s, list },
        { S::textFocus, u"return"_s, false, u""_s, list },
        { S::textFocus, u"enter"_s, false, u""_s, list },
        { S::textFocus, u"j"_s, false, u""_s, list },
        { S::textFocus, u"f"_s, false, u""_s, list },
        { S::textFocus, u"cmd+comma"_s, true, u"settings"_s, list },
        { S::textFocus, u"cmd+c"_s, false, u""_s, list },
        { S::textFocus, u"cmd+f"_s, true, u"config.focusSearch@mainList"_s, list },
        { S::textFocus, u"q"_s, false, u""_s, list },

        { S::rowHints, u"escape"_s, true, u""_s, list },
        { S::rowHints, u"return"_s, true, u""_s, list },
        { S::rowHints, u"j"_s, true, u"row:a"_s, list },
        { S::rowHints, u"f"_s, true, u"row:b"_s, list },
        { S::rowHints, u"cmd+comma"_s, true, u""_s, list },
        { S::rowHints, u"q"_s, true, u""_s, list },

        { S::hintMode, u"escape"_s, true, u""_s, u"settingsGeneral"_s },
        { S::hintMode, u"return"_s, true, u""_s, u"settingsGeneral"_s },
        { S::hintMode, u"j"_s, true, u"hint:x"_s, u"settingsGeneral"_s },
        { S::hintMode, u"f"_s, true, u""_s, u"settingsGeneral"_s },
        { S::hintMode, u"cmd+comma"_s, true, u""_s, u"settingsGeneral"_s },
        { S::hintMode, u"q"_s, true, u""_s, u"settingsGeneral"_s },

        { S::menuEmptyQuery, u"escape"_s, true, u""_s, list },
        { S::menuEmptyQuery, u"return"_s, true, u"settings"_s, list },
        { S::menuEmptyQuery, u"enter"_s, true, u"settings"_s, list },
        { S::menuEmptyQuery, u"j"_s, true, u""_s, u"menu:app.toggleDebugUI"_s },
        { S::menuEmptyQuery, u"down"_s, true, u""_s, u"menu:app.toggleDebugUI"_s },
        { S::menuEmptyQuery, u"ctrl+n"_s, true, u""_s, u"menu:app.toggleDebugUI"_s },
        { S::menuEmptyQuery, u"k"_s, true, u""_s, menuFirst },
        { S::menuEmptyQuery, u"f"_s, false, u""_s, menuFirst },
        { S::menuEmptyQuery, u"cmd+comma"_s, false, u""_s, menuFirst },
        { S::menuEmptyQuery, u"cmd+shift+p"_s, false, u""_s, menuFirst },
        { S::menuEmptyQuery, u"q"_s, false, u""_s, menuFirst },

        { S::menuWithQuery, u"escape"_s, true, u""_s, list },
        { S::menuWithQuery, u"return"_s, true, u""_s, u"rowHints:f"_s },
        { S::menuWithQuery, u"j"_s, false, u""_s, u"menu:app.toggleHintMode"_s },
        { S::menuWithQuery, u"k"_s, false, u""_s, u"menu:app.toggleHintMode"_s },
        { S::menuWithQuery, u"down"_s, true, u""_s, u"menu:app.toggleHintMode"_s },
        { S::menuWithQuery, u"f"_s, false, u""_s, u"menu:app.toggleHintMode"_s },

        { S::menuSearchFocused, u"escape"_s, true, u""_s, list },
        { S::menuSearchFocused, u"return"_s, true, u"settings"_s, list },
        { S::menuSearchFocused, u"j"_s, true, u""_s, u"menu:app.toggleDebugUI"_s },
        { S::menuSearchFocused, u"ctrl+n"_s, true, u""_s, u"menu:app.toggleDebugUI"_s },
        { S::menuSearchFocused, u"f"_s, false, u""_s, menuFirst },
        { S::menuSearchFocused, u"cmd+comma"_s, false, u""_s, menuFirst },

        { S::plain, u"escape"_s, true, u"app.cancel@mainList"_s, list },
        { S::plain, u"return"_s, true, u"config.editSelection@mainList"_s, list },
        { S::plain, u"enter"_s, true, u"config.editSelection@mainList"_s, list },
        { S::plain, u"j"_s, true, u"config.listSelectNext@mainList"_s, list },
        { S::plain, u"f"_s, true, u""_s, u"rowHints:f"_s },
        { S::plain, u"cmd+comma"_s, true, u"settings"_s, list },
        { S::plain, u"cmd+shift+p"_s, true, u""_s, menuFirst },
        { S::plain, u"shift+slash"_s, true, u""_s, menuFirst },
        { S::plain, u"cmd+c"_s, true, u"config.copySelection@mainList"_s, list },
        { S::plain, u"p"_s, true, u"config.pasteSelection@mainList"_s, list },
        { S::plain, u"q"_s, false, u""_s, list },

        { S::editorFieldFocused, u"escape"_s, true, u"resign"_s, u"inlineEditor"_s },
        { S::editorFieldFocused, u"return"_s, true, u"app.confirm@inlineEditor"_s, u"inlineEditor"_s },
        { S::editorFieldFocused, u"enter"_s, true, u"app.confirm@inlineEditor"_s, u"inlineEditor"_s },
        { S::editor, u"shift+t"_s, true, u"config.editTrigger@inlineEditor"_s, u"inlineEditor"_s },
        { S::editor, u"shift+a"_s, true, u"config.editAction@inlineEditor"_s, u"inlineEditor"_s },
        // Capitals typed into a name field are letters of the name.
        { S::editorFieldFocused, u"shift+t"_s, false, u""_s, u"inlineEditor"_s },
        { S::editorFieldFocused, u"shift+a"_s, false, u""_s, u"inlineEditor"_s },
        { S::editorFieldFocused, u"j"_s, false, u""_s, u"inlineEditor"_s },
        { S::editorFieldFocused, u"f"_s, false, u""_s, u"inlineEditor"_s },
        { S::editorFieldFocused, u"t"_s, false, u""_s, u"inlineEditor"_s },
        { S::editorFieldFocused, u"cmd+c"_s, false, u""_s, u"inlineEditor"_s },
        { S::editorFieldFocused, u"cmd+comma"_s, true, u"settings"_s, u"inlineEditor"_s },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(nameOf(row.state)) + " / " + row.token.toStdString());
        RegistryHarness h;
        const bool focused = enter(h, row.state);
        EXPECT_EQ(h.registry->handleKeyToken(row.token, focused), row.handled);
        QStringList ran = h.takeLog();
        // Giving up the focus is counted by the harness and not logged, so it is added by hand to
        // keep all effects in one column.
        if (h.focus.resignCount > 0)
            ran.append(u"resign"_s);
        EXPECT_EQ(ran.join(u','), row.ran);
        EXPECT_EQ(modeOf(*h.registry), row.modeAfter);
    }
}

TEST(KeyRoutingTest, EscapeInAnEditorFieldFirstDropsTheFocusThenCancels)
{
    RegistryHarness h;
    h.registerListScreen();
    h.registry->setInlineEditorPresented(true);
    // While a field has the focus, escape is spent on dropping it and app.cancel does not run, so
    // the first press does not cancel the editor.
    EXPECT_TRUE(h.registry->handleKeyToken(u"escape"_s, true));
    EXPECT_EQ(h.focus.resignCount, 1);
    EXPECT_TRUE(h.log.isEmpty());
    // With the focus gone, the same key reaches the cancel handler of the editor scope.
    EXPECT_TRUE(h.registry->handleKeyToken(u"escape"_s, false));
    EXPECT_EQ(h.takeLog(), QStringList { u"app.cancel@inlineEditor"_s });

    // Without a focus port the key is still taken.
    h.registry->setKeyboardFocusResigner(nullptr);
    // The key must not fall through to cancel when nothing can drop the focus, which is why the
    // log has to stay empty as well.
    EXPECT_TRUE(h.registry->handleKeyToken(u"escape"_s, true));
    EXPECT_TRUE(h.log.isEmpty());
}

// Window managers keep many Super chords for themselves (Super+D shows the desktop on openbox), so
// each in-app Super shortcut answers Ctrl with the same key too, unless Ctrl with that key already
// means something else there: ctrl+n and ctrl+p move the selection of the list.
TEST(KeyRoutingTest, SuperShortcutsAnswerCtrlWithTheSameKeyToo)
{
    enum Context { list, editor, settingsTab };
    struct Row
    {
        Context context;
        QString token;
        QString outcome; // what ran, or "menu" when the command menu opened
    };
    // Most keys give the same outcome with cmd and with ctrl. n is an exception: cmd+n runs
    // config.newShortcut and ctrl+n moves the selection. The substitution goes one way, from Super
    // to Ctrl, so cmd+p does nothing although ctrl+p is bound.
    const Row rows[] = {
        { list, u"cmd+comma"_s, u"settings"_s },
        { list, u"ctrl+comma"_s, u"settings"_s },
        { editor, u"ctrl+comma"_s, u"settings"_s },
        { settingsTab, u"cmd+comma"_s, u"settings"_s },
        { settingsTab, u"ctrl+comma"_s, u"settings"_s },
        { list, u"cmd+shift+p"_s, u"menu"_s },
        { list, u"ctrl+shift+p"_s, u"menu"_s },
        { settingsTab, u"ctrl+shift+p"_s, u"menu"_s },
        { list, u"cmd+f"_s, u"config.focusSearch@mainList"_s },
        { list, u"ctrl+f"_s, u"config.focusSearch@mainList"_s },
        { list, u"cmd+c"_s, u"config.copySelection@mainList"_s },
        { list, u"ctrl+c"_s, u"config.copySelection@mainList"_s },
        { list, u"cmd+v"_s, u"config.pasteSelection@mainList"_s },
        { list, u"ctrl+v"_s, u"config.pasteSelection@mainList"_s },
        { list, u"cmd+d"_s, u"config.duplicateSelection@mainList"_s },
        { list, u"ctrl+d"_s, u"config.duplicateSelection@mainList"_s },
        { editor, u"cmd+f"_s, u"config.focusActionTypeSearch@inlineEditor"_s },
        { editor, u"ctrl+f"_s, u"config.focusActionTypeSearch@inlineEditor"_s },
        // Ctrl+N and Ctrl+P keep moving the selection; Add Shortcut stays on Super+N.
        { list, u"cmd+n"_s, u"config.newShortcut@mainList"_s },
        { list, u"ctrl+n"_s, u"config.listSelectNext@mainList"_s },
        { list, u"ctrl+p"_s, u"config.listSelectPrevious@mainList"_s },
        { list, u"cmd+p"_s, u""_s },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.token.toStdString() + " in context " + std::to_string(row.context));
        RegistryHarness h;
        h.registerListScreen();
        // A new registry starts in the main list, so the list context needs no setup.
        if (row.context == editor)
            h.registry->setInlineEditorPresented(true);
        if (row.context == settingsTab)
            h.registry->setCurrentScope(Scope::settingsGeneral);
        // An empty outcome stands for a key that is not taken, so the expected result is derived
        // from it and needs no column of its own.
        EXPECT_EQ(h.registry->handleKeyToken(row.token, false), !row.outcome.isEmpty());
        // Opening the menu writes no log entry, so it has to be read from the registry.
        const QString outcome = h.registry->isCommandMenuPresented() ? u"menu"_s : h.takeLog().join(u',');
        EXPECT_EQ(outcome, row.outcome);
    }
}

// Asks which tokens may act as shortcuts while a text field has the focus. The answers agree with
// HandleKeyTokenStateTable, where cmd+f runs in a focused field and cmd+c is left to it.
TEST(KeyRoutingTest, AllowsTokenDuringTextInput)
{
    enum Context { list, editor, menu, menuWithQuery };
    struct Row
    {
        Context context;
        QString token;
        bool allowed;
    };
    // Chords with cmd, ctrl or alt are allowed, except c, v and d with cmd or ctrl alone;
    // cmd+shift+c is a different token and passes. Shift by itself makes no chord, since shift+t
    // is just a typed capital. Return is allowed in the editor and the menu but not in the list.
    // In the menu j and k are allowed until a query is typed, while down stays allowed afterwards.
    const Row rows[] = {
        { list, u"escape"_s, true },
        { menu, u"escape"_s, true },
        { list, u"cmd+c"_s, false },
        { list, u"cmd+v"_s, false },
        { list, u"cmd+d"_s, false },
        { menu, u"cmd+d"_s, false },
        { editor, u"cmd+c"_s, false },
        { list, u"ctrl+c"_s, false },
        { list, u"ctrl+v"_s, false },
        { list, u"ctrl+d"_s, false },
        { editor, u"ctrl+c"_s, false },
        { list, u"cmd+f"_s, true },
        { list, u"ctrl+f"_s, true },
        { list, u"cmd+shift+c"_s, true },
        { list, u"ctrl+n"_s, true },
        { list, u"alt+x"_s, true },
        { list, u"ctrl+shift+tab"_s, true },
        { editor, u"shift+t"_s, false },
        { editor, u"shift+a"_s, false },
        { editor, u"return"_s, true },
        { editor, u"enter"_s, true },
        { editor, u"t"_s, false },
        { editor, u"e"_s, false },
        { list, u"shift+t"_s, false },
        { list, u"return"_s, false },
        { list, u"up"_s, false },
        { menu, u"return"_s, true },
        { menu, u"enter"_s, true },
        { menu, u"up"_s, true },
        { menu, u"down"_s, true },
        { menu, u"j"_s, true },
        { menu, u"k"_s, true },
        { menuWithQuery, u"j"_s, false },
        { menuWithQuery, u"down"_s, true },
        { list, u"j"_s, false },
        { list, u"1"_s, false },
        { list, u"shift+x"_s, false },
        { list, u"tab"_s, false },
        { list, u"space"_s, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.token.toStdString() + " in context " + std::to_string(row.context));
        RegistryHarness h;
        if (row.context == editor)
            h.registry->setInlineEditorPresented(true);
        // menuWithQuery needs the open menu too. The query is set after opening, and a single x is
        // enough to turn j from a movement key into text.
        if (row.context == menu || row.context == menuWithQuery)
            h.registry->openCommandMenu();
        if (row.context == menuWithQuery)
            h.registry->setCommandMenuQuery(u"x"_s);
        // No handler is registered in this test, so the answer depends on the token and the mode
        // and not on whether an action could run.
        EXPECT_EQ(h.registry->allowsTokenDuringTextInput(row.token), row.allowed);
    }
}

TEST(KeyRoutingTest, Sequences)
{
    // A script: key tokens, "+<seconds>" to advance virtual time, "!off <raw id>" to disable the
    // list's handler, "!editor" / "!list" to open / close the inline editor. `handled` holds one
    // T or F per key.
    struct Row
    {
        const char *name;
        QStringList script;
        QString handled;
        QStringList ran;
    };
    // The timeout is one second. A second d after 0.99 s completes d d; at 1.0 s the first d has
    // expired and the second starts a new sequence. In d x x the first x breaks the sequence and
    // is swallowed with it, and the second finds nothing pending and is declined. In the editor e
    // waits, because e n and e a both begin with it. When its time runs out it is matched alone in
    // the scope current then, so back in the list it runs config.editSelection.
    const Row rows[] = {
        { "d d deletes", { u"d"_s, u"d"_s }, u"TT"_s, { u"config.deleteSelection@mainList"_s } },
        { "d d just inside the timeout", { u"d"_s, u"+0.99"_s, u"d"_s }, u"TT"_s,
            { u"config.deleteSelection@mainList"_s } },
        { "d then the timeout runs nothing", { u"d"_s, u"+1.0"_s, u"d"_s }, u"TT"_s, {} },
        { "d then x: both swallowed", { u"d"_s, u"x"_s, u"x"_s }, u"TTF"_s, {} },
        { "handler disabled between the keys", { u"d"_s, u"!off config.deleteSelection"_s, u"d"_s }, u"TT"_s, {} },
        { "f between the keys leaves the sequence pending", { u"d"_s, u"f"_s, u"d"_s }, u"TTT"_s,
            { u"config.deleteSelection@mainList"_s } },
        { "y y copies", { u"y"_s, u"y"_s }, u"TT"_s, { u"config.copySelection@mainList"_s } },
        { "p pastes at once", { u"p"_s }, u"T"_s, { u"config.pasteSelection@mainList"_s } },
        { "e edits at once in the list", { u"e"_s }, u"T"_s, { u"config.editSelection@mainList"_s } },
        { "q reaches the window", { u"q"_s }, u"F"_s, {} },
        { "return in the list edits", { u"RETURN"_s }, u"T"_s, { u"config.editSelection@mainList"_s } },
        { "disabled single key reaches the window", { u"!off config.pasteSelection"_s, u"p"_s }, u"F"_s, {} },
        { "e n in the editor", { u"!editor"_s, u"e"_s, u"n"_s }, u"TT"_s, { u"config.editName@inlineEditor"_s } },
        { "e a in the editor", { u"!editor"_s, u"e"_s, u"a"_s }, u"TT"_s, { u"config.editAction@inlineEditor"_s } },
        { "e then the timeout in the editor", { u"!editor"_s, u"e"_s, u"+1.0"_s }, u"T"_s, {} },
        { "a timeout matches in the scope current then", { u"!editor"_s, u"e"_s, u"!list"_s, u"+1.0"_s }, u"T"_s,
            { u"config.editSelection@mainList"_s } },
        { "a timeout whose action is gone runs nothing",
            { u"!editor"_s, u"e"_s, u"!list"_s, u"!off config.editSelection"_s, u"+1.0"_s, u"e"_s }, u"TF"_s, {} },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        RegistryHarness h;
        h.registerListScreen();
        QString handled;
        for (const QString &step : row.script) {
            if (step.startsWith(u'+')) {
                h.executor.advance(step.mid(1).toDouble());
            } else if (step.startsWith(u"!off "_s)) {
                // mid(5) cuts off the five characters of "!off ". The suffix limits the switch to
                // the main list, so the same action stays enabled in the editor.
                h.enabled[step.mid(5) + u"@mainList"_s] = false;
            } else if (step == u"!editor") {
                h.registry->setInlineEditorPresented(true);
            } else if (step == u"!list") {
                h.registry->setInlineEditorPresented(false);
            } else {
                handled.append(h.registry->handleKeyToken(step, false) ? u'T' : u'F');
            }
        }
        EXPECT_EQ(handled, row.handled);
        // The log is emptied before the last advance, so an action started by that final timeout
        // would appear as a new entry and fail the empty-log check below.
        EXPECT_EQ(h.takeLog(), row.ran);
        // Whatever happened, nothing stays pending for longer than the timeout.
        h.executor.advance(1.0);
        // Tokens and timer are checked separately, because a timer left behind without tokens
        // could still fire into a later sequence.
        EXPECT_TRUE(h.registry->pendingUISequenceTokens().isEmpty());
        EXPECT_FALSE(h.registry->hasPendingUISequenceTimer());
        EXPECT_TRUE(h.log.isEmpty()) << h.log.join(u',').toStdString();
    }
}

TEST(KeyRoutingTest, UIBindingMatches)
{
    RegistryHarness h;
    h.registerListScreen();
    auto describe = [](const QList<UIBindingMatch> &matches) {
        QStringList out;
        for (const UIBindingMatch &match : matches)
            out.append(rawValue(match.descriptor.id) + u'=' + match.binding.id());
        return out;
    };
    // The token is trimmed, put in lower case and enter is read as return. Matches are listed per
    // binding and not per action, so app.confirm appears twice for its two bindings that both come
    // out as return.
    EXPECT_EQ(describe(h.registry->uiBindingMatches({ u" Enter"_s }, Scope::mainList)),
        (QStringList { u"config.editSelection=return"_s, u"app.confirm=return"_s, u"app.confirm=return"_s }));
    // Matching is by prefix: a single e finds both two-key bindings of the editor.
    EXPECT_EQ(describe(h.registry->uiBindingMatches({ u"e"_s }, Scope::inlineEditor)),
        (QStringList { u"config.editName=e > n"_s, u"config.editAction=e > a"_s }));
    // An empty token list is a prefix of every binding, so this counts all bindings available in
    // the menu scope. Adding or removing one there changes the 15.
    EXPECT_EQ(h.registry->uiBindingMatches({}, Scope::commandMenu).size(), 15);

    EXPECT_TRUE(AppActionRegistry::bindingMatchesToken(ID::confirm, u" ENTER "_s));
    // Here the whole binding has to match. d is only the first half of d d, although
    // uiBindingMatches would count it as a prefix.
    EXPECT_FALSE(AppActionRegistry::bindingMatchesToken(ID::deleteSelection, u"d"_s));
    EXPECT_FALSE(AppActionRegistry::bindingMatchesToken(ID::toggleDebugUI, u""_s));
}

TEST(KeyRoutingTest, BuiltInActions)
{
    RegistryHarness h;
    AppActionRegistry &r = *h.registry;
    // Nothing open and nothing registered.
    EXPECT_FALSE(r.perform(ID::cancel));
    // The list handlers are not registered in this test. confirm and editSelection have no
    // built-in work to fall back on, so they answer false, while openSettings below succeeds
    // without a handler.
    EXPECT_FALSE(r.perform(ID::confirm));
    EXPECT_FALSE(r.perform(ID::commandMenuSelectNext));
    EXPECT_FALSE(r.perform(ID::editSelection));
    EXPECT_TRUE(r.perform(ID::openSettings));
    EXPECT_EQ(h.settings.showCount, 1);

    // Outside the menu the selection actions fall back to a handler of the given scope.
    h.handle(ID::commandMenuSelectNext, Scope::settingsAbout);
    // Without a scope argument the handler is looked up in the current scope, here the main list.
    // Other scopes are not searched, so the one registered for settingsAbout is not found.
    EXPECT_FALSE(r.perform(ID::commandMenuSelectNext));
    EXPECT_TRUE(r.perform(ID::commandMenuSelectNext, Scope::settingsAbout));
    // The first entry comes from the openSettings call above, since the log has not been taken in
    // between.
    EXPECT_EQ(h.takeLog(), (QStringList { u"settings"_s, u"commandMenu.selectNext@settingsAbout"_s }));

    // The scope argument plays no part in built-in work.
    EXPECT_TRUE(r.perform(ID::toggleDebugUI, Scope::settingsAbout));
    EXPECT_TRUE(r.isDebugUIVisible());

    // No settings window installed: the action still counts as handled and says why nothing showed.
    RecordingLogSink sink;
    r.setSettingsWindowPresenter(nullptr);
    EXPECT_TRUE(r.perform(ID::openSettings));
    // The count is still the one from the first openSettings call, so the presenter that was
    // removed has not been used again.
    EXPECT_EQ(h.settings.showCount, 1);
    EXPECT_FALSE(sink.entries().empty());
}

TEST(KeyRoutingTest, HandlersMayChangeTheRegistryWhileTheyRun)
{
    RegistryHarness h;
    AppActionRegistry &r = *h.registry;
    // The handler removes its own registration and then goes on to use its captured h. The
    // registry therefore has to keep the callable alive until it returns, or the append would read
    // from a destroyed closure.
    r.registerAction(ID::pasteSelection, Scope::mainList, u"list"_s, nullptr, [&] {
        r.unregister(u"list"_s);
        h.log.append(u"paste"_s);
    });
    EXPECT_TRUE(r.handleKeyToken(u"p"_s, false));
    // The registration is gone, so the same key is now declined and the log ends with a single
    // paste.
    EXPECT_FALSE(r.handleKeyToken(u"p"_s, false));
    EXPECT_EQ(h.takeLog(), QStringList { u"paste"_s });
}

TEST(KeyRoutingTest, ToggleHintModeAsyncRunsOnTheNextTurn)
{
    RegistryHarness h;
    h.registry->registerHintAction(u"a"_s, nullptr);
    // The settings scope makes the toggle lead to hint mode, and one action without a geometry is
    // enough for it to open.
    h.registry->setCurrentScope(Scope::settingsGeneral);
    h.registry->toggleHintModeAsync();
    // The call only queues the toggle; the state changes when the executor next runs.
    EXPECT_FALSE(h.registry->isHintModePresented());
    h.executor.drain();
    EXPECT_TRUE(h.registry->isHintModePresented());

    // A registry gone before its turn does nothing; so does a pending sequence timer.
    h.registerListScreen();
    h.registry->setCurrentScope(Scope::mainList);
    h.registry->handleKeyToken(u"d"_s, false);
    h.registry->toggleHintModeAsync();
    // The second toggle is still queued when the registry is destroyed. The queued work has to
    // notice this before it touches the registry, because the advance below runs with no registry
    // left.
    h.registry.reset();
    h.executor.advance(2.0);
    EXPECT_TRUE(h.log.isEmpty());
}

} // namespace
} // namespace pellix::test
