// Confirmation requests: one pending question that takes the keyboard until it is answered.

#include "RegistryFixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace pellix::test {
namespace {

using namespace Qt::StringLiterals;
using ID = AppActionID;
using Scope = AppKeyboardScope;

// Runs the same request over each mode that can hold the keyboard. All of them must be gone before
// the request is announced, or observers would briefly see two modes at once.
TEST(ConfirmationTest, RaisingARequestEndsEveryOtherMode)
{
    // Left unscoped so that SCOPED_TRACE can print the value as a number.
    enum Mode { hintMode, commandMenuFromEditor, rowHints, pendingSequence };
    for (Mode mode : { hintMode, commandMenuFromEditor, rowHints, pendingSequence }) {
        SCOPED_TRACE(mode);
        RegistryHarness h;
        AppActionRegistry &r = *h.registry;
        h.registerListScreen();
        // Rows and a hint target are set up for all cases, so either hint mode can be started by
        // the case that needs it.
        r.configureRowHints({ { u"a"_s, {} }, { u"b"_s, {} } }, false, nullptr);
        r.registerHintAction(u"x"_s, nullptr);
        r.updateHintTargetGeometries({ { u"x"_s, {}, QRectF(0, 0, 4, 4), 0 } });
        switch (mode) {
        case hintMode:
            // Needed because toggleHintMode starts row hints in mainList; in a settings scope it
            // presents hint mode instead.
            r.setCurrentScope(Scope::settingsGeneral);
            r.perform(ID::toggleHintMode);
            ASSERT_TRUE(r.isHintModePresented());
            break;
        case commandMenuFromEditor:
            r.setInlineEditorPresented(true);
            r.openCommandMenu();
            r.setCommandMenuQuery(u"hint"_s);
            break;
        case rowHints:
            r.handleKeyToken(u"f"_s, false);
            ASSERT_EQ(r.rowHintInput(), u"f"_s);
            break;
        case pendingSequence:
            // The first half of "d d": the registry waits for the second key with a timer running,
            // and both have to go when the request arrives.
            r.handleKeyToken(u"d"_s, false);
            ASSERT_EQ(r.pendingUISequenceTokens(), QStringList { u"d"_s });
            break;
        }
        // With the menu open the current scope is commandMenu, but closing it for the request must
        // lead back to the editor it was opened over.
        const Scope scopeBefore = mode == commandMenuFromEditor ? Scope::inlineEditor : r.currentScope();

        // Observers see every other mode ended by the time the request is published.
        QString seenOnPublish;
        QObject::connect(&r, &AppActionRegistry::confirmationRequestChanged, [&] {
            // Reads as five fields: hint mode, hint input empty, menu, row hints, number of
            // pending tokens. "0 1 0 0 0" thus means everything is off and the hint input is
            // empty.
            seenOnPublish = u"%1 %2 %3 %4 %5"_s.arg(r.isHintModePresented())
                                .arg(r.hintInput().isEmpty())
                                .arg(r.isCommandMenuPresented())
                                .arg(r.isRowHintModeActive())
                                .arg(r.pendingUISequenceTokens().size());
        });
        r.requestConfirmation(h.confirmation(u"Delete A?"_s));
        EXPECT_EQ(seenOnPublish, u"0 1 0 0 0"_s);
        EXPECT_EQ(r.currentScope(), scopeBefore);
        EXPECT_TRUE(r.commandMenuQuery().isEmpty());
        EXPECT_FALSE(r.commandMenuSelection());
        EXPECT_TRUE(r.rowHintInput().isEmpty());
        EXPECT_FALSE(r.hasPendingUISequenceTimer());

        // The next "d" goes to the request, not to a half-typed "d d".
        EXPECT_TRUE(r.handleKeyToken(u"d"_s, false));
        // Goes beyond the sequence timeout of 1.0, so a timer left running by the first "d" would
        // fire here and could show up in the log.
        h.executor.advance(2.0);
        EXPECT_TRUE(h.log.isEmpty());
        EXPECT_TRUE(r.confirmationRequest().has_value());
    }
}

TEST(ConfirmationTest, KeysWhileARequestIsPending)
{
    RegistryHarness h;
    AppActionRegistry &r = *h.registry;
    h.registerListScreen();
    r.requestConfirmation(h.confirmation(u"Q"_s));
    // Attached after the request was raised, so a count of zero covers the swallowed keys alone.
    QSignalSpy spy(&r, &AppActionRegistry::stateChanged);
    for (const QString &token : { u"j"_s, u"d"_s, u"cmd+comma"_s, u"tab"_s, u"f"_s, u"cmd+shift+p"_s, u"space"_s }) {
        // True means the key was consumed. Each token is sent without and with a focused field, as
        // a pending request takes keys in both cases.
        EXPECT_TRUE(r.handleKeyToken(token, false)) << token.toStdString();
        EXPECT_TRUE(r.handleKeyToken(token, true)) << token.toStdString();
    }
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(h.log.isEmpty());
    EXPECT_EQ(h.settings.showCount, 0);

    // Escape with a focused field cancels; it does not merely move the focus.
    EXPECT_TRUE(r.handleKeyToken(u"escape"_s, true));
    // Without a request, escape in a focused field would give up the focus; the count of zero
    // shows the request came first.
    EXPECT_EQ(h.focus.resignCount, 0);
    EXPECT_EQ(h.takeLog(), QStringList { u"cancelled:Q"_s });

    // "enter" confirms like "return", also with a focused field in the editor.
    r.setInlineEditorPresented(true);
    r.requestConfirmation(h.confirmation(u"R"_s));
    EXPECT_TRUE(r.handleKeyToken(u"enter"_s, true));
    EXPECT_EQ(h.takeLog(), QStringList { u"confirmed:R"_s });
    EXPECT_FALSE(r.confirmationRequest());

    // Answering when nothing is pending falls through to the rest of the chains.
    EXPECT_TRUE(r.handleKeyToken(u"return"_s, false));
    // The key now reaches the confirm handler registered for inlineEditor, the scope in force
    // since the editor was presented.
    EXPECT_EQ(h.takeLog(), QStringList { u"app.confirm@inlineEditor"_s });
}

TEST(ConfirmationTest, TheRequestIsClearedBeforeItsActionRuns)
{
    RegistryHarness h;
    AppActionRegistry &r = *h.registry;
    ConfirmationRequest first = h.confirmation(u"first"_s);
    // Starts as true, so finding false afterwards proves both that the action ran and that the
    // request was already gone.
    bool pendingDuringAction = true;
    first.confirmAction = [&] {
        pendingDuringAction = r.confirmationRequest().has_value();
        // Raises a new request from inside the answer. If the registry cleared the pending request
        // after running the action, it would wipe this one.
        r.requestConfirmation(h.confirmation(u"follow-up"_s));
    };
    r.requestConfirmation(first);
    // The modal's button answers through the same action.
    EXPECT_TRUE(r.perform(ID::confirm));
    EXPECT_FALSE(pendingDuringAction);
    ASSERT_TRUE(r.confirmationRequest());
    EXPECT_EQ(r.confirmationRequest()->title, u"follow-up"_s);
    EXPECT_TRUE(r.perform(ID::cancel));
    EXPECT_EQ(h.takeLog(), QStringList { u"cancelled:follow-up"_s });

    // A request without a cancel action is still answered.
    ConfirmationRequest bare;
    // Neither action is set, so answering must cope with empty callbacks and still clear the
    // request.
    bare.title = u"bare"_s;
    r.requestConfirmation(bare);
    EXPECT_TRUE(r.handleKeyToken(u"escape"_s, false));
    EXPECT_FALSE(r.confirmationRequest());
}

TEST(ConfirmationTest, ASecondRequestReplacesTheFirst)
{
    RegistryHarness h;
    AppActionRegistry &r = *h.registry;
    const ConfirmationRequest first = h.confirmation(u"first"_s);
    const ConfirmationRequest second = h.confirmation(u"second"_s);
    // Requests are told apart by id, so two of them must not share one even when built by the same
    // helper.
    EXPECT_NE(first.id, second.id);
    r.requestConfirmation(first);
    r.requestConfirmation(second);
    EXPECT_EQ(r.confirmationRequest()->id, second.id);
    EXPECT_TRUE(r.handleKeyToken(u"return"_s, false));
    // The log has a single line: the replaced request is dropped without running its confirm or
    // its cancel action, so a caller can't count on getting an answer.
    EXPECT_EQ(h.takeLog(), QStringList { u"confirmed:second"_s });
    EXPECT_FALSE(r.confirmationRequest());
}

} // namespace
} // namespace pellix::test
