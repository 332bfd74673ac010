// The engine's lifecycle, published lines, overlay rows, labels and thread hops.

#include "HotkeyManagerFixture.h"

#include "config/ConfigManager.h"
#include "config/LocalConfigStorageProvider.h"
#include "core/QtMainExecutor.h"
#include "core/ThreadSerialExecutor.h"
#include "fakes/FakeConfigStorageProvider.h"
#include "fakes/FakeLocalKeyMonitoring.h"
#include "fakes/RecordingLogSink.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace pellix::test {
namespace {

using namespace Qt::StringLiterals;

// Checks the status line as each of its parts changes: the local and global flags, the
// accessibility state, and the suspension reasons in braces. Its wording is compared whole, so a
// change to a bracket, a space or the order of the parts fails here.
TEST(HotkeyManagerStatusTest, StatusLineAndDebugLines)
{
    FakeLocalKeyMonitoring local; // outlives the engine that registered with it
    EngineHarness harness;
    harness.create(false);
    HotkeyManager &engine = *harness.engine;

    EXPECT_EQ(engine.statusDescription(), u"(local:off, global:off) [AX:denied] {active}"_s);
    engine.installLocalMonitor(local);
    EXPECT_EQ(engine.statusDescription(), u"(local:on, global:off) [AX:denied] {active}"_s);
    // With no sequence open, the debug tokens are the status line alone.
    EXPECT_EQ(engine.debugTokens(), QStringList { u"(local:on, global:off) [AX:denied] {active}"_s });

    // The two reasons are added in the opposite order to the one expected, so the line must list
    // them alphabetically and not as they came. Both are removed again below, because one left
    // behind would show up in the checks that follow.
    engine.addSuspensionReason(u"SearchFocus"_s);
    engine.addSuspensionReason(u"AppOverlayHost-mainList"_s);
    EXPECT_EQ(engine.statusDescription(),
        u"(local:on, global:off) [AX:denied] {SUSPENDED:AppOverlayHost-mainList,SearchFocus}"_s);
    engine.removeSuspensionReason(u"SearchFocus"_s);
    engine.removeSuspensionReason(u"AppOverlayHost-mainList"_s);
    // An empty reason still suspends the engine, but has no text to list, so the braces hold the
    // bare word without a colon. It has to be removed with the same empty string, after which the
    // engine counts as active again.
    engine.addSuspensionReason(QString());
    EXPECT_EQ(engine.statusDescription(), u"(local:on, global:off) [AX:denied] {SUSPENDED}"_s);
    engine.removeSuspensionReason(QString());
    EXPECT_FALSE(engine.isSuspended());

    // The trust flag is flipped before monitoring starts, so one line can show both changes:
    // global goes on and AX turns to granted, while the local monitor installed earlier stays on.
    harness.axTrusted = true;
    engine.startMonitoring();
    EXPECT_EQ(engine.statusDescription(), u"(local:on, global:on) [AX:granted] {active}"_s);

    // An open sequence adds one more debug token after the status line, with its steps joined by
    // arrows: ctrl+j then s gives "ctrl+j → s".
    engine.handleKeyToken(u"ctrl+j"_s);
    engine.handleKeyToken(u"s"_s);
    harness.executor.advance(0.1);
    EXPECT_EQ(engine.debugTokens(),
        (QStringList { u"(local:on, global:on) [AX:granted] {active}"_s, u"Sequence: ctrl+j → s"_s }));
}

// While the debug overlay is visible, a key is recorded before suspension turns it away. The
// record is what a user looks at to find out why a hotkey does nothing, so it must not depend on
// the engine being active.
TEST(HotkeyManagerStatusTest, DebugOverlayRecordsKeysEvenWhileSuspended)
{
    EngineHarness harness;
    harness.create();
    HotkeyManager &engine = *harness.engine;
    harness.debugUI.visible = true;

    engine.addSuspensionReason(u"SearchFocus"_s);
    // Eleven keys, k0 to k10, go in, one more than the record holds. The oldest, k0, falls out,
    // which leaves ten entries starting at k1. Each call answers false because a suspended engine
    // leaves the key to others.
    for (int i = 0; i < 11; ++i)
        EXPECT_FALSE(engine.handleKeyToken(u"k%1"_s.arg(i)));
    EXPECT_EQ(engine.lastPressedKey(), u"k10"_s);
    EXPECT_EQ(engine.allPressedKeys().size(), 10);
    EXPECT_EQ(engine.allPressedKeys().first(), u"k1"_s);
    // The debug tokens show less than the record holds: the status line, the last key, then the
    // three latest keys in the order pressed, here k8, k9 and k10 out of ten.
    EXPECT_EQ(engine.debugTokens(),
        (QStringList { u"(local:off, global:on) [AX:denied] {SUSPENDED:SearchFocus}"_s, u"Pressed: k10"_s, u"k8"_s,
            u"k9"_s, u"k10"_s }));

    // Without the debug overlay nothing is recorded.
    harness.debugUI.visible = false;
    // Hiding the overlay stops the recording but does not clear it, so the last entry is still k10
    // and not x.
    engine.handleKeyToken(u"x"_s);
    EXPECT_EQ(engine.allPressedKeys().last(), u"k10"_s);
}

// Walks through a start that fails, a start that succeeds, a repeated start and a stop. Each start
// prints its line whatever the outcome, so the log expected below has three lines for three calls.
TEST(HotkeyManagerMonitoringTest, StartPrintsLineAndKeepsOneMonitor)
{
    EngineHarness harness;
    harness.create(false);
    HotkeyManager &engine = *harness.engine;

    // A monitor that refuses to start must leave the global flag off. The failure is not final
    // either: the next call to startMonitoring tries again and succeeds once the factory's result
    // is changed.
    harness.monitors.startResult = false;
    engine.startMonitoring();
    EXPECT_FALSE(engine.isGlobalOn());
    EXPECT_FALSE(harness.monitor()->isRunning);

    harness.monitors.startResult = true;
    harness.axTrusted = true;
    // The second call comes while a monitor is already running. It prints its line again, but must
    // not leave two monitors at work, or each key would reach the engine twice.
    engine.startMonitoring();
    engine.startMonitoring();
    EXPECT_TRUE(engine.isGlobalOn());
    EXPECT_EQ(harness.log.lines(),
        (QStringList { u"HotkeyManager: Global monitoring started: false, AX: false"_s,
            u"HotkeyManager: Global monitoring started: true, AX: true"_s,
            u"HotkeyManager: Global monitoring started: true, AX: true"_s }));
    // Counts over all the monitors the factory has made, the one that failed to start among them,
    // so a forgotten monitor that still runs is found even when the latest one looks right.
    const auto running = std::count_if(harness.monitors.records.begin(), harness.monitors.records.end(),
        [](const auto &record) { return record->isRunning; });
    EXPECT_EQ(running, 1);

    // The running monitor's handler drives the engine.
    EXPECT_TRUE(harness.monitors.sendToken(u"ctrl+j"_s));
    EXPECT_EQ(engine.currentSequence(), QStringList { u"ctrl+j"_s });

    // Stopping also drops the sequence opened by the ctrl+j just sent. Kept, it would make the
    // first key after a later start count as the second step of something typed long before.
    engine.stopMonitoring();
    EXPECT_FALSE(engine.isGlobalOn());
    EXPECT_FALSE(harness.monitor()->isRunning);
    EXPECT_TRUE(engine.currentSequence().isEmpty());
}

// The intercepted tokens tell the key tap which keys the engine may want. They are the first steps
// of the items, each once, followed by whatever the present state also accepts; the test compares
// the full list after each kind of change.
TEST(HotkeyManagerMonitoringTest, InterceptedTokensFollowIndexAndState)
{
    EngineHarness harness;
    harness.create();
    HotkeyManager &engine = *harness.engine;
    const QStringList firstSteps { u"ctrl+j"_s, u"g"_s, u"h"_s, u"cmd"_s, u"ctrl+e"_s, u"ctrl+b"_s, u"ctrl+u"_s,
        u"ctrl+k"_s };
    EXPECT_EQ(harness.monitor()->interceptedTokens, firstSteps);

    // Opening the h group adds its next step, x, behind the first steps. The reset that follows
    // must take x out again, since an idle engine has no use for it.
    engine.handleKeyToken(u"h"_s);
    EXPECT_EQ(harness.monitor()->interceptedTokens, firstSteps + QStringList { u"x"_s });
    engine.reset(true);
    EXPECT_EQ(harness.monitor()->interceptedTokens, firstSteps);
    // A one-key passthrough group allows every indexed continuation.
    engine.handleKeyToken(u"g"_s);
    EXPECT_EQ(harness.monitor()->interceptedTokens, firstSteps + QStringList { u"x"_s });

    // The setting is changed on an engine that already exists, so it has to be read when the wrong
    // key arrives. With it on, x after ctrl+j, which matches no row, freezes the overlay instead
    // of closing it, and escape is the one extra token needed to dismiss it.
    harness.defaults.setValue(u"keepHintsOpenAfterInvalidInput"_s, true);
    engine.reset(true);
    engine.handleKeyToken(u"ctrl+j"_s);
    engine.handleKeyToken(u"x"_s);
    ASSERT_TRUE(engine.interactionState().is(InteractionState::Kind::FrozenOverlay));
    EXPECT_EQ(harness.monitor()->interceptedTokens, firstSteps + QStringList { u"escape"_s });

    // The tap hears the tokens once a key has been handled, not the states it passed through: a
    // one-chord action ends where it began and costs the tap no regrab before its answer.
    engine.reset(true);
    // Forgets the updates made by the steps above, so the list holds just what ctrl+e causes. Here
    // the number of updates matters, not only the final tokens, which would look right even after
    // a needless change and change back.
    harness.monitor()->interceptedTokenCalls.clear();
    engine.handleKeyToken(u"ctrl+e"_s);
    harness.executor.drain();
    EXPECT_TRUE(harness.monitor()->interceptedTokenCalls.isEmpty())
        << harness.monitor()->interceptedTokenCalls.size() << " updates";
    // The contrast to ctrl+e: this key opens a sequence and leaves the engine in another state, so
    // the tap must be told, and exactly once for the one key.
    engine.handleKeyToken(u"ctrl+j"_s);
    EXPECT_EQ(harness.monitor()->interceptedTokenCalls.size(), 1);

    // New items must reach the running monitor without a restart. The step " Alt+N " arrives as
    // "alt+n", trimmed and lowercased, and disabling the first item takes none of the first steps
    // away.
    QList<ConfigItem> items = engine.rootItems();
    items.first().isEnabled = false;
    items.append(actionItem(u"New"_s, { u" Alt+N "_s }));
    engine.reset(true);
    engine.setRootItems(items);
    EXPECT_EQ(harness.monitor()->interceptedTokens, firstSteps + QStringList { u"alt+n"_s });
}

// Follows the local key path through its answers. Drop means the engine consumed the event, Pass
// leaves it to the application; the two must match what the sequence does, or keys would be lost
// or typed into a window by accident.
TEST(HotkeyManagerMonitoringTest, LocalPathSwallowsWhileSequenceOpenAndDefersToGlobal)
{
    FakeLocalKeyMonitoring local; // outlives the engine that registered with it
    EngineHarness harness;
    harness.create(false);
    HotkeyManager &engine = *harness.engine;
    engine.installLocalMonitor(local);
    // The repeated call shows that installing twice does no harm: a single press of ctrl+j below
    // must still give a sequence of one step.
    engine.installLocalMonitor(local);

    const ModifierFlags ctrl = KeyTokenCodec::kCtrlMask;
    // With no sequence open, a modifier on its own is passed on, as it matches nothing yet and
    // other parts of the application need to see it.
    EXPECT_EQ(local.flagsChanged(59, ctrl), KeyEventDecision::Pass);
    EXPECT_EQ(local.keyDown(38, ctrl), KeyEventDecision::Drop); // ctrl+j
    EXPECT_EQ(engine.currentSequence(), QStringList { u"ctrl+j"_s });
    // A modifier change yields no token but is swallowed while the sequence is open.
    EXPECT_EQ(local.flagsChanged(59, 0), KeyEventDecision::Drop);
    EXPECT_EQ(local.keyDown(53), KeyEventDecision::Drop); // escape closes it
    EXPECT_EQ(local.keyDown(7), KeyEventDecision::Pass); // x starts nothing

    // Suspension is checked before matching. Both events pass, and the sequence is still empty
    // after the reason is removed, so a key seen while suspended is not remembered and acted on
    // later.
    engine.addSuspensionReason(u"SearchFocus"_s);
    EXPECT_EQ(local.flagsChanged(59, ctrl), KeyEventDecision::Pass);
    EXPECT_EQ(local.keyDown(38, ctrl), KeyEventDecision::Pass);
    engine.removeSuspensionReason(u"SearchFocus"_s);
    EXPECT_TRUE(engine.currentSequence().isEmpty());

    // With the global tap running, the key is matched once, by the global path.
    engine.startMonitoring();
    EXPECT_EQ(local.keyDown(38, ctrl), KeyEventDecision::Pass);
    EXPECT_TRUE(engine.currentSequence().isEmpty());

    // Stopping switches off the local monitor as well as the global one. The same ctrl+j that was
    // dropped at the start of the test now passes and opens nothing.
    engine.stopMonitoring();
    EXPECT_FALSE(engine.isLocalOn());
    EXPECT_EQ(local.keyDown(38, ctrl), KeyEventDecision::Pass);
    EXPECT_TRUE(engine.currentSequence().isEmpty());
}

// The store publishes through the main executor, so neither subscribing nor saving changes the
// engine within the call. Each step checks the old items first, drains the executor, and then
// checks the new ones.
TEST(HotkeyManagerLifecycleTest, FollowsTheStoresItemsOnALaterTurn)
{
    EngineHarness harness;
    ConfigManagerDependencies dependencies;
    dependencies.storageProvider = std::make_unique<FakeConfigStorageProvider>();
    // The store shares the harness's executor with the engine, so one drain carries a change the
    // whole way from the store to the engine's items.
    dependencies.mainExecutor = &harness.executor;
    ConfigManager store(std::move(dependencies)); // writes and publishes the default configuration
    harness.executor.drain();
    harness.create();
    HotkeyManager &engine = *harness.engine;
    // Empties the engine first, so the items found after the drain can only have come from the
    // store.
    engine.setRootItems({});

    engine.subscribeToConfiguration(store);
    // Subscribing delivers nothing by itself. Until the executor runs, the engine has no items and
    // ctrl+j is left unhandled; the same key is accepted after the drain.
    EXPECT_FALSE(engine.handleKeyToken(u"ctrl+j"_s));
    harness.executor.drain();
    EXPECT_EQ(engine.rootItems().size(), 6);
    EXPECT_TRUE(engine.handleKeyToken(u"ctrl+j"_s));

    // A change while the sequence is open keeps it open; the next key meets the new items.
    QList<ConfigItem> items = store.rootItems();
    // The new item continues the sequence that is open at this moment. If the swap closed the
    // sequence, the x typed afterwards would be a first step that matches nothing, and Xterm would
    // not run.
    items.append(appItem(u"Xterm"_s, { u"ctrl+j"_s, u"x"_s }, u"/usr/bin/xterm"_s));
    ASSERT_TRUE(store.saveConfig(items, {}).isOk());
    // The save has succeeded, yet the engine still has six items, because the change waits for the
    // main executor's next turn.
    EXPECT_EQ(engine.rootItems().size(), 6);
    harness.executor.drain();
    EXPECT_EQ(engine.rootItems().size(), 7);
    EXPECT_EQ(engine.currentSequence(), QStringList { u"ctrl+j"_s });
    EXPECT_TRUE(engine.handleKeyToken(u"x"_s));
    harness.executor.drain();
    EXPECT_EQ(harness.commands.log->snapshot(), QStringList { u"Xterm"_s });
}

TEST(HotkeyManagerLifecycleTest, ATriggerWhileAnOutsideEditIsReadOpensTheOverlay)
{
    // The store reads and decodes an edited file on its load queue, and the engine indexes what it
    // read there; until the index is swapped in, the engine answers keys with the items it has, and
    // a sequence open at the swap goes on. What the swap replaced is dropped on the queue.
    EngineHarness harness;
    QTemporaryDir folder;
    const QString path = folder.filePath(u"config.json"_s);
    // A fatal gtest assertion needs a function that returns void, which this lambda is. A failure
    // inside it leaves the lambda only, not the test around it.
    const auto writeItems = [&path](const QList<ConfigItem> &items) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ConfigFileDocument { items, {} }.encode().value());
    };
    QList<ConfigItem> items = ConfigManager::defaultItems();
    writeItems(items);
    // A queue the test empties by hand. It is apart from the harness's executor, so draining the
    // main side does not run the load tasks, and the test can stop between reading the file,
    // building the index and swapping it in.
    auto loadQueue = std::make_shared<ManualExecutor::Serial>();
    ConfigManagerDependencies dependencies;
    dependencies.storageProvider = std::make_unique<LocalConfigStorageProvider>(harness.defaults, path);
    dependencies.mainExecutor = &harness.executor;
    dependencies.loadQueue = loadQueue;
    ConfigManager store(std::move(dependencies));
    harness.create();
    HotkeyManager &engine = *harness.engine;
    engine.subscribeToConfiguration(store);
    // The store's first six items reach the engine without a single load task being run here. Only
    // the reload further down goes by way of the load queue, which is why exactly one task is
    // expected there.
    harness.executor.drain();
    ASSERT_EQ(engine.rootItems().size(), 6);

    items.append(appItem(u"Xterm"_s, { u"ctrl+j"_s, u"x"_s }, u"/usr/bin/xterm"_s));
    writeItems(items);
    store.scheduleReload();
    // Half a second after the reload was asked for, the read must be waiting on the load queue.
    // Nothing has run it, so the engine goes on with the six old items.
    harness.executor.advance(0.5);
    ASSERT_EQ(loadQueue->m_tasks.size(), 1U) << "the reload is not read on the load queue";

    // The key arrives between the edit of the file and the read. It has to open the overlay at
    // once from the old index, so the rows are s and w, without the x already written to the file.
    EXPECT_TRUE(engine.handleKeyToken(u"ctrl+j"_s));
    ASSERT_TRUE(harness.presenter.isVisible) << "no overlay while the file was read";
    EXPECT_EQ(rowTexts(harness.presenter.visibleState.options), (QStringList { u"s=System"_s, u"w=Work"_s }));

    // Takes the task out of the queue before running it, because a running task may append another
    // one to the same queue. The queue must not be empty when this is called.
    const auto runQueued = [&loadQueue] {
        const Task task = std::move(loadQueue->m_tasks.front());
        loadQueue->m_tasks.pop_front();
        task();
    };
    runQueued(); // the read
    harness.executor.drain();
    // The new items' index is built on the load queue too; the main thread only swaps it in.
    EXPECT_EQ(engine.rootItems().size(), 6) << "the index was built on the main thread";
    ASSERT_FALSE(loadQueue->m_tasks.empty());
    // The number of tasks left is not fixed: building the index leads to a swap on the main
    // executor, and the swap puts the disposal of the old items on the load queue. Draining
    // between the tasks lets each side hand on to the other until both are done.
    while (!loadQueue->m_tasks.empty()) {
        runQueued();
        harness.executor.drain();
    }
    EXPECT_EQ(engine.rootItems().size(), 7);
    EXPECT_EQ(engine.currentSequence(), QStringList { u"ctrl+j"_s }) << "the swap closed the open sequence";
    // The open sequence survived the swap, so escape is needed to close it. Opening it again draws
    // the overlay from the new index, and now the x row is there.
    EXPECT_TRUE(engine.handleKeyToken(u"escape"_s));
    EXPECT_TRUE(engine.handleKeyToken(u"ctrl+j"_s));
    EXPECT_EQ(
        rowTexts(harness.presenter.visibleState.options), (QStringList { u"s=System"_s, u"w=Work"_s, u"x=Xterm"_s }));
}

// Destroys the engine with three kinds of work outstanding: a queued command, a queued refresh and
// a running timer. Callbacks that come due later must notice that the engine is gone instead of
// reaching into it.
TEST(HotkeyManagerLifecycleTest, NothingRunsForAGoneEngine)
{
    EngineHarness harness;
    harness.create();
    harness.engine->handleKeyToken(u"ctrl+e"_s); // command queued
    harness.engine->handleKeyToken(u"ctrl+k"_s); // dynamic choice with a refresh queued
    harness.engine->handleKeyToken(u"f"_s); // feedback timer pending
    // This is the smart pointer's reset, which destroys the engine, and not the engine's own reset
    // that closes a sequence.
    harness.engine.reset();
    // Ten seconds are enough to bring each pending timer due. The Echo command still runs, because
    // it had already been handed to the queue, but the choice made with f is not activated: its
    // feedback had not ended when the engine went away.
    harness.executor.advance(10.0);
    EXPECT_EQ(harness.commands.log->snapshot(), QStringList { u"Echo"_s });
    EXPECT_TRUE(harness.resolver->activated.isEmpty());
}

// reset(false) clears the engine's state and leaves the window alone. The hint options and the
// overlay state are gone afterwards, while the presenter has received no call at all, neither to
// hide nor to redraw.
TEST(HotkeyManagerLifecycleTest, ResetWithoutHidingKeepsTheWindow)
{
    EngineHarness harness;
    harness.create();
    HotkeyManager &engine = *harness.engine;
    engine.handleKeyToken(u"ctrl+j"_s);
    // Drops the calls recorded while the overlay opened, so the empty list expected below speaks
    // of the reset alone. The visible flag is not affected by this.
    harness.presenter.clear();
    engine.reset(false);
    EXPECT_TRUE(harness.presenter.calls.isEmpty());
    EXPECT_TRUE(harness.presenter.isVisible);
    EXPECT_TRUE(engine.hintOptions().isEmpty());
    EXPECT_TRUE(engine.hintOptionsWithNames().isEmpty());
    EXPECT_FALSE(engine.currentOverlayState().has_value());
}

TEST(HotkeyManagerLifecycleTest, KeysTheMonitorLetGoEndWhatHoldsTheKeyboardButNotAFrozenOverlay)
{
    // A sequence complete in its pressed-row pause runs its action at once: dropped, the keys the
    // user typed for it would have done nothing, without a word.
    const struct
    {
        const char *name;
        QStringList tokens;
        // The value of the setting that keeps hints open after a wrong key. Only the frozen
        // overlay row turns it on, since with it off the q would close the overlay and there would
        // be nothing frozen to keep.
        bool keepsHintsOpen;
        QString stateAfter;
        // The items whose commands must have run by the end. This is empty except in the row where
        // an action was complete and waiting in its pause.
        QStringList runs;
    } rows[] = {
        { "capture", { u"ctrl+j"_s }, false, u"idle"_s, {} },
        { "a group's selection feedback", { u"ctrl+j"_s, u"s"_s }, false, u"idle"_s, {} },
        { "an action's selection feedback", { u"ctrl+j"_s, u"s"_s, u"t"_s }, false, u"idle"_s, { u"Terminal"_s } },
        { "dynamic choice", { u"ctrl+k"_s }, false, u"idle"_s, {} },
        { "passthrough wait", { u"g"_s }, false, u"idle"_s, {} },
        { "frozen overlay", { u"ctrl+j"_s, u"q"_s }, true, u"frozenOverlay"_s, {} },
        { "idle", {}, false, u"idle"_s, {} },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EngineHarness harness;
        harness.defaults.setValue(u"keepHintsOpenAfterInvalidInput"_s, row.keepsHintsOpen);
        harness.create();
        // The tokens enter through the monitor's handler, as from a real key tap. No time passes
        // after the last one, so the keys are let go right in the middle of the state the row
        // names. The comparison goes by text, so a row must not repeat its last token earlier on.
        for (const QString &token : row.tokens) {
            harness.monitor()->handler(token);
            // Each step after the pause of the one before.
            if (token != row.tokens.last())
                harness.executor.advance(0.3);
        }
        ASSERT_TRUE(harness.monitor()->keysLetGoHandler);
        // No advance follows this call. Terminal can therefore run only because letting go of the
        // keys ended the pause, and not because its timer ran out.
        harness.monitor()->keysLetGoHandler();
        harness.executor.drain();
        EXPECT_EQ(stateName(harness.engine->interactionState()), row.stateAfter);
        EXPECT_EQ(harness.commands.log->snapshot(), row.runs);
        // The frozen overlay is left out, since it stays on the screen. In the other rows nothing
        // may still hold the keyboard: a monitor left suppressing or holding would swallow the
        // user's typing with no overlay to explain it.
        if (row.stateAfter == u"idle"_s) {
            EXPECT_FALSE(harness.presenter.isVisible);
            EXPECT_FALSE(harness.monitor()->isSuppressing);
            EXPECT_FALSE(harness.monitor()->isHolding);
            EXPECT_TRUE(harness.engine->currentSequence().isEmpty());
        }
    }
}

TEST(HotkeyManagerLifecycleTest, KeysAfterTheLastStepAreKeptUntilACommandThatTypesKeysHasRun)
{
    // "Echo" (ctrl+e) types keys, "Broken" (ctrl+b) does not.
    const struct
    {
        const char *name;
        QStringList tokens;
        QString item;
        // Whether the monitor is able to keep keys, as opposed to the next field, which says
        // whether it is expected to be keeping them once the last step is decided.
        bool canKeep;
        bool keeps;
    } rows[] = {
        { "one chord", { u"ctrl+e"_s }, u"Echo"_s, true, true },
        { "no keys typed", { u"ctrl+b"_s }, u"Broken"_s, true, false },
        { "a monitor that cannot keep keys", { u"ctrl+e"_s }, u"Echo"_s, false, false },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EngineHarness harness;
        // Marks Echo as a command that types keys itself. The user's next keys have to wait for
        // such a command, or they would end up in the middle of the text it types.
        harness.commands.typingKeys.insert(u"Echo"_s);
        harness.create();
        harness.monitor()->canKeepKeys = row.canKeep;
        for (const QString &token : row.tokens)
            harness.monitor()->handler(token);
        // Asked while the last step is decided, before the command runs.
        EXPECT_TRUE(harness.commands.log->snapshot().isEmpty());
        EXPECT_EQ(harness.monitor()->isKeeping, row.keeps);
        // The engine asks once for Echo even when the monitor cannot keep keys; the refusal is the
        // monitor's. For Broken it does not ask at all. This tells "asked and refused" from "not
        // asked", which isKeeping alone cannot show.
        EXPECT_EQ(harness.monitor()->keepCount, row.item == u"Echo"_s ? 1 : 0);
        harness.executor.drain();
        // The command runs in all three rows. A monitor that cannot keep keys costs the user the
        // protection, not the action.
        EXPECT_EQ(harness.commands.log->snapshot(), QStringList { row.item });
        EXPECT_FALSE(harness.monitor()->isKeeping) << "the kept keys were never let go";
    }
}

// Choosing a window moves the focus, so the keys typed behind the choice are kept until the chosen
// window is up: let go earlier, they reach whatever had the focus in between.
TEST(HotkeyManagerLifecycleTest, KeysAfterAChoiceAreKeptUntilTheChosenWindowIsActive)
{
    for (const bool canKeep : { true, false }) {
        SCOPED_TRACE(canKeep ? "a monitor that keeps keys" : "a monitor that cannot keep keys");
        EngineHarness harness;
        harness.create();
        harness.monitor()->canKeepKeys = canKeep;
        // Starts without a value, so an activation that does not happen is told apart from one
        // that happens while no keys are kept.
        std::optional<bool> keptWhileActivating;
        // Samples the monitor at the moment of activation. Looking only after the advance would be
        // too late, since by then the keys have been let go in either case.
        harness.resolver->onActivate = [&] { keptWhileActivating = harness.monitor()->isKeeping; };
        harness.monitor()->handler(u"ctrl+k"_s);
        // Lets the refresh queued by ctrl+k finish first, so f picks from a settled list, in which
        // it is the label of app0.
        harness.executor.drain();
        harness.monitor()->handler(u"f"_s);
        harness.executor.advance(1.0);
        EXPECT_EQ(harness.resolver->activated, QStringList { u"app0"_s });
        EXPECT_EQ(keptWhileActivating, std::optional<bool>(canKeep));
        EXPECT_FALSE(harness.monitor()->isKeeping) << "the kept keys were never let go";
    }
}

// MARK: Action hand-off on the live executors

TEST(HotkeyManagerThreadTest, CommandsRunInOrderOffMainAndResultsReturnToMain)
{
    // A real thread and the real event loop take the place of the manual executor, because the
    // order of the commands and the return to the main thread cannot be shown when all the work
    // runs on one thread by hand.
    QtMainExecutor main;
    ThreadSerialExecutor queue(u"com.quorlenhaven.pellix.hotkeys.command-execution"_s);
    EngineHarness harness;
    // The harness lends its fakes, but its own engine is not created. This engine is declared
    // after the executors and the harness, so it is destroyed before the objects it was given.
    HotkeyManager live(HotkeyManagerDependencies {
        .mainExecutor = main,
        .clock = SteadyClock::shared(),
        .commandQueue = queue,
        .keyboardMonitorFactory = harness.monitors,
        .overlayPresenter = harness.presenter,
        .dynamicChoiceRegistry = harness.registry,
        .debugUIVisibility = harness.debugUI,
        .userDefaults = harness.defaults,
        .commandMaker = harness.commands.maker(),
        .applicationStatusResolver = RunningApplicationResolver(),
        .actionSummaryProvider = {},
        .configPathProvider = {},
        .pluginSettingsProvider = {},
        .accessibilityTrustedProvider = {},
    });
    QList<ConfigItem> items;
    // The names count from zero and the keys from one: Run0 is on f1, Run1 on f2 and Run2 on f3.
    // The later loop presses the keys in that same order.
    for (int i = 0; i < 3; ++i)
        items.append(actionItem(u"Run%1"_s.arg(i), { u"f%1"_s.arg(i + 1) }, u"test.echo"_s, u"run"_s));
    live.setRootItems(items);

    QStringList published;
    bool publishedOffMain = false;
    QObject::connect(&live, &HotkeyManager::lastTriggerInfoChanged, &live, [&] {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            publishedOffMain = true;
        // The signal also stands for the text being cleared, so a change to no value is skipped
        // and only real results are collected.
        if (live.lastTriggerInfo())
            published.append(*live.lastTriggerInfo());
    });
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(live.handleKeyToken(u"f%1"_s.arg(i + 1)));
    EXPECT_TRUE(harness.commands.log->snapshot().isEmpty());

    QElapsedTimer deadline;
    // The results come back through the main thread's event loop, which nothing else turns in this
    // test. The limit of five seconds makes a lost result fail the comparisons below instead of
    // hanging the test.
    deadline.start();
    while (published.size() < 3 && deadline.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    EXPECT_EQ(harness.commands.log->snapshot(), (QStringList { u"Run0"_s, u"Run1"_s, u"Run2"_s }));
    // The names in order show that the queue runs one command after the other. This count shows
    // that none of them ran on the main thread, where a slow command would freeze the interface.
    EXPECT_EQ(harness.commands.log->runsOnMainThread, 0);
    EXPECT_EQ(published, (QStringList { u"Executed: Run0"_s, u"Executed: Run1"_s, u"Executed: Run2"_s }));
    EXPECT_FALSE(publishedOffMain);
}

// MARK: Overlay rows

TEST(HotkeyManagerOverlayTest, RowsTitleAndRunningState)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString terminal = home.filePath(u"Terminal.app"_s);
    // An application bundle is a folder, so an empty one is enough. It has to exist on disk,
    // because the link made next can only be followed to a real target.
    ASSERT_TRUE(QDir().mkpath(terminal));
    const QString link = home.filePath(u"TerminalLink.app"_s);
    ASSERT_TRUE(QFile::link(terminal, link));

    struct Row
    {
        const char *name;
        QList<ConfigItem> items;
        QStringList sequence;
        // No value and an empty list are different results. A group without children gives a state
        // with a title and no rows, while a configuration whose only item is disabled gives no
        // state at all.
        std::optional<QStringList> rows; // none: no overlay state
        std::optional<QString> title;
        // Checked only when it is filled in; the rows that leave it empty make no statement about
        // application paths.
        QStringList paths = {};
    };
    const std::vector<Row> rows {
        { "DefaultRoot", defaultConfiguration(), { u"ctrl+j"_s }, QStringList { u"s=System"_s, u"w=Work"_s },
            u"Rezuze Vuz"_s },
        { "DefaultSystemCarriesPaths", defaultConfiguration(), { u"ctrl+j"_s, u"s"_s },
            QStringList { u"f=Finder"_s, u"t=Terminal"_s }, u"System"_s,
            { u"/System/Library/CoreServices/Finder.app"_s, u"/System/Applications/Utilities/Terminal.app"_s } },
        { "TitleForUpperCaseTyping", defaultConfiguration(), { u"CTRL+J"_s },
            QStringList { u"s=System"_s, u"w=Work"_s }, u"Rezuze Vuz"_s },
        { "BlankActionNameUsesSummary",
            { groupItem(u"Root"_s, { u"ctrl+j"_s }),
                actionItem(u"  "_s, { u"ctrl+j"_s, u"a"_s }, u"test.echo"_s, u"run"_s) },
            { u"ctrl+j"_s }, QStringList { u"a=Summary of test.echo/run"_s }, u"Root"_s },
        { "BlankGroupNameHasNoNameOrTitle",
            { groupItem(u" "_s, { u"ctrl+j"_s }), groupItem(u""_s, { u"ctrl+j"_s, u"b"_s }) }, { u"ctrl+j"_s },
            QStringList { u"b"_s }, std::nullopt },
        { "DeeperOnlyRowHasNoName", { actionItem(u"Deep"_s, { u"ctrl+j"_s, u"x"_s, u"y"_s }) }, { u"ctrl+j"_s },
            QStringList { u"x"_s }, std::nullopt },
        { "UpperCaseKeyAndCodePointOrder",
            { actionItem(u"Up"_s, { u"ctrl+j"_s, u"X"_s }), actionItem(u"Cmd"_s, { u"ctrl+j"_s, u"cmd+s"_s }),
                actionItem(u"Digit"_s, { u"ctrl+j"_s, u"1"_s }), actionItem(u"First"_s, { u"ctrl+j"_s, u"a"_s }),
                actionItem(u"Last"_s, { u"ctrl+j"_s, u"a"_s }) },
            { u"ctrl+j"_s }, QStringList { u"1=Digit"_s, u"a=Last"_s, u"cmd+s=Cmd"_s, u"x=Up"_s }, std::nullopt },
        // U+1F600 is stored as surrogates, which sort below U+FF46 as UTF-16 code units.
        { "CodePointOrderBeyondTheBasicPlane",
            { actionItem(u"Smile"_s, { u"ctrl+j"_s, u"\U0001F600"_s }),
                actionItem(u"Wide"_s, { u"ctrl+j"_s, u"\uFF46"_s }), actionItem(u"Plain"_s, { u"ctrl+j"_s, u"z"_s }) },
            { u"ctrl+j"_s }, QStringList { u"z=Plain"_s, u"\uFF46=Wide"_s, u"\U0001F600=Smile"_s }, std::nullopt },
        { "RunningByPathSlashCaseAndLink",
            { appItem(u"Exact"_s, { u"ctrl+j"_s, u"a"_s }, terminal),
                appItem(u"Slash"_s, { u"ctrl+j"_s, u"b"_s }, terminal + u'/'),
                appItem(u"Case"_s, { u"ctrl+j"_s, u"c"_s }, terminal.toUpper()),
                appItem(u"Link"_s, { u"ctrl+j"_s, u"d"_s }, link),
                appItem(u"Other"_s, { u"ctrl+j"_s, u"e"_s }, home.filePath(u"Other.app"_s)),
                actionItem(u"Number"_s, { u"ctrl+j"_s, u"f"_s }, u"core.application"_s, u"open"_s,
                    JSONObject { { u"path"_s, JSONValue(3.0) } }),
                actionItem(u"Plugin"_s, { u"ctrl+j"_s, u"g"_s }, u"test.echo"_s, u"run"_s,
                    JSONObject { { u"path"_s, JSONValue(terminal) } }) },
            { u"ctrl+j"_s },
            QStringList {
                u"a=Exact!"_s, u"b=Slash!"_s, u"c=Case!"_s, u"d=Link!"_s, u"e=Other"_s, u"f=Number"_s, u"g=Plugin"_s },
            std::nullopt },
        // Row keys are the steps lowercased but not trimmed, though the index matches them trimmed.
        { "UntrimmedStepsAreRowsOfTheirOwn",
            { actionItem(u"Spaced"_s, { u"ctrl+j"_s, u" x"_s }), actionItem(u"Plain"_s, { u"ctrl+j"_s, u"x"_s }),
                actionItem(u"Trailing"_s, { u"ctrl+j"_s, u"X "_s }),
                actionItem(u"Deep"_s, { u"ctrl+j"_s, u" D"_s, u"y"_s }) },
            { u"ctrl+j"_s }, QStringList { u" d"_s, u" x=Spaced"_s, u"x=Plain"_s, u"x =Trailing"_s }, std::nullopt },
        { "LastEndingItemDecidesRow",
            { actionItem(u"First"_s, { u"ctrl+j"_s, u"a"_s }), actionItem(u"Deeper"_s, { u"ctrl+j"_s, u"a"_s, u"b"_s }),
                actionItem(u"Second"_s, { u"ctrl+j"_s, u"A"_s }),
                actionItem(u"Later deeper"_s, { u"ctrl+j"_s, u"a"_s, u"c"_s }),
                [] {
                    // This disabled item comes after Second and ends at the same key. The last
                    // ending item decides the row, so it would win if disabled items counted; the
                    // expected row is still a=Second.
                    ConfigItem off = actionItem(u"Off"_s, { u"ctrl+j"_s, u"a"_s });
                    off.isEnabled = false;
                    return off;
                }(),
                groupItem(u"Group first"_s, { u"ctrl+j"_s, u"g"_s }), actionItem(u"Action"_s, { u"ctrl+j"_s, u"g"_s }),
                actionItem(u"Action first"_s, { u"ctrl+j"_s, u"h"_s }),
                groupItem(u"Group"_s, { u"ctrl+j"_s, u"h"_s }) },
            { u"ctrl+j"_s }, QStringList { u"a=Second"_s, u"g=Action"_s, u"h=Group"_s }, std::nullopt },
        // The heading needs the group's path as typed (lowercased, untrimmed); its rows do not.
        { "TitleOfFirstGroupWithTheTypedPath",
            { groupItem(u"Spaced"_s, { u" ctrl+j"_s }), groupItem(u"Upper"_s, { u"CTRL+J"_s }),
                groupItem(u"Plain"_s, { u"ctrl+j"_s }), actionItem(u"A"_s, { u" ctrl+j"_s, u"a"_s }) },
            { u"ctrl+j"_s }, QStringList { u"a=A"_s }, u"Upper"_s },
        { "DeeperLevelOfUntrimmedPath",
            { groupItem(u"S"_s, { u"Ctrl+J"_s, u" S "_s }), actionItem(u"T"_s, { u" CTRL+J"_s, u"s"_s, u"T"_s }),
                actionItem(u"U"_s, { u"ctrl+j"_s, u"S"_s, u"u"_s }) },
            { u"ctrl+j"_s, u"s"_s }, QStringList { u"t=T"_s, u"u=U"_s }, std::nullopt },
        { "EmptyGroupShowsTitleOnly", { groupItem(u"Empty"_s, { u"ctrl+j"_s }) }, { u"ctrl+j"_s }, QStringList {},
            u"Empty"_s },
        { "DisabledItemsGiveNoState",
            [] {
                // The configuration holds nothing but this disabled item, so ctrl+j has no enabled
                // item to lead to and the engine has nothing to show.
                ConfigItem item = actionItem(u"Off"_s, { u"ctrl+j"_s, u"a"_s });
                item.isEnabled = false;
                return QList<ConfigItem> { item };
            }(),
            { u"ctrl+j"_s }, std::nullopt, std::nullopt },
    };

    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EngineHarness harness;
        harness.create(false);
        // Each row gets an engine of its own, built here because the test needs its own list of
        // running applications and its own summaries. The manual executor serves as the clock too,
        // so the advance below ends the feedback pauses.
        HotkeyManager engine(HotkeyManagerDependencies {
            .mainExecutor = harness.executor,
            .clock = harness.executor,
            .commandQueue = harness.executor.serial(),
            .keyboardMonitorFactory = harness.monitors,
            .overlayPresenter = harness.presenter,
            .dynamicChoiceRegistry = harness.registry,
            .debugUIVisibility = harness.debugUI,
            .userDefaults = harness.defaults,
            .commandMaker = {},
            .applicationStatusResolver = RunningApplicationResolver(
                [terminal] {
                    // Terminal runs without an identifier, so an item can match it by path alone:
                    // as written, with a slash at the end, in upper case or through the link. The
                    // other application shares the file name Other.app with an item but lies in
                    // another folder, so that item must not count as running.
                    return QList<RunningApplicationDescriptor> { { u"org.example.Other"_s,
                                                                     QUrl::fromLocalFile(u"/opt/Other.app"_s), {} },
                        { std::nullopt, QUrl::fromLocalFile(terminal), {} } };
                },
                {}),
            .actionSummaryProvider = [](const ConfigAction &action) -> std::optional<QString> {
                // Stands in for the missing name of a blank action. Plugin and action are both in
                // the text, so "Summary of test.echo/run" proves that the right action was passed
                // on.
                return u"Summary of %1/%2"_s.arg(action.pluginID, action.actionID);
            },
            .configPathProvider = {},
            .pluginSettingsProvider = {},
            .accessibilityTrustedProvider = {},
        });
        engine.setRootItems(row.items);
        for (const QString &token : row.sequence)
            engine.handleKeyToken(token);
        // Reach deeper levels without waiting for the feedback.
        harness.executor.advance(1.0);
        const std::optional<SuggestionOverlayState> state = engine.makeOverlayState();
        // Fatal on purpose: the comparisons below read through both optionals, which is valid only
        // when the two agree and hold a value.
        ASSERT_EQ(state.has_value(), row.rows.has_value());
        if (!state)
            continue;
        EXPECT_EQ(rowTexts(state->options), *row.rows);
        EXPECT_EQ(state->title, row.title);
        // The state repeats the tokens as they were typed. For the row that types CTRL+J the
        // sequence stays in upper case, although matching ignores the case.
        EXPECT_EQ(state->sequence, row.sequence);
        if (!row.paths.isEmpty()) {
            QStringList paths;
            // A row without an application path adds an empty string instead of being skipped, so
            // the positions still line up with the expected list.
            for (const SuggestionOptionPresentation &option : state->options)
                paths.append(option.applicationPath.value_or(QString()));
            EXPECT_EQ(paths, row.paths);
        }
    }
}

// Two ways of changing what is on the screen. The first marks the pressed row, shown as an
// asterisk in the row text; the second presents no state, which has to hide the window and empty
// both lists of hints.
TEST(HotkeyManagerOverlayTest, MarkingPressedAndEmptyStateHides)
{
    SuggestionOverlayState state;
    state.sequence = { u"ctrl+j"_s };
    state.options = { SuggestionOptionPresentation { u"s"_s, u"System"_s, {}, false, {}, false, {} },
        SuggestionOptionPresentation { u"w"_s, u"Work"_s, {}, false, {}, true, {} } };
    // The token is given with spaces and in upper case and still finds the row s. Only the mark on
    // that row is new: the other row and the sequence come out as they went in.
    const SuggestionOverlayState marked = HotkeyManager::overlayStateMarkingPressed(u" S "_s, state);
    EXPECT_EQ(rowTexts(marked.options), (QStringList { u"s=System*"_s, u"w=Work"_s }));
    EXPECT_EQ(marked.sequence, state.sequence);

    EngineHarness harness;
    harness.create();
    harness.engine->handleKeyToken(u"ctrl+j"_s);
    harness.presenter.clear();
    harness.engine->presentOverlay(std::nullopt);
    EXPECT_EQ(harness.presenter.calls, QStringList { u"hide"_s });
    EXPECT_TRUE(harness.engine->hintOptions().isEmpty());
    EXPECT_TRUE(harness.engine->hintOptionsWithNames().isEmpty());
}

// MARK: Dynamic-choice labels

TEST(HotkeyManagerChoiceLabelTest, ProposedOrGeneratedLabels)
{
    struct Row
    {
        const char *name;
        QList<std::optional<QString>> proposals;
        JSONObject params;
        QStringList labels;
    };
    // The flag counts only as a real boolean. The same word as text, in the next constant, is
    // ignored, and ten choices then get the labels of the short alphabet.
    const JSONObject fullAlphabet { { u"useFullAlphabet"_s, JSONValue(true) } };
    const JSONObject fullAlphabetAsText { { u"useFullAlphabet"_s, JSONValue(u"true"_s) } };
    // The short alphabet has nine letters, j f k d l s a h g. Three choices take j, f and k. Ten
    // do not fit, so j stops being a label and becomes a first letter: eight single letters are
    // followed by jj and jf. With the full alphabet the tenth choice simply gets u.
    const std::vector<Row> rows {
        { "ProposalsKeepTheirCase", { u"a"_s, u"B"_s, u" c "_s }, {}, { u"a"_s, u"B"_s, u"c"_s } },
        { "PrefixProposalsFallBack", { u"a"_s, u"ab"_s, u"c"_s }, {}, { u"j"_s, u"f"_s, u"k"_s } },
        { "CaseDuplicatesFallBack", { u"a"_s, u"A"_s, u"c"_s }, {}, { u"j"_s, u"f"_s, u"k"_s } },
        { "BlankProposalFallsBack", { u"a"_s, u"  "_s, u"c"_s }, {}, { u"j"_s, u"f"_s, u"k"_s } },
        { "MissingProposalFallsBack", { u"a"_s, std::nullopt, u"c"_s }, {}, { u"j"_s, u"f"_s, u"k"_s } },
        { "UntypeableCommaFallsBack", { u"a"_s, u","_s, u"c"_s }, {}, { u"j"_s, u"f"_s, u"k"_s } },
        { "UntypeablePeriodFallsBack", { u"a."_s, u"b"_s, u"c"_s }, {}, { u"j"_s, u"f"_s, u"k"_s } },
        { "AccentedLetterFallsBack", { u"\u00E9"_s, u"b"_s, u"c"_s }, {}, { u"j"_s, u"f"_s, u"k"_s } },
        { "SemicolonAndDigitsAreTypeable", { u";"_s, u"1"_s, u"2"_s }, {}, { u";"_s, u"1"_s, u"2"_s } },
        { "FullAlphabetFlag", QList<std::optional<QString>>(10, std::nullopt), fullAlphabet,
            { u"j"_s, u"f"_s, u"k"_s, u"d"_s, u"l"_s, u"s"_s, u"a"_s, u"h"_s, u"g"_s, u"u"_s } },
        { "FullAlphabetAsTextIsIgnored", QList<std::optional<QString>>(10, std::nullopt), fullAlphabetAsText,
            { u"f"_s, u"k"_s, u"d"_s, u"l"_s, u"s"_s, u"a"_s, u"h"_s, u"g"_s, u"jj"_s, u"jf"_s } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QList<PluginDynamicChoice> choices;
        for (qsizetype i = 0; i < row.proposals.size(); ++i)
            choices.append(choice(u"c%1"_s.arg(i), u"Choice %1"_s.arg(i), row.proposals.at(i)));
        const ConfigItem item
            = actionItem(u"Switch"_s, { u"ctrl+k"_s }, u"core.running-apps"_s, u"switch"_s, row.params);
        // The labels depend on the choices and the item's parameters alone, so no engine is needed
        // here.
        EXPECT_EQ(HotkeyManager::choiceLabels(choices, item), row.labels);
    }
}

// Types labels against an open list of choices. Letters match whatever their case, and the
// semicolon is matched by the name of its token, since the key arrives as "semicolon" and not as
// the character.
TEST(HotkeyManagerChoiceLabelTest, TypedLabelsSelectCaseInsensitivelyAndBySemicolon)
{
    struct Row
    {
        const char *name;
        QStringList proposals;
        QStringList tokens;
        std::optional<QString> activated; // none: nothing selected
        // Whether the last key was consumed. It is true even for shift+a, which selects nothing:
        // while choices are open a wrong key must not be typed into the window behind them.
        bool swallowedLast;
    };
    const std::vector<Row> rows {
        { "UpperCaseLabelByLowerToken", { u"a"_s, u"B"_s, u"c"_s }, { u"b"_s }, u"c1"_s, true },
        { "UpperCaseTokenMatchesLowerLabel", { u"a"_s, u"b"_s, u"c"_s }, { u"C"_s }, u"c2"_s, true },
        { "SemicolonToken", { u";"_s, u"b"_s }, { u"semicolon"_s }, u"c0"_s, true },
        { "ModifiedTokenMatchesNoLetter", { u"a"_s, u"b"_s }, { u"shift+a"_s }, std::nullopt, true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EngineHarness harness;
        PluginDynamicChoiceResolution resolution;
        for (qsizetype i = 0; i < row.proposals.size(); ++i)
            resolution.choices.append(choice(u"c%1"_s.arg(i), u"Choice %1"_s.arg(i), row.proposals.at(i)));
        // The choices are in place before ctrl+k, which is the key that asks the resolver for
        // them.
        harness.resolver->resolution = resolution;
        harness.create();
        ASSERT_TRUE(harness.engine->handleKeyToken(u"ctrl+k"_s));
        bool swallowed = false;
        for (const QString &token : row.tokens)
            swallowed = harness.engine->handleKeyToken(token);
        EXPECT_EQ(swallowed, row.swallowedLast);
        // Selecting a choice shows its pressed row first and activates it after a pause, so the
        // result can be read only once time has passed.
        harness.executor.advance(1.0);
        EXPECT_EQ(harness.resolver->activated, row.activated ? QStringList { *row.activated } : QStringList {});
    }
}

/// Choices titled by their id; a proposal list, when given, proposes one label per choice.
PluginDynamicChoiceResolution listOf(const QStringList &ids, const QStringList &proposals = {})
{
    PluginDynamicChoiceResolution resolution;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        // A proposal list that is given must be at least as long as the list of ids, since it is
        // read at the same position.
        resolution.choices.append(
            choice(ids.at(i), ids.at(i), proposals.isEmpty() ? std::nullopt : std::optional<QString>(proposals.at(i))));
    }
    return resolution;
}

// The first list and its refresh can order the same windows differently; a label already read
// must still pick its row, and a half-typed label must survive while it can still be finished.
TEST(HotkeyManagerChoiceLabelTest, RefreshKeepsShownLabels)
{
    // Nine is the largest count that the short alphabet can label with single letters. One more
    // choice leaves no free letter for it.
    QStringList nine;
    for (int i = 0; i < 9; ++i)
        nine.append(u"c%1"_s.arg(i));
    const QStringList ten { u"app0"_s, u"app1"_s, u"app2"_s, u"app3"_s, u"app4"_s, u"app5"_s, u"app6"_s, u"app7"_s,
        u"app8"_s, u"app9"_s }; // labelled f k d l s a h g jj jf

    // Each row opens the first list, types some keys, lets the refreshed list arrive, and types
    // on. The ids tell which window a label belongs to, so a row shows at once whether a label
    // stayed with its window.
    struct Row
    {
        const char *name;
        PluginDynamicChoiceResolution first;
        QStringList typedBefore;
        PluginDynamicChoiceResolution refreshed;
        QStringList rows;
        QStringList typedAfterRefresh; // the keys after ctrl+k that stay in the sequence
        QStringList typedAfter;
        std::optional<QString> activated;
    };
    // The first lists of three get j, f and k for w1, w2 and w3. When w4 is added in front of
    // them, those labels stay and w4 gets the next free letter, d. Labelling afresh by position
    // would have moved j from w1 to w4 under the user's eyes.
    const std::vector<Row> rows {
        { "ReorderOnly", listOf({ u"w1"_s, u"w2"_s, u"w3"_s }), {}, listOf({ u"w3"_s, u"w1"_s, u"w2"_s }),
            { u"k=w3"_s, u"j=w1"_s, u"f=w2"_s }, {}, { u"j"_s }, u"w1"_s },
        { "WindowAdded", listOf({ u"w1"_s, u"w2"_s, u"w3"_s }), {},
            listOf({ u"w4"_s, u"w1"_s, u"w2"_s, u"w3"_s }), { u"d=w4"_s, u"j=w1"_s, u"f=w2"_s, u"k=w3"_s }, {},
            { u"d"_s }, u"w4"_s },
        { "WindowGone", listOf({ u"w1"_s, u"w2"_s, u"w3"_s }), {}, listOf({ u"w3"_s, u"w1"_s }),
            { u"k=w3"_s, u"j=w1"_s }, {}, { u"k"_s }, u"w3"_s },
        { "TypedPrefixKept", listOf(ten), { u"j"_s }, listOf({ u"app9"_s, u"app8"_s, u"app0"_s }),
            { u"jf=app9"_s, u"jj=app8"_s, u"f=app0"_s }, { u"j"_s }, { u"f"_s }, u"app9"_s },
        { "TypedPrefixOfGoneChoicesCleared", listOf(ten), { u"j"_s }, listOf({ u"app0"_s, u"app1"_s, u"new"_s }),
            { u"f=app0"_s, u"k=app1"_s, u"jk=new"_s }, {}, { u"k"_s }, u"app1"_s },
        // A newcomer never finishes the typed start: "jf" belonged to the gone app9. The gone rows
        // took every other letter, so the newcomers' labels go on from one of them.
        { "NewChoicesDoNotContinueTheTypedPrefix", listOf(ten), { u"j"_s },
            listOf({ u"app8"_s, u"n1"_s, u"n2"_s, u"n3"_s, u"n4"_s, u"n5"_s, u"n6"_s, u"n7"_s, u"n8"_s, u"n9"_s }),
            { u"jj=app8"_s, u"fj=n1"_s, u"ff=n2"_s, u"fk=n3"_s, u"fd=n4"_s, u"fl=n5"_s, u"fs=n6"_s, u"fa=n7"_s,
                u"fh=n8"_s, u"fg=n9"_s },
            { u"j"_s }, { u"f"_s }, std::nullopt },
        // A resolver labelling by position swaps the proposals; the rows keep what was read.
        { "ShownLabelsStayOverSwappedProposals", listOf({ u"w1"_s, u"w2"_s }, { u"a"_s, u"b"_s }), {},
            listOf({ u"w2"_s, u"w1"_s, u"w3"_s }, { u"a"_s, u"b"_s, u"c"_s }), { u"b=w2"_s, u"a=w1"_s, u"c=w3"_s }, {},
            { u"a"_s }, u"w1"_s },
        // Proposals that would move a kept label give way: the newcomer takes a label that fits.
        { "ClashingProposalsKeepTheShownLabels", listOf({ u"w1"_s, u"w2"_s }, { u"a"_s, u"b"_s }), {},
            listOf({ u"w1"_s, u"w2"_s, u"w3"_s }, { u"b"_s, u"c"_s, u"a"_s }), { u"a=w1"_s, u"b=w2"_s, u"j=w3"_s }, {},
            { u"a"_s }, u"w1"_s },
        { "ProposedLabelsKeepTheTypedPrefix", listOf({ u"w1"_s, u"w2"_s }, { u"ab"_s, u"ac"_s }), { u"a"_s },
            listOf({ u"w2"_s, u"w1"_s, u"w3"_s }, { u"ac"_s, u"ab"_s, u"d"_s }), { u"ac=w2"_s, u"ab=w1"_s, u"d=w3"_s },
            { u"a"_s }, { u"b"_s }, u"w1"_s },
        // "a" would start the gone rows' labels "ab" and "ac": the proposals give way too.
        { "ProposalEqualToTheTypedPrefixClearsIt", listOf({ u"w1"_s, u"w2"_s }, { u"ab"_s, u"ac"_s }), { u"a"_s },
            listOf({ u"w3"_s, u"w4"_s }, { u"a"_s, u"b"_s }), { u"j=w3"_s, u"f=w4"_s }, {}, { u"f"_s }, u"w4"_s },
        // Nine shown labels take every home-row letter, so a tenth choice relabels the list.
        { "NoRoomFallsBackToFreshLabels", listOf(nine), {}, listOf(nine + QStringList { u"new"_s }),
            { u"f=c0"_s, u"k=c1"_s, u"d=c2"_s, u"l=c3"_s, u"s=c4"_s, u"a=c5"_s, u"h=c6"_s, u"g=c7"_s, u"jj=c8"_s,
                u"jf=new"_s },
            {}, { u"f"_s }, u"c0"_s },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EngineHarness harness;
        harness.resolver->resolution = row.first;
        // The answer is queued before ctrl+k, because opening the choices asks for a refresh by
        // itself. It is not delivered until the drain below, so the keys typed before that still
        // meet the first list.
        harness.resolver->refreshAnswers.push_back(PluginDynamicChoiceRefresh::refreshed(row.refreshed));
        harness.create();
        HotkeyManager &engine = *harness.engine;
        ASSERT_TRUE(engine.handleKeyToken(u"ctrl+k"_s));
        for (const QString &token : row.typedBefore)
            ASSERT_TRUE(engine.handleKeyToken(token));
        harness.executor.drain();

        ASSERT_TRUE(engine.interactionState().is(InteractionState::Kind::DynamicChoice));
        EXPECT_EQ(rowTexts(engine.hintOptionsWithNames()), row.rows);
        // A half-typed label stays in the sequence only while a remaining row can finish it. With
        // j typed, app8 and app9 keep jj and jf and the j stays; when both are gone, the sequence
        // goes back to ctrl+k alone.
        EXPECT_EQ(engine.currentSequence(), QStringList { u"ctrl+k"_s } + row.typedAfterRefresh);
        ASSERT_FALSE(harness.presenter.calls.isEmpty());
        // A refresh has to be drawn as well as stored. The last call must be the interactive kind,
        // the one used for choices that are still waiting for a key.
        EXPECT_TRUE(harness.presenter.calls.last().startsWith(u"presentInteractive"_s));

        for (const QString &token : row.typedAfter)
            EXPECT_TRUE(engine.handleKeyToken(token));
        harness.executor.advance(1.0);
        // No activation is an expected result too: after j, the f would complete jf, the label of
        // the closed app9, and no newcomer may be picked by it.
        EXPECT_EQ(harness.resolver->activated, row.activated ? QStringList { *row.activated } : QStringList {});
    }
}

// Windows come and go while the choices are open: each change asks for them again, one request
// at a time, and the rows that stay keep the labels the user may already have read.
TEST(HotkeyManagerChoiceLabelTest, WindowChangesRefreshTheOpenChoicesOneRequestAtATime)
{
    EngineHarness harness;
    harness.resolver->resolution = listOf({ u"w1"_s, u"w2"_s });
    harness.create();
    HotkeyManager &engine = *harness.engine;

    // No choices open: nothing is asked.
    engine.refreshShownDynamicChoices();
    harness.executor.drain();
    EXPECT_EQ(harness.resolver->refreshCount, 0);

    ASSERT_TRUE(engine.handleKeyToken(u"ctrl+k"_s));
    harness.executor.drain();
    ASSERT_TRUE(engine.interactionState().is(InteractionState::Kind::DynamicChoice));
    // Opening the choices has already asked for a refresh once or more, so the later check counts
    // from here and not from zero.
    const int afterShowing = harness.resolver->refreshCount;
    EXPECT_EQ(rowTexts(engine.hintOptionsWithNames()), (QStringList { u"j=w1"_s, u"f=w2"_s }));

    // Three changes while the first request is on its way make two requests in all.
    harness.resolver->refreshAnswers.push_back(
        PluginDynamicChoiceRefresh::refreshed(listOf({ u"w3"_s, u"w1"_s, u"w2"_s })));
    harness.resolver->refreshAnswers.push_back(PluginDynamicChoiceRefresh::refreshed(listOf({ u"w3"_s, u"w2"_s })));
    // Three calls without a drain in between. The first sends a request, and the other two find it
    // still on its way and together lead to a single request after it.
    engine.refreshShownDynamicChoices();
    engine.refreshShownDynamicChoices();
    engine.refreshShownDynamicChoices();
    harness.executor.drain();
    EXPECT_EQ(harness.resolver->refreshCount, afterShowing + 2);
    // The first answer adds w3, which gets k, since w1 and w2 hold j and f. The second answer
    // drops w1, and the two remaining rows keep their labels, so j is simply gone and is not given
    // out anew.
    EXPECT_EQ(rowTexts(engine.hintOptionsWithNames()), (QStringList { u"k=w3"_s, u"f=w2"_s }));

    ASSERT_TRUE(engine.handleKeyToken(u"f"_s));
    harness.executor.advance(1.0);
    EXPECT_EQ(harness.resolver->activated, QStringList { u"w2"_s });
}

// A label read next to a window that has closed must not pick a window that appears later in the
// same offer: the newcomer gets a label not shown before, and the gone label types as an unknown key.
TEST(HotkeyManagerChoiceLabelTest, LabelsOfGoneRowsAreNotHandedOnWhileTheChoicesAreOpen)
{
    struct Row
    {
        const char *name;
        PluginDynamicChoiceResolution first;
        std::vector<PluginDynamicChoiceResolution> refreshes; // one window event each
        QStringList rows;
        QString typed;
        std::optional<QString> activated;
    };
    // In the first row w1, w2 and w3 get j, f and k. When w2 closes and w4 appears, f is free but
    // was already shown, so w4 gets d. Typing f then selects nothing, which is better than
    // switching to a window the user did not mean.
    const std::vector<Row> rows {
        { "GeneratedLabels", listOf({ u"w1"_s, u"w2"_s, u"w3"_s }),
            { listOf({ u"w1"_s, u"w3"_s }), listOf({ u"w1"_s, u"w3"_s, u"w4"_s }) },
            { u"j=w1"_s, u"k=w3"_s, u"d=w4"_s }, u"f"_s, std::nullopt },
        // Titles propose their first letters; the newcomer's proposal is the gone row's label.
        { "ProposedLabels", listOf({ u"alpha"_s, u"foxtrot"_s, u"hotel"_s }, { u"a"_s, u"f"_s, u"h"_s }),
            { listOf({ u"alpha"_s, u"hotel"_s }, { u"a"_s, u"h"_s }),
                listOf({ u"alpha"_s, u"hotel"_s, u"foxglove"_s }, { u"a"_s, u"h"_s, u"f"_s }) },
            { u"a=alpha"_s, u"h=hotel"_s, u"j=foxglove"_s }, u"f"_s, std::nullopt },
        { "GoneAndNewInOneRefresh", listOf({ u"w1"_s, u"w2"_s, u"w3"_s }), { listOf({ u"w1"_s, u"w4"_s, u"w3"_s }) },
            { u"j=w1"_s, u"d=w4"_s, u"k=w3"_s }, u"f"_s, std::nullopt },
        // The window itself coming back is no other row: it gets its label again.
        { "ReturningRowGetsItsLabelBack", listOf({ u"w1"_s, u"w2"_s, u"w3"_s }),
            { listOf({ u"w1"_s, u"w3"_s }), listOf({ u"w1"_s, u"w4"_s, u"w3"_s }),
                listOf({ u"w2"_s, u"w1"_s, u"w4"_s, u"w3"_s }) },
            { u"f=w2"_s, u"j=w1"_s, u"d=w4"_s, u"k=w3"_s }, u"f"_s, u"w2"_s },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EngineHarness harness;
        harness.resolver->resolution = row.first;
        harness.create();
        HotkeyManager &engine = *harness.engine;
        ASSERT_TRUE(engine.handleKeyToken(u"ctrl+k"_s));
        harness.executor.drain();
        for (const PluginDynamicChoiceResolution &refreshed : row.refreshes) {
            // One answer is queued, asked for and drained in each turn, so each window event is
            // finished before the next begins and the labels have to survive a chain of refreshes,
            // not just one.
            harness.resolver->refreshAnswers.push_back(PluginDynamicChoiceRefresh::refreshed(refreshed));
            engine.refreshShownDynamicChoices();
            harness.executor.drain();
        }
        ASSERT_TRUE(engine.interactionState().is(InteractionState::Kind::DynamicChoice));
        EXPECT_EQ(rowTexts(engine.hintOptionsWithNames()), row.rows);

        EXPECT_TRUE(engine.handleKeyToken(row.typed));
        harness.executor.advance(1.0);
        EXPECT_EQ(harness.resolver->activated, row.activated ? QStringList { *row.activated } : QStringList {});
        // A label that belongs to no row is treated as an unknown key: it is consumed, and it
        // closes the choices.
        if (!row.activated)
            EXPECT_TRUE(engine.interactionState().is(InteractionState::Kind::Idle));
    }
}

// The item's resolver disappears between the selection and the activation. There is then nobody to
// activate the choice, and the engine must still report something and tidy up as after any other
// action.
TEST(HotkeyManagerChoiceLabelTest, UnregisteredChoiceReportsExecutedAndClears)
{
    EngineHarness harness;
    harness.create();
    HotkeyManager &engine = *harness.engine;
    engine.handleKeyToken(u"ctrl+k"_s);
    harness.executor.drain();
    // Selects App0, whose activation now waits for the end of the pause. The resolver is taken
    // away within that gap.
    engine.handleKeyToken(u"f"_s);
    // The registry forgets the item's resolver when a later resolve finds no choices.
    harness.resolver->resolution.reset();
    // The last root item is the one behind ctrl+k. Resolving it again without any choices makes
    // the registry drop the resolver, just before the pending activation would look for it.
    harness.registry.resolve(engine.rootItems().last());
    harness.executor.advance(0.1);
    EXPECT_TRUE(harness.resolver->activated.isEmpty());
    EXPECT_EQ(engine.lastTriggerInfo(), u"Executed: App0"_s);
    // The report is shown for a limited time. Three more seconds are enough for it to be cleared,
    // with no further key needed.
    harness.executor.advance(3.0);
    EXPECT_FALSE(engine.lastTriggerInfo().has_value());
}

} // namespace
} // namespace pellix::test

namespace pellix::test {
namespace {

using namespace Qt::StringLiterals;

// Nothing shows lastTriggerInfo yet, so the log carries every published result: failures as
// warnings, other results at info level.
TEST(HotkeyManagerResultLogTest, AnActionWithoutHandlerIsAWarningAndAReportlessCommandIsInfo)
{
    EngineHarness harness;
    harness.axTrusted = true;
    harness.create();
    HotkeyManager &engine = *harness.engine;

    // The item on ctrl+u has an action that nothing handles, which gives the warning. It is
    // drained before ctrl+e is pressed, so the two results are logged in a known order.
    engine.handleKeyToken(u"ctrl+u"_s);
    harness.executor.drain();
    engine.handleKeyToken(u"ctrl+e"_s);
    harness.executor.drain();

    std::vector<std::pair<LogLevel, QString>> results;
    for (const auto &entry : harness.log.entries()) {
        // The harness's log also receives lines such as the start of monitoring. Results are told
        // apart by their category, so those other lines do not disturb the count.
        if (entry.category == u"Commands")
            results.emplace_back(entry.level, entry.message);
    }
    // Fatal, because the lines below read both entries by position.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], std::make_pair(LogLevel::Warning, u"No handler found for action: Nothing"_s));
    EXPECT_EQ(results[1].first, LogLevel::Info);
    // The message in the log and the published text must be the same string, since the log stands
    // in for a display of the result.
    EXPECT_EQ(engine.lastTriggerInfo(), results[1].second);
}


TEST(HotkeyManagerResultLogTest, AChosenChoiceLogsItsResultAFailureAsAWarning)
{
    const struct {
        // The resolver's answer to the activation. No value means that it worked, and the engine
        // words the message itself; a text is a failure, which is passed on unchanged and logged
        // as a warning.
        std::optional<QString> answer;
        LogLevel level;
        QString message;
    } rows[] = {
        { std::nullopt, LogLevel::Info, u"Activated: App0"_s },
        { u"Failed to activate: App0"_s, LogLevel::Warning, u"Failed to activate: App0"_s },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.message.toStdString());
        EngineHarness harness;
        harness.create();
        harness.resolver->activationAnswer = row.answer;
        harness.engine->handleKeyToken(u"ctrl+k"_s);
        harness.engine->handleKeyToken(u"f"_s);
        harness.executor.advance(0.5);

        std::vector<std::pair<LogLevel, QString>> results;
        for (const auto &entry : harness.log.entries()) {
            if (entry.category == u"Commands")
                results.emplace_back(entry.level, entry.message);
        }
        // Compares the whole list, so opening the choices with ctrl+k must not log a result of its
        // own, and the activation must log its result exactly once.
        EXPECT_EQ(results, (std::vector<std::pair<LogLevel, QString>> { { row.level, row.message } }));
    }
}

} // namespace
} // namespace pellix::test
