// The global keyboard monitor on a real display: XTest keys typed at a recording client (xev),
// with the live X11 tap deciding which of them the client receives.

#include "X11KeyTestSupport.h"

#include "core/Clock.h"
#include "core/QtMainExecutor.h"
#include "engine/KeyRecordingHandler.h"
#include "engine/KeyboardMonitor.h"
#include "engine/KeyboardMonitorFactory.h"
#include "fakes/RecordingLogSink.h"
#include "commands/KeyboardShortcutCommand.h"
#include "platform/x11/KeyboardGrabberProtocol.h"
#include "platform/x11/X11KeyEventPoster.h"
#include "platform/x11/X11KeyboardTapSession.h"
#include "platform/x11/X11KeyboardTapSessionFactory.h"
#include "platform/x11/XKeycodeTable.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <atomic>
#include <set>

#include <csignal>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace pellix {
namespace {

using test::KeyboardHolder;
using test::XKey::A;
using test::XKey::AltL;
using test::XKey::AltR;
using test::XKey::B;
using test::XKey::C;
using test::XKey::ControlL;
using test::XKey::Escape;
using test::XKey::G;
using test::XKey::J;
using test::XKey::K;
using test::XKey::Return;
using test::XKey::S;
using test::XKey::ShiftL;
using test::XKey::X;
using test::XKey::Z;
using test::processState;

class X11KeyboardTapTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(client.activate()) << "the recording client never got the focus"; }

    void TearDown() override
    {
        // Whatever the tap re-typed, it never leaves a key down that the user let go of.
        keyboard.sync();
        EXPECT_TRUE(client.waitOnMain([&] { return keyboard.keysDown().empty(); }))
            << "first key still down: " << (keyboard.keysDown().empty() ? 0 : keyboard.keysDown().front());
    }

    /// The keys the client must not see are typed before `sentinel`, which it must see.
    bool typedUpTo(quint8 sentinel, int count = 1)
    {
        keyboard.sync();
        return client.waitOnMain([&] { return client.pressCount(sentinel) >= count; });
    }

    /// Whether the main thread goes on with an event of its own while the process stays stopped.
    bool mainThreadRunsWhileStopped(pid_t pid)
    {
        bool ranWhileStopped = false;
        bool ran = false;
        QTimer::singleShot(0, [&] {
            ranWhileStopped = processState(pid) == 'T';
            ran = true;
        });
        EXPECT_TRUE(client.waitOnMain([&] { return ran; }, 30000));
        return ranWhileStopped;
    }

    bool sawToken(const QString &token)
    {
        return client.waitOnMain([&] { return tokens.contains(token); });
    }

    std::shared_ptr<X11KeyboardTapSessionFactory> taps = std::make_shared<X11KeyboardTapSessionFactory>();
    test::RecordingClient client;
    test::XTestKeyboard keyboard;
    QStringList tokens;
    std::function<bool(const QString &)> decide = [](const QString &) { return false; };
    KeyboardMonitor monitor { [this](const QString &token) {
                                 tokens.append(token);
                                 return decide(token);
                             },
        taps, QtMainExecutor::shared(), SteadyClock::shared(), [] { return 0.25; } };
};

TEST_F(X11KeyboardTapTest, ConfiguredChordNeverReachesTheClientWhileOtherKeysDo)
{
    decide = [](const QString &token) { return token == u"ctrl+j"_s; };
    monitor.setInterceptedTokens({ u"ctrl+j"_s });
    ASSERT_TRUE(monitor.start());

    keyboard.chord({ ControlL }, J);
    keyboard.tap(A);
    ASSERT_TRUE(typedUpTo(A));
    ASSERT_TRUE(sawToken(u"a"_s)) << "an ungrabbed key is observed after the client got it";
    EXPECT_EQ(client.pressCount(J), 0);
    EXPECT_EQ(client.releaseCount(J), 1) << "key-up events reach the applications";
    EXPECT_EQ(client.pressCount(ControlL), 1);
    EXPECT_EQ(tokens, (QStringList { u"ctrl+j"_s, u"a"_s }));

    // A plain j is not the configured chord.
    keyboard.tap(J);
    ASSERT_TRUE(typedUpTo(J));
    ASSERT_TRUE(sawToken(u"j"_s));
}

TEST_F(X11KeyboardTapTest, ShortcutSentByPellixPassesItsOwnGrabs)
{
    // The sent chord is a configured first step: caught by our grab, the application would never
    // get it and the engine would open a sequence that swallows the next key.
    decide = [](const QString &token) { return token == u"ctrl+j"_s; };
    monitor.setInterceptedTokens({ u"ctrl+j"_s });
    ASSERT_TRUE(monitor.start());

    const KeyboardShortcutPlatform platform = makeX11KeyboardShortcutPlatform();
    const QList<KeyboardShortcutEvent> events
        = KeyboardShortcutCommand::makeEvents(XKeycodeTable::virtualKeyCode(J), u"ctrl+j"_s);
    ASSERT_TRUE(KeyboardShortcutCommand::postGlobalRoute(events, platform.global));
    keyboard.tap(A);
    ASSERT_TRUE(typedUpTo(A));
    EXPECT_EQ(client.pressCount(J), 1);
    EXPECT_EQ(client.pressCount(ControlL), 1);
    EXPECT_FALSE(tokens.contains(u"ctrl+j"_s)) << tokens.join(u' ').toStdString();

    // The user's own chord is still a step.
    keyboard.chord({ ControlL }, J);
    ASSERT_TRUE(sawToken(u"ctrl+j"_s));
}

TEST_F(X11KeyboardTapTest, OpenSequenceSwallowsEverythingUntilEscape)
{
    decide = [this](const QString &token) {
        if (token == u"ctrl+j"_s) {
            monitor.suppress(std::nullopt);
            return true;
        }
        if (token == u"escape"_s) {
            monitor.clearSuppression();
            return true;
        }
        return false;
    };
    monitor.setInterceptedTokens({ u"ctrl+j"_s });
    ASSERT_TRUE(monitor.start());

    keyboard.chord({ ControlL }, J);
    keyboard.tap(A);
    keyboard.tap(B);
    keyboard.chord({ ShiftL }, S);
    keyboard.tap(Escape);
    keyboard.tap(C);
    ASSERT_TRUE(typedUpTo(C));
    ASSERT_TRUE(sawToken(u"c"_s));
    for (const quint8 key : { J, A, B, ShiftL, S, Escape })
        EXPECT_EQ(client.pressCount(key), 0) << "keycode " << int(key);
    EXPECT_EQ(tokens, (QStringList { u"ctrl+j"_s, u"a"_s, u"b"_s, u"shift+s"_s, u"escape"_s, u"c"_s }));
}

TEST_F(X11KeyboardTapTest, KeyPassedDuringTheGrabReachesTheClientWithItsModifiers)
{
    // "x" ends the sequence without consuming it: it reaches the client in its place, with shift.
    decide = [this](const QString &token) {
        if (token == u"ctrl+j"_s) {
            monitor.suppress(std::nullopt);
            return true;
        }
        if (token == u"shift+x"_s) {
            monitor.clearSuppression();
            return false;
        }
        return false;
    };
    monitor.setInterceptedTokens({ u"ctrl+j"_s });
    ASSERT_TRUE(monitor.start());

    keyboard.chord({ ControlL }, J);
    keyboard.chord({ ShiftL }, X);
    keyboard.tap(C);
    ASSERT_TRUE(typedUpTo(C));
    ASSERT_TRUE(sawToken(u"c"_s));
    EXPECT_EQ(client.pressCount(J), 0);
    ASSERT_EQ(client.pressCount(X), 1);
    // The client gets the key itself, with the state it was typed in.
    for (const test::ClientKeyEvent &e : client.events()) {
        if (e.keycode == X && e.isPress) {
            EXPECT_EQ(e.keysym, "X");
        }
    }
    EXPECT_EQ(tokens, (QStringList { u"ctrl+j"_s, u"shift+x"_s, u"c"_s }));
}

TEST_F(X11KeyboardTapTest, ControlAltGrChordIsTheClientsAndNoStep)
{
    // A German layout: AltGr is ISO_Level3_Shift on Mod5, and Control+AltGr+j types a character.
    ASSERT_EQ(std::system("setxkbmap de"), 0);
    struct RestoreLayout
    {
        ~RestoreLayout() { EXPECT_EQ(std::system("setxkbmap us"), 0); }
    } restoreLayout;
    decide = [](const QString &token) { return token == u"ctrl+j"_s; };
    monitor.setInterceptedTokens({ u"ctrl+j"_s });
    ASSERT_TRUE(monitor.start());

    for (const int delayMs : { 0, 30 }) {
        SCOPED_TRACE(delayMs);
        tokens.clear();
        const int sentinels = client.pressCount(A);
        test::Typist typist(client, test::KeyScript().chord({ ControlL, AltR }, J).chord({ ControlL }, J).tap({ A }),
            std::chrono::milliseconds(delayMs));
        ASSERT_TRUE(client.waitOnMain([&] { return typist.isDone() && client.pressCount(A) > sentinels; }));
        ASSERT_TRUE(sawToken(u"a"_s));
        EXPECT_EQ(tokens, (QStringList { u"ctrl+j"_s, u"a"_s })) << "only the plain chord is a token";
    }
    EXPECT_EQ(client.transcript({ { J, 'j' }, { A, 'a' } }), "+j -j -j +a -a +j -j -j +a -a")
        << "the AltGr chord reaches the client; the plain chord's press does not";
}

TEST_F(X11KeyboardTapTest, PassthroughGroupFirstKeyReachesTheClient)
{
    // "g" opens a passthrough group: it passes, and only the continuation "x" is withheld.
    decide = [this](const QString &token) {
        const bool continues = token == u"x"_s && tokens.size() >= 2 && tokens[tokens.size() - 2] == u"g"_s;
        return continues;
    };
    monitor.setInterceptedTokens({ u"g"_s, u"x"_s });
    ASSERT_TRUE(monitor.start());

    keyboard.tap(G);
    keyboard.tap(X);
    keyboard.tap(A);
    ASSERT_TRUE(typedUpTo(A));
    ASSERT_TRUE(sawToken(u"a"_s));
    EXPECT_EQ(client.pressCount(G), 1);
    EXPECT_EQ(client.pressCount(X), 0);
    EXPECT_EQ(tokens, (QStringList { u"g"_s, u"x"_s, u"a"_s }));
}

TEST_F(X11KeyboardTapTest, RecorderRecordsAChordTheClientNeverSees)
{
    KeyRecordingEnvironment environment;
    environment.monitorFactory
        = std::make_shared<KeyboardMonitorFactory>(taps, QtMainExecutor::shared(), SteadyClock::shared());
    QList<QStringList> completions;
    KeyRecordingHandler recorder(
        KeyRecordingHandler::CompletionMode::Manual, std::nullopt,
        [&completions](const QStringList &tokens) { completions.append(tokens); }, {}, {}, environment);
    recorder.start();
    ASSERT_TRUE(recorder.isUsingGlobalMonitor());
    // The tap takes the keyboard without holding up the recorder; it has it in a moment.
    ASSERT_TRUE(client.waitOnMain([&] { return keyboard.isKeyboardTakenByAnother(); }));

    keyboard.press(ControlL);
    keyboard.press(ShiftL);
    keyboard.tap(K);
    keyboard.release(ShiftL);
    keyboard.release(ControlL);
    keyboard.tap(Return);
    keyboard.sync();
    ASSERT_TRUE(client.waitOnMain([&] { return !completions.isEmpty(); }));
    EXPECT_EQ(completions.front(), QStringList { u"ctrl+shift+k"_s });

    keyboard.tap(A);
    ASSERT_TRUE(typedUpTo(A)) << "the keyboard is the applications' again after the recording";
    for (const quint8 key : { ControlL, ShiftL, K, Return })
        EXPECT_EQ(client.pressCount(key), 0) << "keycode " << int(key);
}

TEST_F(X11KeyboardTapTest, StalledMainThreadDoesNotFreezeTheKeyboard)
{
    std::atomic<bool> stalled { false };
    std::atomic<bool> stallOver { false };
    decide = [&](const QString &token) {
        if (token != u"ctrl+j"_s)
            return false;
        stalled = true;
        // The main thread hangs while the key is frozen, longer than a key waits for one that runs.
        std::this_thread::sleep_for(4000ms);
        stallOver = true;
        return true;
    };
    monitor.setInterceptedTokens({ u"ctrl+j"_s });
    ASSERT_TRUE(monitor.start());

    std::atomic<bool> typedDuringStall { false };
    std::thread typist([&] {
        test::XTestKeyboard second;
        second.chord({ ControlL }, J);
        second.tap(A);
        second.sync();
        // Both keys reach the client within the two and a half seconds a key the main thread has
        // begun to decide waits at most (and a second for a loaded machine), long before it is back.
        typedDuringStall = client.waitFor([&] { return client.pressCount(A) == 1; }, 3500ms) && !stallOver;
    });
    ASSERT_TRUE(client.waitOnMain([&] { return stallOver.load(); }, 30000));
    typist.join();
    EXPECT_TRUE(stalled);
    EXPECT_TRUE(typedDuringStall);
    EXPECT_EQ(client.pressCount(J), 1) << "the unanswered chord was let through";
    // The late answer changes nothing, and the tap works on.
    keyboard.tap(C);
    ASSERT_TRUE(typedUpTo(C));
}

/// The children the main thread of this process started, by pid.
std::set<pid_t> childrenOfTheMainThread()
{
    QFile list(u"/proc/self/task/%1/children"_s.arg(::getpid()));
    std::set<pid_t> pids;
    if (list.open(QIODevice::ReadOnly))
        for (const QByteArray &pid : list.readAll().split(' '))
            if (const int value = pid.trimmed().toInt(); value > 0)
                pids.insert(value);
    return pids;
}

bool isGrabber(pid_t pid)
{
    QFile name(u"/proc/%1/comm"_s.arg(pid));
    return name.open(QIODevice::ReadOnly) && name.readAll().startsWith("pellix-keyboard");
}

/// The child of the main thread that is not among the known ones (the last, should there be
/// several), or -1.
pid_t newChildOfTheMainThread(const std::set<pid_t> &known)
{
    pid_t child = -1;
    for (const pid_t pid : childrenOfTheMainThread())
        if (!known.contains(pid))
            child = pid;
    return child;
}

TEST_F(X11KeyboardTapTest, GrabberStoppedInItsStartLeavesTheMainThreadFree)
{
    // The tap's grabber is started by the main thread, so it is the one new child after the start.
    const std::set<pid_t> before = childrenOfTheMainThread();
    monitor.setInterceptedTokens({ u"ctrl+j"_s });
    ASSERT_TRUE(monitor.start());
    const pid_t grabber = newChildOfTheMainThread(before);
    ASSERT_GT(grabber, 0);

    // Its replacement is stopped the moment it appears, long before it has connected to the display.
    std::atomic<pid_t> stopped { -1 };
    std::atomic<bool> watching { true };
    // Known before the kill: a watcher slow to start must not count the replacement as known.
    const std::set<pid_t> known = childrenOfTheMainThread();
    std::thread watcher([&] {
        while (watching && stopped < 0) {
            for (const pid_t pid : childrenOfTheMainThread()) {
                // Only once it runs the grabber: stopped between its fork and its exec, it would
                // hold the main thread in posix_spawn for good.
                if (!known.contains(pid) && pid != grabber && isGrabber(pid) && ::kill(pid, SIGSTOP) == 0) {
                    stopped = pid;
                    break;
                }
            }
        }
    });
    ASSERT_EQ(::kill(grabber, SIGKILL), 0);
    const bool replaced = client.waitOnMain([&] { return stopped > 0; }, 10000);
    watching = false;
    watcher.join();
    ASSERT_TRUE(replaced) << "no replacement was started";
    // A stop takes effect once the process is scheduled, which a loaded machine delays.
    ASSERT_TRUE(client.waitOnMain([&] { return processState(stopped) == 'T'; }, 10000));
    // The main thread goes on with its events while the replacement is stuck in its start.
    EXPECT_TRUE(mainThreadRunsWhileStopped(stopped)) << "the main thread waited for the stopped grabber";

    // Continued, the replacement takes the chord.
    ::kill(stopped, SIGCONT);
    QElapsedTimer sinceChord;
    EXPECT_TRUE(client.waitOnMain(
        [&] {
            if (tokens.contains(u"ctrl+j"_s))
                return true;
            if (!sinceChord.isValid() || sinceChord.elapsed() > 200) {
                keyboard.chord({ ControlL }, J);
                keyboard.sync();
                sinceChord.start();
            }
            return false;
        },
        20000))
        << "the replacement never took the chord";
    keyboard.tap(A);
    ASSERT_TRUE(typedUpTo(A));
}

TEST_F(X11KeyboardTapTest, GrabberStoppedWhileGrabsAreAskedForLeavesTheMainThreadFree)
{
    decide = [](const QString &token) { return token == u"ctrl+k"_s; };
    const std::set<pid_t> before = childrenOfTheMainThread();
    monitor.setInterceptedTokens({ u"ctrl+j"_s });
    ASSERT_TRUE(monitor.start());
    const pid_t grabber = newChildOfTheMainThread(before);
    ASSERT_GT(grabber, 0);
    ASSERT_EQ(::kill(grabber, SIGSTOP), 0);
    ASSERT_TRUE(client.waitOnMain([&] { return processState(grabber) == 'T'; }, 10000));

    // A new chord and the keyboard of an open window are asked for while it cannot answer.
    monitor.setInterceptedTokens({ u"ctrl+j"_s, u"ctrl+k"_s });
    monitor.suppress(std::nullopt);
    const bool ranWhileStopped = mainThreadRunsWhileStopped(grabber);
    ::kill(grabber, SIGCONT);
    EXPECT_TRUE(ranWhileStopped) << "the main thread waited for the stopped grabber";

    // Continued, it answers: the open window has the keyboard, and keys typed now are the
    // handler's, once each.
    ASSERT_TRUE(client.waitOnMain([&] { return keyboard.isKeyboardTakenByAnother(); }, 20000))
        << "the keyboard grab asked for was never taken";
    keyboard.tap(B);
    ASSERT_TRUE(sawToken(u"b"_s));
    monitor.clearSuppression();
    ASSERT_TRUE(client.waitOnMain([&] { return keyboard.waitUntilKeyboardIsFree(1ms); }, 20000));
    // The chord asked for is grabbed.
    keyboard.chord({ ControlL }, K);
    keyboard.tap(A);
    ASSERT_TRUE(typedUpTo(A));
    ASSERT_TRUE(sawToken(u"a"_s));
    EXPECT_EQ(client.pressCount(B), 0);
    EXPECT_EQ(client.pressCount(K), 0);
    EXPECT_EQ(tokens, (QStringList { u"b"_s, u"ctrl+k"_s, u"a"_s }));
    EXPECT_EQ(grabber, newChildOfTheMainThread(before)) << "the grabber was replaced: it was taken for one that does not answer";
}

TEST_F(X11KeyboardTapTest, ManyChordsAreGrabbedInOneGoWithoutLosingTheGrabber)
{
    // A configuration with many first steps: four grabs per chord, and as many ungrabs when they
    // are swapped for others, far more requests at once than the grabber's socket takes.
    test::RecordingLogSink log;
    const auto chords = [](const QStringList &prefixes) {
        QStringList list;
        for (const QString &prefix : prefixes)
            for (char letter = 'a'; letter <= 'z'; ++letter)
                list.append(prefix + QLatin1Char(letter));
        return list;
    };
    const QStringList ctrlChords = chords({ u"ctrl+"_s, u"ctrl+shift+"_s, u"ctrl+alt+"_s });
    const QStringList altChords = chords({ u"alt+"_s, u"alt+shift+"_s, u"ctrl+alt+shift+"_s });
    decide = [](const QString &token) { return token.contains(u'+'); };
    monitor.setInterceptedTokens(ctrlChords);
    ASSERT_TRUE(monitor.start());
    // The grabber takes them in order: once the last one is there, all are.
    const auto lastIsGrabbed = [&](quint16 modifiers) {
        return client.waitOnMain([&] { return keyboard.isGrabbedByAnother(Z, modifiers); });
    };
    monitor.setInterceptedTokens(altChords);
    ASSERT_TRUE(lastIsGrabbed(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT));
    monitor.setInterceptedTokens(ctrlChords);
    ASSERT_TRUE(lastIsGrabbed(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));

    keyboard.chord({ ControlL }, J);
    keyboard.chord({ ControlL, ShiftL }, K);
    keyboard.chord({ ControlL, AltL }, Z);
    keyboard.chord({ AltL }, K);
    keyboard.tap(A);
    ASSERT_TRUE(typedUpTo(A));
    ASSERT_TRUE(sawToken(u"a"_s));
    EXPECT_EQ(tokens, (QStringList { u"ctrl+j"_s, u"ctrl+shift+k"_s, u"ctrl+alt+z"_s, u"alt+k"_s, u"a"_s }));
    EXPECT_EQ(client.pressCount(J), 0);
    EXPECT_EQ(client.pressCount(Z), 0);
    EXPECT_EQ(client.pressCount(K), 1) << "a chord no longer configured reaches the client";
    EXPECT_TRUE(log.messages(u"KeyboardMonitor"_s).isEmpty())
        << log.messages(u"KeyboardMonitor"_s).join(u"\n"_s).toStdString();
}

TEST_F(X11KeyboardTapTest, KeyTheWatchdogPassedIsNotShownToTheHandlerLater)
{
    decide = [](const QString &) { return true; };
    monitor.setInterceptedTokens({ u"g"_s });
    ASSERT_TRUE(monitor.start());

    keyboard.tap(G);
    keyboard.sync();
    // Blocking without running the event loop: only the watchdog can hand the frozen key on.
    ASSERT_TRUE(client.waitFor([&] { return client.pressCount(G) == 1; }, 5s));
    keyboard.tap(A);
    ASSERT_TRUE(typedUpTo(A));
    ASSERT_TRUE(sawToken(u"a"_s));
    EXPECT_EQ(tokens, QStringList { u"a"_s }) << "the client got g, so the handler must not act on it as well";
}

TEST_F(X11KeyboardTapTest, StalledMainThreadGivesAHeldKeyboardBack)
{
    std::atomic<bool> stallOver { false };
    std::atomic<bool> typistDone { false };
    decide = [&](const QString &token) {
        if (token == u"ctrl+j"_s) {
            monitor.suppress(std::nullopt);
            return true;
        }
        if (token == u"s"_s) {
            // Busy while the sequence holds the keyboard, until the typist has seen what it waits
            // for (or given up): a loaded machine gets all the time it needs.
            const auto giveUp = std::chrono::steady_clock::now() + 20s;
            while (!typistDone && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(10ms); // polling the typist, not a wait for an outcome
            stallOver = true;
        }
        return false;
    };
    monitor.setInterceptedTokens({ u"ctrl+j"_s });
    ASSERT_TRUE(monitor.start());
    keyboard.chord({ ControlL }, J);
    keyboard.sync();
    ASSERT_TRUE(sawToken(u"ctrl+j"_s));

    std::atomic<bool> typedDuringStall { false };
    std::thread typist([&] {
        test::XTestKeyboard second;
        second.tap(S);
        second.sync();
        // Once the keyboard is free again (another client could grab it), keys reach the client.
        const bool released = second.waitUntilKeyboardIsFree(8s);
        second.tap(A);
        second.sync();
        typedDuringStall = released && client.waitFor([&] { return client.pressCount(A) == 1; }, 8s) && !stallOver;
        typistDone = true;
    });
    ASSERT_TRUE(client.waitOnMain([&] { return stallOver.load(); }, 30000));
    typist.join();
    EXPECT_TRUE(typedDuringStall);
}

TEST_F(X11KeyboardTapTest, KeptKeysReachTheClientByThemselvesWhenTheShortcutNeverComes)
{
    // The last step keeps the keys typed after it, and then the main thread stops, as a process
    // stopped right after the step: nothing is ever typed ahead of the kept keys. The grabber gives
    // them to the client on its own once its limit for keeping has passed.
    const auto limit = std::chrono::milliseconds(grabber::kMaxKeepMilliseconds);
    bool kept = false;
    bool arrived = false;
    bool stallOver = false;
    decide = [&](const QString &token) {
        if (token != u"ctrl+j"_s)
            return false;
        kept = monitor.keepKeys();
        // Runs once the step is answered; the main thread does nothing else meanwhile.
        QTimer::singleShot(0, [&] {
            keyboard.tap(A);
            keyboard.sync();
            arrived = client.waitFor([&] { return client.pressCount(A) == 1; }, limit + 3s);
            stallOver = true;
        });
        return true;
    };
    monitor.setInterceptedTokens({ u"ctrl+j"_s });
    ASSERT_TRUE(monitor.start());

    keyboard.chord({ ControlL }, J);
    keyboard.sync();
    ASSERT_TRUE(client.waitOnMain([&] { return stallOver; }, 30000));
    EXPECT_TRUE(kept);
    EXPECT_TRUE(arrived) << "the kept key waited for a shortcut that never came";
    monitor.releaseKeptKeys();
    keyboard.tap(C);
    ASSERT_TRUE(typedUpTo(C));
    EXPECT_EQ(client.pressCount(A), 1);
}

TEST_F(X11KeyboardTapTest, HeldKeysOutwaitTheWatchdogAndAreDecidedOnceLetGo)
{
    test::RecordingLogSink log;
    // The handler opens the window on ctrl+j and holds the keys after it; "x" later closes it.
    decide = [this](const QString &token) {
        if (token == u"ctrl+j"_s) {
            monitor.suppress(std::nullopt);
            EXPECT_TRUE(monitor.holdKeys());
            return true;
        }
        if (token == u"x"_s) {
            monitor.clearSuppression();
            return true;
        }
        return false;
    };
    monitor.setInterceptedTokens({ u"ctrl+j"_s });
    ASSERT_TRUE(monitor.start());

    keyboard.chord({ ControlL }, J);
    keyboard.tap(X);
    keyboard.tap(A);
    keyboard.sync();
    // Longer than the grabber's watchdog (0.5 s), as a demonstration-mode pause is: the event loop
    // runs, yet neither the handler nor the client gets a key.
    EXPECT_FALSE(client.waitOnMain([&] { return client.pressCount(A) > 0 || tokens.size() > 1; }, 800));
    EXPECT_EQ(tokens, QStringList { u"ctrl+j"_s });

    monitor.resumeKeys();
    ASSERT_TRUE(typedUpTo(A));
    // A key that passes reaches the client and the handler side by side; either may come first.
    ASSERT_TRUE(sawToken(u"a"_s)) << tokens.join(u' ').toStdString();
    EXPECT_EQ(tokens, (QStringList { u"ctrl+j"_s, u"x"_s, u"a"_s }));
    EXPECT_EQ(client.pressCount(X), 0);
    EXPECT_EQ(client.pressCount(A), 1);
    EXPECT_TRUE(log.messages(u"KeyboardMonitor"_s).isEmpty());
}

TEST_F(X11KeyboardTapTest, HoldingNobodyEndsLetsTheKeysGoOnItsOwn)
{
    test::RecordingLogSink log;
    decide = [this](const QString &token) {
        if (token != u"ctrl+j"_s) {
            monitor.clearSuppression();
            return false;
        }
        monitor.suppress(std::nullopt);
        monitor.holdKeys();
        return true;
    };
    monitor.setInterceptedTokens({ u"ctrl+j"_s });
    ASSERT_TRUE(monitor.start());

    keyboard.chord({ ControlL }, J);
    keyboard.tap(A);
    keyboard.sync();
    // After a second of holding the key is decided after all; passed, it is replayed to the client.
    ASSERT_TRUE(client.waitOnMain([&] { return client.pressCount(A) == 1; }, 3000));
    EXPECT_EQ(tokens, (QStringList { u"ctrl+j"_s, u"a"_s }));
    EXPECT_EQ(log.messages(u"KeyboardMonitor"_s).size(), 1);
}

TEST_F(X11KeyboardTapTest, HeldKeyRepeatsAreSwallowedInsideTheWindowAndGiveNoToken)
{
    decide = [this](const QString &token) {
        if (token == u"ctrl+j"_s) {
            monitor.suppress(std::nullopt);
            return true;
        }
        if (token == u"escape"_s) {
            monitor.clearSuppression();
            return true;
        }
        return false;
    };
    monitor.setInterceptedTokens({ u"ctrl+j"_s });
    ASSERT_TRUE(monitor.start());

    // A second press without a release is what the server makes of a held key.
    keyboard.press(ControlL);
    keyboard.press(J);
    keyboard.press(J);
    keyboard.press(J);
    keyboard.release(J);
    keyboard.release(ControlL);
    keyboard.press(A);
    keyboard.press(A);
    keyboard.release(A);
    keyboard.tap(Escape);
    keyboard.tap(C);
    ASSERT_TRUE(typedUpTo(C));
    ASSERT_TRUE(sawToken(u"c"_s));
    EXPECT_EQ(client.pressCount(J), 0);
    EXPECT_EQ(client.pressCount(A), 0);
    EXPECT_EQ(tokens, (QStringList { u"ctrl+j"_s, u"a"_s, u"escape"_s, u"c"_s }));

    // Outside the window a held key nobody consumes passes, and its repeats give no token.
    keyboard.press(B);
    keyboard.press(B);
    keyboard.release(B);
    keyboard.tap(C);
    ASSERT_TRUE(typedUpTo(C, 2));
    ASSERT_TRUE(client.waitOnMain([&] { return tokens.count(u"c"_s) == 2; })) << tokens.join(u" "_s).toStdString();
    EXPECT_GE(client.pressCount(B), 1);
    EXPECT_EQ(tokens.count(u"b"_s), 1);
}

TEST_F(X11KeyboardTapTest, StoppedMonitorLeavesNoGrabBehind)
{
    decide = [this](const QString &token) {
        monitor.suppress(std::nullopt);
        return token == u"ctrl+j"_s;
    };
    monitor.setInterceptedTokens({ u"ctrl+j"_s });
    ASSERT_TRUE(monitor.start());
    keyboard.chord({ ControlL }, J);
    keyboard.sync();
    ASSERT_TRUE(sawToken(u"ctrl+j"_s));
    // The chord is answered once the window holds the keyboard; stopped before, it would go on.
    ASSERT_TRUE(client.waitOnMain([&] { return keyboard.isKeyboardTakenByAnother(); }));
    monitor.stop();

    keyboard.chord({ ControlL }, J);
    keyboard.tap(A);
    ASSERT_TRUE(typedUpTo(A));
    EXPECT_EQ(client.pressCount(J), 1);
}

TEST_F(X11KeyboardTapTest, KeymapChangeKeepsTheChordsIntercepted)
{
    test::RecordingLogSink log;
    decide = [](const QString &token) { return token == u"ctrl+j"_s; };
    monitor.setInterceptedTokens({ u"ctrl+j"_s });
    ASSERT_TRUE(monitor.start());
    // A new keymap (as on a layout switch) makes the tap read it again and grab anew.
    ASSERT_EQ(std::system("setxkbmap -layout us -variant intl"), 0);
    ASSERT_EQ(std::system("setxkbmap -layout us"), 0);
    keyboard.chord({ ControlL }, J);
    keyboard.tap(A);
    ASSERT_TRUE(typedUpTo(A));
    ASSERT_TRUE(sawToken(u"a"_s));
    EXPECT_EQ(client.pressCount(J), 0);
    EXPECT_TRUE(tokens.contains(u"ctrl+j"_s));
    EXPECT_TRUE(log.messages(u"KeyboardMonitor"_s).isEmpty());
}

TEST_F(X11KeyboardTapTest, NewInterceptedTokensAreGrabbedInPlaceOfTheOld)
{
    // The engine hands over the first steps of its index whenever the configuration changes.
    monitor.setInterceptedTokens({ u"ctrl+j"_s });
    decide = [](const QString &) { return true; };
    ASSERT_TRUE(monitor.start());
    keyboard.chord({ ControlL }, J);
    ASSERT_TRUE(sawToken(u"ctrl+j"_s));

    monitor.setInterceptedTokens({ u"ctrl+k"_s });
    // The grabs change without holding up the caller; the new one is there in a moment.
    ASSERT_TRUE(client.waitOnMain([&] { return keyboard.isGrabbedByAnother(K, XCB_MOD_MASK_CONTROL); }));
    keyboard.chord({ ControlL }, J);
    keyboard.chord({ ControlL }, K);
    keyboard.tap(A);
    ASSERT_TRUE(typedUpTo(A));
    ASSERT_TRUE(sawToken(u"a"_s));
    EXPECT_EQ(client.pressCount(J), 1) << "a chord no longer configured is the applications' again";
    EXPECT_EQ(client.pressCount(K), 0);
    EXPECT_EQ(tokens, (QStringList { u"ctrl+j"_s, u"ctrl+j"_s, u"ctrl+k"_s, u"a"_s }));
}

/// A tap answer as the monitor gives it once its window closed: only the consumed key is dropped, so
/// a key typed while the ungrab is still on its way is typed again for the applications.
KeyEventDecision dropOnlyB(const KeyTapEvent &event)
{
    constexpr quint16 kVirtualB = 11;
    return event.info && event.info->keyCode == kVirtualB ? KeyEventDecision::Drop : KeyEventDecision::Pass;
}

TEST_F(X11KeyboardTapTest, ChordAnotherClientReceivedIsNoStep)
{
    decide = [](const QString &token) { return token == u"ctrl+j"_s; };
    monitor.setInterceptedTokens({ u"ctrl+j"_s });
    ASSERT_TRUE(monitor.start());
    {
        // An open menu holds the keyboard: the chord is the menu's, though our grab of it stays.
        KeyboardHolder menu;
        ASSERT_TRUE(menu.grab());
        keyboard.chord({ ControlL }, J);
        keyboard.sync();
        menu.ungrab();
    }
    keyboard.chord({ ControlL }, J);
    keyboard.tap(A);
    ASSERT_TRUE(typedUpTo(A));
    ASSERT_TRUE(sawToken(u"a"_s));
    EXPECT_EQ(tokens, (QStringList { u"ctrl+j"_s, u"a"_s }));
    EXPECT_EQ(client.pressCount(J), 0);
}

TEST_F(X11KeyboardTapTest, KeyboardHeldByAnotherClientIsRetriedThenReported)
{
    test::RecordingLogSink log;
    KeyboardHolder other;
    // A chord the other client holds for good must not keep the keyboard's retry going forever.
    other.grabKey(XCB_MOD_MASK_CONTROL, K);
    ASSERT_TRUE(other.grab());

    int closings = 0;
    auto session = X11KeyboardTapSession::create({}, [&](const KeyTapEvent &event) {
        closings += event.type == KeyTapEvent::Type::KeysLetGo ? 1 : 0;
        return dropOnlyB(event);
    });
    ASSERT_NE(session, nullptr);
    session->setInterceptedTokens({ u"ctrl+k"_s });
    session->enable();
    session->setSuppressing(true);
    const QString failure = u"The keyboard cannot be grabbed; the open sequence is closed"_s;
    ASSERT_TRUE(client.waitOnMain([&] { return log.messages(u"KeyboardMonitor"_s).contains(failure); }))
        << log.messages(u"KeyboardMonitor"_s).join(u"\n"_s).toStdString();
    EXPECT_FALSE(session->isHoldingKeyboard());
    // A sequence whose keys would reach the applications is over.
    EXPECT_EQ(closings, 1);

    // Once the other client lets go, the next key brings the grab back.
    other.ungrab();
    keyboard.tap(A);
    ASSERT_TRUE(typedUpTo(A)) << "a key typed while the grab was refused reaches the applications";
    ASSERT_TRUE(client.waitOnMain([&] { return session->isHoldingKeyboard(); }));
    EXPECT_EQ(log.messages(u"KeyboardMonitor"_s).count(failure), 1) << "reported once";
}

TEST_F(X11KeyboardTapTest, KeyboardFreedWithinTheRetryIsTakenWithoutAReport)
{
    test::RecordingLogSink log;
    KeyboardHolder other;
    ASSERT_TRUE(other.grab());
    X11KeyboardTapOptions options;
    options.grabRetrySeconds = 30; // the test lets go long before
    auto session = X11KeyboardTapSession::create({}, dropOnlyB, options);
    ASSERT_NE(session, nullptr);
    session->enable();
    session->setSuppressing(true);
    EXPECT_FALSE(session->isHoldingKeyboard());

    other.ungrab();
    ASSERT_TRUE(client.waitOnMain([&] { return session->isHoldingKeyboard(); }));
    keyboard.tap(B);
    keyboard.sync();
    session->setSuppressing(false);
    keyboard.tap(A);
    ASSERT_TRUE(typedUpTo(A));
    EXPECT_EQ(client.pressCount(B), 0);
    EXPECT_TRUE(log.messages(u"KeyboardMonitor"_s).isEmpty());
}

TEST_F(X11KeyboardTapTest, ChordHeldByAnotherClientIsRetriedThenReported)
{
    test::RecordingLogSink log;
    // Another client holds ctrl+k, as a desktop shortcut daemon would.
    xcb_connection_t *other = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    std::free(xcb_request_check(other,
        xcb_grab_key_checked(other, 1, root, XCB_MOD_MASK_CONTROL, K, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));

    auto session = X11KeyboardTapSession::create({}, [](const KeyTapEvent &event) {
        return event.info && event.info->keyCode == 38 ? KeyEventDecision::Drop : KeyEventDecision::Pass;
    });
    ASSERT_NE(session, nullptr);
    session->setInterceptedTokens({ u"ctrl+k"_s, u"ctrl+j"_s });
    session->enable();
    ASSERT_TRUE(client.waitOnMain([&] { return !session->refusedTokens().isEmpty(); }));
    EXPECT_EQ(session->refusedTokens(), QStringList { u"ctrl+k"_s });
    EXPECT_EQ(log.messages(u"KeyboardMonitor"_s),
        QStringList { u"Another application holds these keys, they cannot be intercepted: ctrl+k"_s });

    // The other chords are intercepted all the same.
    keyboard.chord({ ControlL }, J);
    keyboard.tap(A);
    ASSERT_TRUE(typedUpTo(A));
    EXPECT_EQ(client.pressCount(J), 0);
    session.reset();
    xcb_disconnect(other);
}

} // namespace
} // namespace pellix
