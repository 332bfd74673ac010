// The keyboard path of the pellix executable on a real display when the machine is busy on every
// core, or pellix is stopped in the middle of a sequence: keys typed after a sequence whose action
// sends a shortcut reach a recording client (xev) once, in order, after the shortcut, and nothing is
// left down in the server afterwards.

#include "x11/app/PellixOnDisplay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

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
constexpr quint8 kH = 43;
constexpr quint8 kL = 46;
constexpr quint8 kO = 32;
constexpr quint8 kQ = 24;

/// stress-ng keeping every core busy while it lives.
class BusyMachine
{
public:
    explicit BusyMachine(std::chrono::seconds bound)
    {
        const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        m_process.start(u"stress-ng"_s,
            { u"--cpu"_s, QString::number(2 * cores), u"--timeout"_s, QString::number(bound.count()) + u"s"_s,
                u"--quiet"_s });
        m_process.waitForStarted(5000);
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
    QProcess m_process;
};

/// "ctrl+j k" sends f5 to the focused window.
class PellixUnderLoad : public PellixOnDisplay
{
protected:
    void SetUp() override
    {
        start({ groupItem(u"Root"_s, { u"ctrl+j"_s }),
            actionItem(u"Reload"_s, { u"ctrl+j"_s, u"k"_s }, u"core.shortcut"_s, u"press"_s,
                { { u"shortcut"_s, JSONValue(u"f5"_s) } }) });
    }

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

    /// Every letter once and in order, and each sequence ('5') as its shortcut, or as the keys of it
    /// ("jk", "k") the grabber passed on because pellix, on a machine this busy, did not answer them
    /// within half a second (as it must: it never waits on pellix longer).
    static bool matchesTyping(const std::string &typed, const std::string &expected)
    {
        std::size_t at = 0;
        for (const char c : expected) {
            if (c == '5' && typed.compare(at, 2, "jk") == 0)
                at += 2;
            else if (c == '5' && typed.compare(at, 1, "k") == 0)
                ++at;
            else if (at < typed.size() && typed[at] == c)
                ++at;
            else
                return false;
        }
        return at == typed.size();
    }

    const std::vector<std::pair<int, char>> m_names { { XKey::A, 'a' }, { XKey::B, 'b' }, { XKey::C, 'c' },
        { XKey::D, 'd' }, { XKey::E, 'e' }, { XKey::F, 'f' }, { XKey::G, 'g' }, { kH, 'h' }, { kL, 'l' }, { kO, 'o' },
        { kQ, 'q' }, { XKey::T, 't' }, { XKey::X, 'x' }, { XKey::Z, 'z' }, { XKey::J, 'j' }, { XKey::K, 'k' },
        { kF5, '5' } };
};

TEST_P(PellixUnderLoad, BurstsWithSequencesInsideLoseNothingAndLeaveNothingDown)
{
    constexpr int kLetters = 3000;
    constexpr int kSequences = 20;
    constexpr int kRuns = 3;
    const std::vector<quint8> letters { XKey::A, XKey::B, XKey::C, XKey::D, XKey::E, XKey::F, XKey::G, kH, kL, kO,
        kQ, XKey::T, XKey::X, XKey::Z };
    std::mt19937 random(70);
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(m_keyboard.waitUntilKeyboardIsFree(10s));
        KeyScript script;
        std::string expected;
        for (int i = 0; i < kLetters; ++i) {
            if (i % (kLetters / kSequences) == kLetters / kSequences / 2) {
                script.chord({ XKey::ControlL }, XKey::J).tap({ XKey::K });
                expected += '5';
            }
            const quint8 letter = letters[random() % letters.size()];
            script.tap({ letter });
            for (const auto &[keycode, name] : m_names)
                if (keycode == letter)
                    expected += name;
        }
        const std::size_t from = m_client.events().size();
        BusyMachine busy(60s);
        QElapsedTimer sinceTyped;
        sinceTyped.start();
        type(script);
        const qint64 typedIn = sinceTyped.restart();
        const bool arrived = m_client.waitFor([&] { return matchesTyping(typedSince(from), expected); }, 40s);
        const qint64 arrivedAfter = sinceTyped.elapsed();
        std::printf("run %d: typed in %lld ms, arrived %lld ms later (busy: %d)\n", run,
            static_cast<long long>(typedIn), static_cast<long long>(arrivedAfter), busy.isRunning());
        EXPECT_TRUE(arrived);
        const std::string typed = typedSince(from);
        EXPECT_TRUE(matchesTyping(typed, expected))
            << "typed: " << typed << "\nexpected: " << expected << "\n" << m_pellix.standardError().toStdString();
        expectNothingDown();
    }
    EXPECT_FALSE(m_pellix.standardError().contains(u"The keyboard grabber did not answer in time"_s)) << m_pellix.standardError().toStdString();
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

    /// The shortcut action's results so far that sent it, and those that did not. pellix says a
    /// shortcut was sent once its typing is done, which may be after the keys typed behind it have
    /// reached the client: the two are counted apart, so that a late word of one run's sent shortcut
    /// is never taken for the outcome of the next run's stopped sequence.
    int shortcutsSent() { return static_cast<int>(m_pellix.standardError().count(u"Sent shortcut: f5"_s)); }
    int shortcutsNotSent()
    {
        return static_cast<int>(m_pellix.standardError().count(u"Failed to send shortcut: f5"_s));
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

} // namespace
} // namespace pellix::test::underload
