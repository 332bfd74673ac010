/*
 * Drives the suggestion overlay against a recording window backend and checks what ends up on
 * screen, who has the focus and what is logged. Shows are queued on the executor and take effect
 * when it is drained, while hiding and the bridge calls act at once; many tests depend on that
 * difference. An identity number follows the overlay through its life and grows when it appears
 * after being hidden. The last tests go through the presenter that forwards calls to the main
 * thread, first with the manual executor and then with a real worker thread.
 */
#include "FixedWidthTextMeasurer.h"

#include "core/QtMainExecutor.h"
#include "engine/overlay/CurrentSuggestionOverlayPresenter.h"
#include "engine/overlay/SuggestionOverlay.h"
#include "fakes/ManualExecutor.h"
#include "fakes/RecordingLogSink.h"
#include "fakes/RecordingOverlayWindowBackend.h"

#include <QCoreApplication>
#include <QThread>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ostream>
#include <thread>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// Log category under which the overlay writes its bridge messages.
const QString kActivation = u"ApplicationActivation"_s;

// A state with one option, a sequence and a title. The key can be chosen so that a test can tell
// which of several queued shows reached the window.
SuggestionOverlayState hints(const QString &key = u"s"_s)
{
    SuggestionOptionPresentation option;
    option.key = key;
    option.name = u"System"_s;
    return SuggestionOverlayState { { u"ctrl+j"_s }, { option }, u"Rezuze Vuz"_s };
}

class SuggestionOverlayFixture : public testing::Test
{
protected:
    SuggestionOverlayFixture()
    {
        auto backend = std::make_unique<test::RecordingOverlayWindowBackend>();
        // Taken before the move: the overlay then owns the backend, and this plain pointer is only
        // for looking at it. It is valid just as long as the overlay lives.
        window = backend.get();
        overlay = std::make_unique<SuggestionOverlay>(executor, std::move(backend), measurer);
    }

    void showPassive(const SuggestionOverlayState &state = hints())
    {
        overlay->showPassive(state);
        // Runs the queued window work, so that callers see the finished state.
        executor.drain();
    }

    void showInteractive(const SuggestionOverlayState &state = hints())
    {
        overlay->showInteractive(state);
        executor.drain();
    }

    quint64 identity() const { return overlay->presentationSession().identity; }

    test::ManualExecutor executor;
    test::FixedWidthTextMeasurer measurer;
    // Not passed to the overlay, yet it collects what the overlay logs. Tests read it by category.
    test::RecordingLogSink log;
    test::RecordingOverlayWindowBackend *window = nullptr;
    // Declared last, so it is destroyed before the executor and the measurer it was given.
    std::unique_ptr<SuggestionOverlay> overlay;
};

TEST_F(SuggestionOverlayFixture, PassiveShowWaitsOneTurnThenShowsTheRowsWithoutFocus)
{
    overlay->showPassive(hints());
    EXPECT_FALSE(window->hasWindow()) << "the window work belongs to a later main-queue turn";

    executor.drain();
    ASSERT_TRUE(window->isShown());
    EXPECT_EQ(window->windowCreations, 1);
    EXPECT_EQ(window->mode, SuggestionOverlayMode::Passive);
    EXPECT_FALSE(window->allowsActivationBridge);
    EXPECT_FALSE(window->isKey);
    EXPECT_TRUE(window->hasShadow);
    // The height is 48 padding + 28 title + 18 + 36 sequence + 18 + 46 for one row = 194. That
    // puts the corner at (1440 - 420) / 2 = 510 and (875 - 194) / 2 = 340.5.
    EXPECT_EQ(window->frame, QRectF(510, 340.5, 420, 194)); // centred in 1440 x 875
    ASSERT_TRUE(window->content);
    EXPECT_EQ(window->content->presentation,
        SuggestionOverlayPresentation::fromState(hints(), SuggestionOverlayMode::Passive));
    // Identities start at 1 for the first show; 0 means nothing was ever shown.
    EXPECT_EQ(window->content->presentationID, 1u);
    EXPECT_EQ(overlay->passivePresentation(), window->content->presentation);
    // Checks the recorded calls as well as the final state, since a window that took the focus and
    // gave it back would also end up without it.
    EXPECT_FALSE(window->calls.contains(u"makeKey"_s));
    EXPECT_TRUE(log.messages(kActivation).isEmpty());
}

TEST_F(SuggestionOverlayFixture, TheSuperKeyIsShownUnderItsLinuxName)
{
    SuggestionOptionPresentation next;
    next.key = u"cmd+k"_s;
    next.name = u"Kill"_s;
    // The rename applies to a token standing alone and to the modifier inside a chord, in the
    // sequence as well as in the option keys. Other modifiers and the option's name stay as given.
    showPassive(SuggestionOverlayState { { u"cmd"_s, u"ctrl+j"_s }, { next }, u"Keys"_s });
    ASSERT_TRUE(window->content);
    const SuggestionOverlayPresentation &shown = window->content->presentation;
    EXPECT_EQ(shown.sequence, (QList<QString> { u"super"_s, u"ctrl+j"_s }));
    ASSERT_EQ(shown.options.size(), 1);
    EXPECT_EQ(shown.options[0].key, u"super+k"_s);
    EXPECT_EQ(shown.options[0].name, u"Kill"_s);
}

TEST_F(SuggestionOverlayFixture, PassiveEmptyStateHasNoShadow)
{
    // With no options the window still appears, as a passive show with rows would, but without the
    // shadow.
    showPassive(SuggestionOverlayState { { u"ctrl+j"_s }, {}, u"Empty"_s });
    EXPECT_TRUE(window->isShown());
    EXPECT_FALSE(window->hasShadow);
}

// Each step of a script: P passive show, I interactive show, H hide, B begin bridge, E end bridge.
struct IdentityCase
{
    const char *name;
    // One letter per call, run from left to right; an empty script checks the initial state.
    const char *script;
    // Expected count of appearances from hidden, not of show calls: two shows in a row give 1.
    quint64 identity;
    bool shown;
    // Whether the overlay still remembers passive rows at the end, which decides if ending a
    // bridge returns to them or hides the window.
    bool keepsPassiveRows;
};

void PrintTo(const IdentityCase &c, std::ostream *os)
{
    *os << c.name;
}

class SuggestionOverlayIdentityTest : public SuggestionOverlayFixture, public testing::WithParamInterface<IdentityCase>
{
};

TEST_P(SuggestionOverlayIdentityTest, IdentityGrowsOnlyWhenShownAfterBeingHidden)
{
    const IdentityCase &c = GetParam();
    for (const char *step = c.script; *step; ++step) {
        switch (*step) {
        case 'P':
            showPassive();
            break;
        case 'I':
            showInteractive();
            break;
        case 'H':
            overlay->hide();
            break;
        case 'B':
            overlay->beginActivationBridge(u"test"_s);
            break;
        case 'E':
            overlay->endActivationBridge(u"test"_s);
            break;
        }
    }
    EXPECT_EQ(identity(), c.identity);
    EXPECT_EQ(window->isShown(), c.shown);
    EXPECT_EQ(overlay->presentationSession().isVisible, c.shown);
    EXPECT_EQ(overlay->passivePresentation().has_value(), c.keepsPassiveRows);
    // Compared only while something is shown: after a hide the window presents nothing whose
    // identity could matter.
    if (window->content && c.shown) {
        EXPECT_EQ(window->content->presentationID, c.identity);
    }
}

// In "PHP" the first show gets 1, the hide ends it and the second show gets 2. "PBE" stays visible
// throughout and keeps 1. "BEB" has no passive rows, so the end hides the window and the second
// begin counts as a new appearance. "IHE" shows that an end after a hide brings nothing back.
INSTANTIATE_TEST_SUITE_P(Scripts, SuggestionOverlayIdentityTest,
    testing::Values(IdentityCase { "NothingShown", "", 0, false, false },
        IdentityCase { "HideWithoutWindow", "H", 0, false, false },
        IdentityCase { "PassiveTwiceKeepsIdentity", "PP", 1, true, true },
        IdentityCase { "HideThenShowRenews", "PHP", 2, true, true },
        IdentityCase { "InteractiveAfterPassiveKeeps", "PI", 1, true, true },
        IdentityCase { "BridgeOverPassiveKeeps", "PBE", 1, true, true },
        IdentityCase { "InteractiveHiddenThenEndHides", "IHE", 1, false, false },
        IdentityCase { "EmptyBridgeTwice", "BEB", 2, true, false },
        IdentityCase { "PassiveBackAfterInteractive", "IP", 1, true, true }),
    [](const testing::TestParamInfo<IdentityCase> &info) { return std::string(info.param.name); });

TEST_F(SuggestionOverlayFixture, BridgeOverPassiveRowsMovesThemToKeyCapableAndBack)
{
    showPassive();
    // A copy of the passive content, taken before the bridge replaces the window's presentation,
    // to compare with after the end.
    const auto rows = window->content->presentation;
    // Forgets the calls of the passive show, so the check for activateApplication covers the
    // bridge alone.
    window->calls.clear();

    overlay->beginActivationBridge(u"runningAppWindow.privateFocus"_s);
    EXPECT_EQ(window->mode, SuggestionOverlayMode::ActivationBridge);
    EXPECT_TRUE(window->allowsActivationBridge);
    EXPECT_TRUE(window->isKey);
    EXPECT_FALSE(window->hasShadow);
    // Options and title are compared singly because the presentation also carries the mode, which
    // differs during the bridge.
    EXPECT_EQ(window->content->presentation.options, rows.options);
    EXPECT_EQ(window->content->presentation.title, rows.title);
    EXPECT_EQ(window->content->presentationID, 1u);
    EXPECT_FALSE(window->calls.contains(u"activateApplication"_s)) << "begin does not activate the application";

    EXPECT_TRUE(overlay->promoteActivationBridge(u"runningAppWindow.privateFocus"_s));

    overlay->endActivationBridge(u"runningAppWindow.privateFocus"_s);
    EXPECT_TRUE(window->isShown());
    EXPECT_EQ(window->mode, SuggestionOverlayMode::Passive);
    EXPECT_FALSE(window->allowsActivationBridge);
    // Equal as a whole again, mode included, and under the same identity: the rows never left the
    // screen.
    EXPECT_EQ(window->content->presentation, rows);
    EXPECT_EQ(window->content->presentationID, 1u);

    // The order is part of the check. The hide message marks the end of the bridge and is logged
    // here although the window stays visible as a passive one.
    EXPECT_EQ(log.messages(kActivation),
        (QStringList { u"overlayBridge.begin reason=runningAppWindow.privateFocus"_s, u"overlayBridge.show"_s,
            u"overlayBridge.makeKey key=true main=false"_s,
            u"overlayBridge.promote reason=runningAppWindow.privateFocus key=true main=false result=true"_s,
            u"overlayBridge.end reason=runningAppWindow.privateFocus"_s, u"overlayBridge.hide"_s }));
}

TEST_F(SuggestionOverlayFixture, EmptyBridgeIsAnInvisibleOnePointWindowAtTheCentre)
{
    // A second screen to the right of the first, so the centre has to include its offset: 1440 +
    // 1920 / 2 = 2400 and 1050 / 2 = 525.
    window->screen = OverlayScreen { u"screen-1"_s, QRectF(1440, 0, 1920, 1050) };
    overlay->beginActivationBridge(u"runningAppActivateSingleWindow"_s);
    ASSERT_TRUE(window->content);
    EXPECT_EQ(window->content->layout, SuggestionOverlayLayout::bridge());
    EXPECT_EQ(window->frame, QRectF(2400, 525, 1, 1));
    EXPECT_FALSE(window->hasShadow);
    EXPECT_TRUE(window->isKey);
    // No rows are stored for an empty bridge, which is why the end below hides the window instead
    // of returning to passive rows.
    EXPECT_FALSE(overlay->passivePresentation());

    overlay->endActivationBridge(u"runningAppActivateSingleWindow"_s);
    EXPECT_FALSE(window->isShown());
    EXPECT_EQ(window->opacity, 0);
    EXPECT_FALSE(window->allowsActivationBridge);
    // A plain hide() does resign main, as the interactive test shows; the end of a bridge leaves
    // that step out.
    EXPECT_FALSE(window->calls.contains(u"resignMain"_s)) << "ending the bridge does not resign main";
    EXPECT_EQ(identity(), 1u);
}

TEST_F(SuggestionOverlayFixture, InteractiveShowActivatesAndLogs)
{
    showInteractive();
    // Interactive choices use the same key-capable mode as a bridge, but unlike
    // beginActivationBridge this path also activates the application.
    EXPECT_EQ(window->mode, SuggestionOverlayMode::ActivationBridge);
    EXPECT_TRUE(window->isKey);
    EXPECT_TRUE(window->calls.contains(u"activateApplication"_s));
    EXPECT_FALSE(overlay->passivePresentation()) << "dynamic choices are not passive rows";
    EXPECT_EQ(log.messages(kActivation),
        (QStringList { u"overlayBridge.show"_s, u"overlayBridge.makeKey key=true main=false"_s }));

    overlay->hide();
    EXPECT_FALSE(window->isShown());
    // Only the last three calls belong to the hide. Their order matters: transparent first, then
    // off the screen, and main status given up last.
    EXPECT_EQ(window->calls.mid(window->calls.size() - 3),
        (QStringList { u"setOpacity 0"_s, u"orderOut"_s, u"resignMain"_s }));
}

TEST_F(SuggestionOverlayFixture, PromoteAnswersFalseWithoutWindowOrKeyCapability)
{
    EXPECT_FALSE(overlay->promoteActivationBridge(u"runningAppWindow.privateFocus"_s));
    // A promotion works on an existing window and does not create one to satisfy the request.
    EXPECT_FALSE(window->hasWindow());
    EXPECT_EQ(log.messages(kActivation),
        QStringList { u"overlayBridge.promote missingWindow reason=runningAppWindow.privateFocus"_s });
    // Each part compares the complete log, so the messages of the part before have to go.
    log.clear();

    // A window last configured passive is not made key by a promotion.
    showPassive();
    EXPECT_FALSE(overlay->promoteActivationBridge(u"r"_s));
    EXPECT_EQ(window->mode, SuggestionOverlayMode::Passive);
    EXPECT_EQ(log.messages(kActivation),
        QStringList { u"overlayBridge.promote reason=r key=false main=false result=false"_s });
    log.clear();

    // The window system may refuse the focus; the answer says so.
    window->focusSucceeds = false;
    overlay->beginActivationBridge(u"r"_s);
    EXPECT_FALSE(overlay->promoteActivationBridge(u"r"_s));
    EXPECT_EQ(log.messages(kActivation).last(), u"overlayBridge.promote reason=r key=false main=false result=false"_s);
}

TEST_F(SuggestionOverlayFixture, WithoutScreenNothingIsShownOrStored)
{
    window->screen = std::nullopt;
    showPassive();
    EXPECT_FALSE(window->hasWindow());
    EXPECT_FALSE(overlay->passivePresentation());
    // The stored rows, the identity and the window must all stay untouched, as none of the three
    // ways to show can place a window without a screen.
    showInteractive();
    overlay->beginActivationBridge(u"r"_s);
    EXPECT_FALSE(window->hasWindow());
    EXPECT_EQ(identity(), 0u);
    // The begin message is written before the screen is looked up, so it appears even though no
    // show message follows. The check stands before the promotion, which would add a line of its
    // own.
    EXPECT_EQ(log.messages(kActivation), QStringList { u"overlayBridge.begin reason=r"_s });
    EXPECT_FALSE(overlay->promoteActivationBridge(u"r"_s));
}

TEST_F(SuggestionOverlayFixture, EndWithoutScreenLeavesTheBridgeAsItWas)
{
    showPassive();
    overlay->beginActivationBridge(u"r"_s);
    // The screen disappears while the bridge is up. Returning to the passive rows needs a place to
    // put them, so the end changes neither the mode nor the visibility and the rows stay stored.
    window->screen = std::nullopt;
    overlay->endActivationBridge(u"r"_s);
    EXPECT_EQ(window->mode, SuggestionOverlayMode::ActivationBridge);
    EXPECT_TRUE(window->isShown());
    EXPECT_TRUE(overlay->passivePresentation());
}

// A show is deferred one turn while a hide acts at once: without care, a show queued before the
// hide would put the overlay back on screen after the sequence ended.
TEST_F(SuggestionOverlayFixture, HideDropsShowsScheduledBeforeIt)
{
    overlay->showPassive(hints());
    // There is no window to hide yet, but the call still has to cancel the show waiting in the
    // queue.
    overlay->hide();
    executor.drain();
    EXPECT_FALSE(window->hasWindow());
    EXPECT_FALSE(overlay->passivePresentation());
    EXPECT_EQ(identity(), 0u);

    showPassive();
    // Queued on top of a visible passive window, so here the hide has both to take the window down
    // and to cancel the pending show.
    overlay->showInteractive(hints(u"w"_s));
    overlay->hide();
    executor.drain();
    EXPECT_FALSE(window->isShown());
    EXPECT_EQ(window->mode, SuggestionOverlayMode::Passive) << "the stale interactive show never ran";

    // A show scheduled after the hide still runs.
    overlay->showPassive(hints(u"a"_s));
    // Cancels only what was queued before it: "a" is dropped and "b", queued afterwards, appears.
    overlay->hide();
    overlay->showPassive(hints(u"b"_s));
    executor.drain();
    ASSERT_TRUE(window->isShown());
    EXPECT_EQ(window->content->presentation.options.first().key, u"b"_s);
    // The first passive show counted 1 and "b" counts 2. The cancelled shows used up no number.
    EXPECT_EQ(identity(), 2u);
}

// Guards against a use after free: the queued show must not touch the destroyed overlay. Only
// AddressSanitizer sees the fault, so this test has no assertion of its own.
TEST_F(SuggestionOverlayFixture, QueuedShowOutlivingTheOverlayReadsNoFreedMemory)
{
    overlay->showPassive(hints());
    // Destroys the backend too, so the window pointer must not be read after this line.
    overlay.reset();
    executor.drain();
}

// Sets the environment variable for the length of a scope. The destructor removes it even if a
// failed assertion leaves the test early, so later tests in the same process can create windows
// again.
class ScopedTestRunnerVariable
{
public:
    ScopedTestRunnerVariable() { setenv("XCTestConfigurationFilePath", "/tmp/any.xctestconfiguration", 1); }
    ~ScopedTestRunnerVariable() { unsetenv("XCTestConfigurationFilePath"); }
};

TEST_F(SuggestionOverlayFixture, UnderTheTestRunnerNoWindowIsEverCreated)
{
    // The fixture has built the overlay by now, so the variable must be looked at when a call
    // comes in, not in the constructor.
    ScopedTestRunnerVariable runner;
    overlay->showPassive(hints());
    overlay->showInteractive(hints());
    executor.drain();
    overlay->beginActivationBridge(u"r"_s);
    EXPECT_FALSE(overlay->promoteActivationBridge(u"r"_s));
    overlay->endActivationBridge(u"r"_s);
    overlay->hide();
    executor.drain();
    EXPECT_FALSE(window->hasWindow());
    // Not a single backend call and no log line, although each public way to show, promote, end
    // and hide was used; even the begin message is missing.
    EXPECT_TRUE(window->calls.isEmpty());
    EXPECT_TRUE(log.messages(kActivation).isEmpty());
}

TEST_F(SuggestionOverlayFixture, PresenterForwardsOnTheMainThread)
{
    CurrentSuggestionOverlayPresenter presenter(*overlay, executor);
    // The three calls of the presenting interface go through this reference; the bridge calls are
    // made on the concrete presenter.
    SuggestionOverlayPresenting &engineSide = presenter;
    // Only queues the work, as the overlay's own showPassive does, so nothing exists until the
    // drain.
    engineSide.present(hints());
    EXPECT_FALSE(window->hasWindow());
    executor.drain();
    EXPECT_EQ(window->mode, SuggestionOverlayMode::Passive);
    EXPECT_TRUE(window->isShown());

    engineSide.presentInteractive(hints());
    executor.drain();
    EXPECT_EQ(window->mode, SuggestionOverlayMode::ActivationBridge);

    engineSide.hide();
    EXPECT_FALSE(window->isShown()) << "hide acts before it returns";

    // The bridge calls take effect without a drain, because the caller needs their result before
    // it goes on.
    presenter.beginActivationBridge(u"r"_s);
    EXPECT_TRUE(presenter.promoteActivationBridge(u"r"_s));
    presenter.endActivationBridge(u"r"_s);
    // The hide above forgot the passive rows, so the end of this bridge has nothing to return to
    // and hides the window.
    EXPECT_FALSE(window->isShown());
}

// The window code calls the bridge from the command queue: each call must run on the main thread
// and return only once the window is in its new state.
TEST(CurrentSuggestionOverlayPresenterThreads, BridgeCallsFromAWorkerWaitForTheMainThread)
{
    // The real executor instead of the manual one, as the point here is the hop between two actual
    // threads.
    QtMainExecutor mainExecutor;
    test::FixedWidthTextMeasurer measurer;
    auto backend = std::make_unique<test::RecordingOverlayWindowBackend>();
    auto *window = backend.get();
    SuggestionOverlay overlay(mainExecutor, std::move(backend), measurer);
    CurrentSuggestionOverlayPresenter presenter(overlay, mainExecutor);

    // On the main thread itself the hop is a direct call (a blocking queued call would deadlock).
    presenter.hide();

    // Atomic because the main thread polls it while the worker runs. The plain variables below are
    // read only after the join, which makes the worker's writes visible.
    std::atomic<bool> done { false };
    bool promoted = false;
    bool shownAfterBegin = false;
    bool hiddenAfterEnd = false;
    Qt::HANDLE workerThread = nullptr;
    std::thread worker([&] {
        workerThread = QThread::currentThreadId();
        presenter.beginActivationBridge(u"runningAppWindow.privateFocus"_s);
        // Read directly after the call with no waiting, so it is true only if the call returned
        // after the window work was done.
        shownAfterBegin = window->isShown();
        promoted = presenter.promoteActivationBridge(u"runningAppWindow.privateFocus"_s);
        presenter.endActivationBridge(u"runningAppWindow.privateFocus"_s);
        hiddenAfterEnd = !window->isShown();
        done = true;
    });
    // Keeps the event loop of the main thread running while it waits. The worker's calls are
    // carried out there, so joining straight away would leave both threads waiting for each other.
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, 5000);
    worker.join();
    ASSERT_TRUE(finished);
    EXPECT_TRUE(shownAfterBegin);
    EXPECT_TRUE(promoted);
    EXPECT_TRUE(hiddenAfterEnd);
    // Makes sure the calls did come from another thread; otherwise the direct path would have been
    // tested a second time.
    EXPECT_NE(workerThread, QThread::currentThreadId());
}

} // namespace
} // namespace pellix
