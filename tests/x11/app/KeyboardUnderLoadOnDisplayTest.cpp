// The keyboard path of the pellix executable on a real display when the machine is busy on every
// core, pellix is starved of CPU or kept from running, or it is stopped in the middle of a sequence:
// keys typed after a sequence whose action sends a shortcut reach a recording client (xev) once, in
// order, after the shortcut; a trigger pellix could not decide in time reaches the client as typed,
// never as well as its action; and nothing is left down in the server afterwards.

#include "x11/app/PellixOnDisplay.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace pellix;
using namespace pellix::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace pellix::test::underload {
namespace {

constexpr quint8 kF5 = 71;
constexpr quint8 kF7 = 73;
constexpr quint8 kH = 43;
constexpr quint8 kL = 46;
constexpr quint8 kO = 32;
constexpr quint8 kQ = 24;

/// stress-ng keeping every core busy while it lives, with `perCore` workers a core.
class BusyMachine
{
public:
    explicit BusyMachine(std::chrono::seconds bound, int perCore = 2)
        : m_workers(perCore * static_cast<int>(std::max(1u, std::thread::hardware_concurrency())))
    {
        m_process.start(u"stress-ng"_s,
            { u"--cpu"_s, QString::number(m_workers), u"--timeout"_s, QString::number(bound.count()) + u"s"_s,
                u"--quiet"_s });
        m_process.waitForStarted(5000);
    }

    /// Once every worker runs: a test that needs the cores busy must not begin on an idle machine.
    bool waitUntilBusy()
    {
        if (m_process.state() != QProcess::Running)
            return false;
        const auto pid = m_process.processId();
        return waitUntil(
            [&] {
                QFile children(u"/proc/%1/task/%1/children"_s.arg(pid));
                return children.open(QIODevice::ReadOnly)
                    && children.readAll().trimmed().split(' ').size() >= m_workers;
            },
            10s);
    }
    ~BusyMachine()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool isRunning() const { return m_process.state() == QProcess::Running; }

private:
    int m_workers;
    QProcess m_process;
};

/// Puts every thread of the process under SCHED_IDLE, or back under SCHED_OTHER. While every core
/// is busy, a process of the idle class gets next to no CPU time: a pellix that runs (it is not
/// stopped) and still does not answer, as behind a big build. Its grabber, a process of its own,
/// keeps its class.
bool setIdleScheduling(pid_t pid, bool idle)
{
    bool all = true;
    QDirIterator tasks(u"/proc/%1/task"_s.arg(pid), QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext()) {
        const pid_t task = tasks.next().section(u'/', -1).toInt();
        const sched_param parameters {};
        all = ::sched_setscheduler(task, idle ? SCHED_IDLE : SCHED_OTHER, &parameters) == 0 && all;
    }
    return all;
}

/// "ctrl+j k" sends f5 to the focused window, "ctrl+j s" opens a group whose "t" sends f7.
class PellixUnderLoad : public PellixOnDisplay
{
protected:
    void SetUp() override
    {
        start({ groupItem(u"Root"_s, { u"ctrl+j"_s }),
            actionItem(u"Reload"_s, { u"ctrl+j"_s, u"k"_s }, u"core.shortcut"_s, u"press"_s,
                { { u"shortcut"_s, JSONValue(u"f5"_s) } }),
            groupItem(u"Sub"_s, { u"ctrl+j"_s, u"s"_s }),
            actionItem(u"Seven"_s, { u"ctrl+j"_s, u"s"_s, u"t"_s }, u"core.shortcut"_s, u"press"_s,
                { { u"shortcut"_s, JSONValue(u"f7"_s) } }) });
    }

    /// The shortcut action's results so far that sent its shortcut, and those that did not.
    int shortcutsSent() { return static_cast<int>(m_pellix.standardError().count(u"Sent shortcut: "_s)); }
    int shortcutsNotSent() { return static_cast<int>(m_pellix.standardError().count(u"Failed to send shortcut: "_s)); }

    /// The presses of ordinary keys from event `from` on, as one letter each ('5' for f5).
    std::string typedSince(std::size_t from) const
    {
        const std::vector<ClientKeyEvent> events = m_client.events();
        std::string result;
        for (std::size_t i = from; i < events.size(); ++i) {
            if (!events[i].isPress)
                continue;
            for (const auto &[keycode, name] : m_names)
                if (keycode == events[i].keycode)
                    result += name;
        }
        return result;
    }

    /// Sequences ('5' in `expected`) that the typed text shows other than by their shortcut, when it
    /// has every letter once and in order and each sequence as one of `outcomes` ("5": its shortcut;
    /// "jk", "k": the keys of a trigger given up, typed as they came; "": a shortcut not sent after
    /// the keys typed behind it); nothing when it reads otherwise (a key lost, or one delivered twice).
    static std::optional<int> sequencesGivenUp(
        const std::string &typed, const std::string &expected, const std::vector<std::string> &outcomes)
    {
        std::size_t at = 0;
        int givenUp = 0;
        for (const char c : expected) {
            if (c != '5') {
                if (at >= typed.size() || typed[at] != c)
                    return std::nullopt;
                ++at;
                continue;
            }
            // The letters are neither j, k nor 5, so the first outcome that fits is the one.
            const auto fits = std::find_if(outcomes.begin(), outcomes.end(),
                [&](const std::string &outcome) { return typed.compare(at, outcome.size(), outcome) == 0; });
            if (fits == outcomes.end())
                return std::nullopt;
            at += fits->size();
            givenUp += *fits == "5" ? 0 : 1;
        }
        if (at != typed.size())
            return std::nullopt;
        return givenUp;
    }

    /// Types bursts of `letters` random letters with `sequences` "ctrl+j k" inside at zero delay
    /// and checks what the client received against `outcomes` (see sequencesGivenUp()). Each burst
    /// settles within `bound`, and a run that fails ends the test with what the client got and what
    /// pellix said. Returns the sequences given up.
    int typeBursts(int runs, int letters, int sequences, const std::vector<std::string> &outcomes,
        std::chrono::seconds bound = 30s)
    {
        const std::vector<quint8> alphabet { XKey::A, XKey::B, XKey::C, XKey::D, XKey::E, XKey::F, XKey::G, kH, kL, kO,
            kQ, XKey::T, XKey::X, XKey::Z };
        std::mt19937 random(70);
        int givenUp = 0;
        for (int run = 0; run < runs; ++run) {
            SCOPED_TRACE(run);
            EXPECT_TRUE(m_keyboard.waitUntilKeyboardIsFree(10s));
            KeyScript script;
            std::string expected;
            for (int i = 0; i < letters; ++i) {
                if (i % (letters / sequences) == letters / sequences / 2) {
                    script.chord({ XKey::ControlL }, XKey::J).tap({ XKey::K });
                    expected += '5';
                }
                const quint8 letter = alphabet[random() % alphabet.size()];
                script.tap({ letter });
                for (const auto &[keycode, name] : m_names)
                    if (keycode == letter)
                        expected += name;
            }
            const std::size_t from = m_client.events().size();
            QElapsedTimer sinceTyped;
            sinceTyped.start();
            type(script);
            const qint64 typedIn = sinceTyped.restart();
            // Done once the last letter is in and pellix has said what became of every sequence.
            const auto settled = [&] {
                return sequencesGivenUp(typedSince(from), expected, outcomes).has_value()
                    && shortcutsSent() + shortcutsNotSent()
                    >= m_shortcutsAnswered + sequences - givenUpSince(from, expected, outcomes);
            };
            // Polled: pellix's words may come after the client's last key.
            const bool arrived = waitUntil(settled, bound);
            std::printf("run %d: typed in %lld ms, settled %lld ms later\n", run, static_cast<long long>(typedIn),
                static_cast<long long>(sinceTyped.elapsed()));
            const std::string typed = typedSince(from);
            const std::optional<int> runGivenUp = sequencesGivenUp(typed, expected, outcomes);
            EXPECT_TRUE(arrived && runGivenUp) << "typed:    " << typed << "\nexpected: " << expected << "\n"
                                               << m_pellix.standardError().toStdString();
            expectNothingDown();
            if (!arrived || !runGivenUp || HasFailure())
                return givenUp; // the next run would only wait as long again
            givenUp += *runGivenUp;
            m_shortcutsAnswered = shortcutsSent() + shortcutsNotSent();
        }
        return givenUp;
    }

    /// The sequences given up so far in what the client received from event `from` on.
    int givenUpSince(std::size_t from, const std::string &expected, const std::vector<std::string> &outcomes) const
    {
        return sequencesGivenUp(typedSince(from), expected, outcomes).value_or(0);
    }

    const std::vector<std::pair<int, char>> m_names { { XKey::A, 'a' }, { XKey::B, 'b' }, { XKey::C, 'c' },
        { XKey::D, 'd' }, { XKey::E, 'e' }, { XKey::F, 'f' }, { XKey::G, 'g' }, { kH, 'h' }, { kL, 'l' }, { kO, 'o' },
        { kQ, 'q' }, { XKey::T, 't' }, { XKey::X, 'x' }, { XKey::Z, 'z' }, { XKey::J, 'j' }, { XKey::K, 'k' },
        { XKey::S, 's' }, { kF5, '5' }, { kF7, '7' } };
    /// Shortcut results pellix had given when the current burst began.
    int m_shortcutsAnswered = 0;
};

TEST_P(PellixUnderLoad, BurstsWithSequencesInsideLoseNothingAndLeaveNothingDown)
{
    // pellix runs at the priority of everything else: it decides each trigger in time, however busy
    // the machine, and so sends every shortcut.
    BusyMachine busy(90s);
    ASSERT_TRUE(busy.waitUntilBusy());
    EXPECT_EQ(typeBursts(3, 1500, 15, { "5" }), 0);
    EXPECT_FALSE(m_pellix.standardError().contains(u"The keyboard grabber did not answer in time"_s))
        << m_pellix.standardError().toStdString();
}

TEST_P(PellixUnderLoad, AStepKeyHeldWhileAModifierIsTappedIsReleasedInTheServer)
{
    BusyMachine busy(90s);
    ASSERT_TRUE(busy.waitUntilBusy());
    constexpr int kRuns = 30;
    const std::size_t from = m_client.events().size();
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE(run);
        // "s" opens a group; shift is pressed and released while it is still down, at a fast
        // typist's pace (a pause of the typist, not a wait for an outcome), then Escape closes it.
        type(KeyScript().chord({ XKey::ControlL }, XKey::J));
        m_keyboard.press(XKey::S);
        m_keyboard.sync();
        std::this_thread::sleep_for(10ms);
        m_keyboard.press(XKey::ShiftL);
        m_keyboard.sync();
        std::this_thread::sleep_for(10ms);
        m_keyboard.release(XKey::ShiftL);
        m_keyboard.release(XKey::S);
        type(KeyScript().tap({ XKey::Escape }));
        m_keyboard.sync();
        const bool released = waitUntil([&] { return m_keyboard.keysDown().empty(); }, 5s);
        ASSERT_TRUE(released) << "left down: " << testing::PrintToString(m_keyboard.keysDown()) << "\n"
                              << m_pellix.standardError().toStdString();
        ASSERT_EQ(m_keyboard.modifiersDown(), 0);
    }
    // Every step was pellix's: none of them reached the client, and the triggers still work.
    EXPECT_EQ(typedSince(from), "");
    type(KeyScript().chord({ XKey::ControlL }, XKey::J).tap({ XKey::K }).tap({ XKey::E }));
    EXPECT_TRUE(m_client.waitFor([&] { return typedSince(from) == "5e"; }, 20s)) << typedSince(from);
}

/// Sets the niceness of every thread of the process.
bool renice(pid_t pid, int niceness)
{
    bool all = true;
    QDirIterator tasks(u"/proc/%1/task"_s.arg(pid), QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext()) {
        const auto task = static_cast<id_t>(tasks.next().section(u'/', -1).toInt());
        all = ::setpriority(PRIO_PROCESS, task, niceness) == 0 && all;
    }
    return all;
}

/// pellix's threads at the niceness of `nice -n 19` with three workers a core busy: pellix is
/// starved of CPU, as behind a big build on a slower machine. Its keyboard grabber, a process of
/// its own, keeps its priority. (Reniced once pellix has started, so that a loaded machine does not
/// keep it from starting at all.)
class PellixStarved : public PellixUnderLoad
{
protected:
    void SetUp() override
    {
        PellixUnderLoad::SetUp();
        ASSERT_TRUE(renice(m_pid, 19));
    }
};

TEST_P(PellixStarved, TriggersGivenUpAreTypedAsTheyCameAndNothingIsLeftDownOrDeliveredTwice)
{
    BusyMachine busy(90s, 3);
    ASSERT_TRUE(busy.waitUntilBusy());
    const int givenUp = typeBursts(1, 300, 5, { "5", "jk", "k", "" }, 75s);
    std::printf("sequences given up: %d\n", givenUp);
    if (givenUp > 0) {
        // Said, once pellix gets to it: a trigger or step let go, or a shortcut not sent.
        EXPECT_TRUE(waitUntil(
            [&] { return m_pellix.standardError().contains(u"in time (stopped, or busy"_s) || shortcutsNotSent() > 0; },
            60s))
            << m_pellix.standardError().toStdString();
    }
}

/// pellix runs, but a busy machine keeps it from answering for a while (its threads in the idle
/// class while every core is busy).
class PellixKeptFromRunning : public PellixUnderLoad
{
protected:
    void TearDown() override
    {
        setIdleScheduling(m_pid, false);
        PellixUnderLoad::TearDown();
    }
};

TEST_P(PellixKeptFromRunning, ATriggerDecidedWithinTwoSecondsIsNotLost)
{
    BusyMachine busy(90s);
    ASSERT_TRUE(busy.waitUntilBusy());
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(m_keyboard.waitUntilKeyboardIsFree(10s));
        const std::size_t from = m_client.events().size();
        ASSERT_TRUE(setIdleScheduling(m_pid, true));
        type(KeyScript().chord({ XKey::ControlL }, XKey::J).tap({ XKey::K }));
        // pellix gets no time for longer than a key waits for a stopped one (half a second), and far
        // less than the two seconds one that runs is waited for.
        std::this_thread::sleep_for(800ms);
        ASSERT_TRUE(setIdleScheduling(m_pid, false));
        type(KeyScript().tap({ XKey::E }));
        EXPECT_TRUE(m_client.waitFor([&] { return typedSince(from).find('e') != std::string::npos; }, 20s));
        EXPECT_EQ(typedSince(from), "5e") << m_pellix.standardError().toStdString();
        expectNothingDown();
        if (HasFailure())
            return;
    }
}

TEST_P(PellixKeptFromRunning, KeysWaitAtMostTwoSecondsAndTheTriggerIsNotActedOnAsWell)
{
    BusyMachine busy(90s);
    ASSERT_TRUE(busy.waitUntilBusy());
    const std::size_t from = m_client.events().size();
    ASSERT_TRUE(setIdleScheduling(m_pid, true));
    const auto typedAt = std::chrono::steady_clock::now();
    type(KeyScript().chord({ XKey::ControlL }, XKey::J).tap({ XKey::K, XKey::A, XKey::B, XKey::C }));
    const bool arrived = m_client.waitFor([&] { return typedSince(from).find('c') != std::string::npos; }, 10s);
    const auto waited
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - typedAt);
    const std::string typed = typedSince(from);
    ASSERT_TRUE(setIdleScheduling(m_pid, false));
    ASSERT_TRUE(arrived) << "the keyboard stayed held for a pellix that did not answer: " << typed;
    std::printf("the keys typed while pellix did not answer arrived after %lld ms: %s\n",
        static_cast<long long>(waited.count()), typed.c_str());
    // The README's two seconds, and some for a loaded machine to hand the keys to the client.
    EXPECT_LE(waited.count(), 3500);
    // pellix may have found the time to decide the trigger, or even its step, after all; either
    // way, each key once.
    EXPECT_TRUE(typed == "jkabc" || typed == "kabc" || typed == "5abc") << typed;
    // Back, pellix says what it let go, and decides the keys typed from then on again.
    if (typed != "5abc")
        EXPECT_TRUE(m_pellix.waitForError(u"in time (stopped, or busy"_s, 20000))
            << m_pellix.standardError().toStdString();
    type(KeyScript().chord({ XKey::ControlL }, XKey::J).tap({ XKey::K }).tap({ XKey::E }));
    EXPECT_TRUE(m_client.waitFor([&] { return typedSince(from).ends_with("5e"); }, 20s)) << typedSince(
        from) << "\n" << m_pellix.standardError().toStdString();
    EXPECT_EQ(typedSince(from), typed + "5e") << "a trigger given up was acted on later: " << typedSince(from);
}

/// The same action, with demonstration mode's longer pause on a pressed row, in which the test stops
/// pellix.
class PellixStoppedInThePause : public PellixUnderLoad
{
protected:
    void SetUp() override
    {
        QDir().mkpath(homePath() + u"/.config/pellix-state"_s);
        QFile defaults(homePath() + u"/.config/pellix-state/defaults.json"_s);
        ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
        defaults.write(R"({"demoModeEnabled": {"bool": true}})");
        defaults.close();
        m_pellix.setEnvironmentVariable(u"PELLIX_KEY_TRACE"_s, m_trace);
        PellixUnderLoad::SetUp();
    }

    /// Steps pellix has taken so far after a sequence's first (its trace of the key path).
    int stepsTaken() const
    {
        QFile trace(m_trace);
        if (!trace.open(QIODevice::ReadOnly))
            return 0;
        return static_cast<int>(trace.readAll().count("engine.step "));
    }

    /// When the client received the press of `keycode` from event `from` on.
    std::optional<std::chrono::steady_clock::time_point> receivedAt(std::size_t from, int keycode) const
    {
        const std::vector<ClientKeyEvent> events = m_client.events();
        for (std::size_t i = from; i < events.size(); ++i)
            if (events[i].isPress && events[i].keycode == keycode)
                return events[i].receivedAt;
        return std::nullopt;
    }

    const QString m_trace = homePath() + u"/key-trace"_s;
};

TEST_P(PellixStoppedInThePause, KeysTypedMeanwhileWaitAtMostASecondAndTheShortcutNeverComesAfterThem)
{
    constexpr int kRuns = 3;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(m_keyboard.waitUntilKeyboardIsFree(10s));
        const std::size_t from = m_client.events().size();
        const int steps = stepsTaken();
        const int notSentBefore = shortcutsNotSent();
        type(KeyScript().chord({ XKey::ControlL }, XKey::J).tap({ XKey::K }));
        // pellix took "k" and shows its row pressed for most of a second: stopped now.
        ASSERT_TRUE(waitUntil([&] { return stepsTaken() > steps; }, 10s)) << m_pellix.standardError().toStdString();
        ASSERT_EQ(::kill(m_pid, SIGSTOP), 0);
        ASSERT_TRUE(waitUntil([&] { return processState(m_pid) == 'T'; }, 5s));
        ASSERT_EQ(typedSince(from), "") << "the pause was over before pellix was stopped";
        type(KeyScript().tap({ XKey::A, XKey::B, XKey::C }));
        const auto typedAt = std::chrono::steady_clock::now();
        const bool arrived = m_client.waitFor([&] { return typedSince(from).size() >= 3; }, 10s);
        const std::optional<std::chrono::steady_clock::time_point> cAt = receivedAt(from, XKey::C);
        ::kill(m_pid, SIGCONT);
        ASSERT_TRUE(arrived) << "the keys typed while pellix was stopped never arrived: " << typedSince(from);
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(*cAt - typedAt);
        std::printf("run %d: the keys typed while pellix was stopped arrived after %lld ms\n", run,
            static_cast<long long>(waited.count()));
        // The README's second, and a fifth of one for a loaded machine to hand the key to the client.
        EXPECT_LE(waited.count(), 1200) << "keys waited longer than a second for a stopped pellix";
        // pellix, continued, sends no shortcut behind them (it may end the sequence before it runs
        // its action, which says nothing); then the next sequence works as ever.
        waitUntil([&] { return shortcutsNotSent() > notSentBefore; }, 3s);
        EXPECT_EQ(shortcutsSent(), run) << m_pellix.standardError().toStdString();
        type(KeyScript().tap({ XKey::D }).chord({ XKey::ControlL }, XKey::J).tap({ XKey::K }).tap({ XKey::E }));
        EXPECT_TRUE(m_client.waitFor([&] { return typedSince(from).find('e') != std::string::npos; }, 10s));
        EXPECT_EQ(typedSince(from), "abcd5e") << m_pellix.standardError().toStdString();
        EXPECT_TRUE(waitUntil([&] { return shortcutsSent() == run + 1; }, 10s))
            << m_pellix.standardError().toStdString();
        expectNothingDown();
    }
}

INSTANTIATE_TEST_SUITE_P(Typist, PellixStoppedInThePause, testing::Values(0),
    [](const testing::TestParamInfo<int> &info) { return std::to_string(info.param) + "ms"; });
INSTANTIATE_TEST_SUITE_P(Typist, PellixUnderLoad, testing::Values(0),
    [](const testing::TestParamInfo<int> &info) { return std::to_string(info.param) + "ms"; });
INSTANTIATE_TEST_SUITE_P(Typist, PellixStarved, testing::Values(0),
    [](const testing::TestParamInfo<int> &info) { return std::to_string(info.param) + "ms"; });
INSTANTIATE_TEST_SUITE_P(Typist, PellixKeptFromRunning, testing::Values(0),
    [](const testing::TestParamInfo<int> &info) { return std::to_string(info.param) + "ms"; });

} // namespace
} // namespace pellix::test::underload
