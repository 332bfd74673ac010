// The pellix executable and its keyboard grabber on a real display, with either process stopped or
// killed on purpose: the keyboard never freezes, the grabber is replaced, and a recording client
// (xev) receives every key the user typed for it, once and in order. Triggers keep working with
// another client holding the keyboard for a while, and with Num Lock on another modifier.

#include "x11/app/PellixOnDisplay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QThread>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sstream>

#include <unistd.h>

using namespace pellix;
using namespace pellix::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int kRuns = 10;

/// The pid of the running keyboard grabber that `parent` started, or -1.
pid_t grabberOf(pid_t parent)
{
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        const pid_t pid = entry.toInt(&isPid);
        if (!isPid)
            continue;
        QFile stat(u"/proc/"_s + entry + u"/stat"_s);
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ..."; comm is cut to 15 characters.
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0 || !line.mid(line.indexOf('(') + 1, close - line.indexOf('(') - 1).startsWith("pellix-keyboard"))
            continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields[0] != "Z" && fields[1].toInt() == parent)
            return pid;
    }
    return -1;
}


/// How long the process has run, in milliseconds (the kernel counts in clock ticks); -1 when it
/// cannot be read.
qint64 processAgeMs(pid_t pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    QFile uptime(u"/proc/uptime"_s);
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    // After "pid (comm) ": state is field 3, the start time field 22.
    const QList<QByteArray> fields = close < 0 ? QList<QByteArray>() : line.mid(close + 2).split(' ');
    if (fields.size() < 20)
        return -1;
    const double startedAt = fields[19].toDouble() / double(sysconf(_SC_CLK_TCK));
    const double now = uptime.readAll().split(' ').value(0).toDouble();
    return static_cast<qint64>((now - startedAt) * 1000);
}

/// ctrl+j opens a group that only "k" continues.
class PellixKeyboardSafety : public PellixOnDisplay
{
protected:
    void SetUp() override
    {
        start({ groupItem(u"Root"_s, { u"ctrl+j"_s }),
            actionItem(u"Never"_s, { u"ctrl+j"_s, u"k"_s }, u"core.shell"_s, u"run"_s,
                { { u"command"_s, JSONValue(u"true"_s) } }) });
    }

    /// ctrl+j opens the sequence, which takes the keyboard; Escape closes it again. Tried again
    /// for a while: a loaded machine may take its time to decide the first ones.
    bool triggerHoldsTheKeyboard()
    {
        const QDeadlineTimer deadline(10s);
        while (!deadline.hasExpired()) {
            m_keyboard.tap(XKey::Escape);
            m_keyboard.chord({ XKey::ControlL }, XKey::J);
            m_keyboard.sync();
            if (!m_keyboard.waitUntilKeyboardIsFree(200ms)) {
                m_keyboard.tap(XKey::Escape);
                m_keyboard.sync();
                return m_keyboard.waitUntilKeyboardIsFree(3s);
            }
        }
        return false;
    }
};

TEST_P(PellixKeyboardSafety, StoppedPellixNeverFreezesTheKeyboardHoweverMuchIsTyped)
{
    // Hundreds of keys while pellix is stopped fill its socket; the grabber must still answer the
    // trigger itself, and pellix, continued, decides keys again.
    constexpr int kFiller = 200;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE(run);
        const std::size_t from = m_client.events().size();
        ASSERT_EQ(::kill(m_pid, SIGSTOP), 0);
        ASSERT_TRUE(waitUntil([&] { return processState(m_pid) == 'T'; }, 5s));
        KeyScript filler;
        for (int i = 0; i < kFiller; ++i)
            filler.tap({ i % 2 ? XKey::D : XKey::E });
        for (const KeyStep &step : filler.steps()) {
            if (step.isPress)
                m_keyboard.press(step.keycode);
            else
                m_keyboard.release(step.keycode);
        }
        type(KeyScript().chord({ XKey::ControlL }, XKey::J).tap({ XKey::A, XKey::B }));
        const bool arrived = m_client.waitFor([&] { return m_client.releaseCount(XKey::B) > run; }, 10s);
        const pid_t grabber = grabberOf(m_pid);
        std::ostringstream state;
        if (!arrived)
            state << "client focused: " << m_client.hasFocus() << " (focus on \"" << focusedWindowName() << "\")"
                  << ", keyboard free: " << m_keyboard.waitUntilKeyboardIsFree(50ms) << ", grabber " << grabber
                  << " in state " << processState(grabber) << ", received: " << pressesSince(m_client, from, m_letters);
        ::kill(m_pid, SIGCONT);
        ASSERT_TRUE(arrived) << "the keyboard froze behind the stopped pellix: " << state.str() << "\n"
                             << m_pellix.standardError().toStdString();
        std::string expected;
        for (int i = 0; i < kFiller; ++i)
            expected += i % 2 ? 'd' : 'e';
        EXPECT_EQ(pressesSince(m_client, from, m_letters), expected + "jab");
        EXPECT_TRUE(triggerHoldsTheKeyboard()) << "pellix intercepts its trigger again once continued";
    }
}

TEST_P(PellixKeyboardSafety, StoppedGrabberIsEndedAndReplacedWithoutFreezingTheKeyboard)
{
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE(run);
        pid_t grabber = -1;
        ASSERT_TRUE(waitUntil([&] { return (grabber = grabberOf(m_pid)) > 0; }, 5s));
        const std::size_t from = m_client.events().size();
        ASSERT_EQ(::kill(grabber, SIGSTOP), 0);
        ASSERT_TRUE(waitUntil([&] { return processState(grabber) == 'T'; }, 5s));
        // The trigger freezes the keyboard on the stopped grabber's grab, until pellix ends it.
        type(KeyScript().chord({ XKey::ControlL }, XKey::J).tap({ XKey::A, XKey::B }));
        EXPECT_TRUE(m_client.waitFor([&] { return m_client.releaseCount(XKey::B) > run; }, 10s))
            << "the keyboard stayed frozen on the stopped grabber";
        // The trigger died with the grabber that held it; the keys behind it arrive once, in order.
        EXPECT_EQ(pressesSince(m_client, from, m_letters), "ab");
        pid_t replacement = -1;
        EXPECT_TRUE(waitUntil([&] { return (replacement = grabberOf(m_pid)) > 0 && replacement != grabber; }, 5s));
        QElapsedTimer sinceListed;
        sinceListed.start();
        // The replacement is listed as soon as it is started, before it has connected and taken
        // the trigger (until then the trigger reaches the client, as it must with no grabber):
        // the next round must not stop it in the middle of its start.
        EXPECT_TRUE(waitUntil([&] { return m_keyboard.isGrabbedByAnother(XKey::J, XCB_MOD_MASK_CONTROL); }, 10s))
            << "the replacement never took the trigger\n" << m_pellix.standardError().toStdString();
        std::printf("trigger grabbed by the replacement %lld ms after it was listed\n",
            static_cast<long long>(sinceListed.elapsed()));
        EXPECT_TRUE(triggerHoldsTheKeyboard()) << "the replacement intercepts the trigger\n"
                                               << m_pellix.standardError().toStdString();
    }
    EXPECT_TRUE(m_pellix.waitForError(u"The keyboard grabber did not answer in time; it was ended and is started again"_s));
}

TEST_P(PellixKeyboardSafety, KilledGrabberIsReplacedAndTriggersWorkAgain)
{
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE(run);
        pid_t grabber = -1;
        ASSERT_TRUE(waitUntil([&] { return (grabber = grabberOf(m_pid)) > 0; }, 5s));
        // pellix gives up on a grabber that keeps ending right after its start (a quarter of a
        // second); each one killed here has served for longer than that.
        ASSERT_TRUE(waitUntil([&] { return processAgeMs(grabber) >= 300; }, 5s));
        QElapsedTimer sinceKill;
        sinceKill.start();
        ASSERT_EQ(::kill(grabber, SIGKILL), 0);
        // Until the server notices the killed one's end, its grab still refuses ours: only a grab
        // held once a new grabber runs is the new one's.
        ASSERT_TRUE(waitUntil(
            [&] {
                const pid_t replacement = grabberOf(m_pid);
                return replacement > 0 && replacement != grabber
                    && m_keyboard.isGrabbedByAnother(XKey::J, XCB_MOD_MASK_CONTROL);
            },
            5s))
            << "no new grabber took the trigger";
        std::printf("trigger grabbed again %lld ms after the grabber was killed\n",
            static_cast<long long>(sinceKill.elapsed()));
        const std::size_t from = m_client.events().size();
        EXPECT_TRUE(m_client.hasFocus()) << "focus on \""
            << focusedWindowName() << "\"";
        // The trigger opens the sequence, "a" ends it unused, "b" reaches the client.
        type(KeyScript().chord({ XKey::ControlL }, XKey::J).tap({ XKey::A, XKey::B }));
        EXPECT_TRUE(m_client.waitFor([&] { return m_client.releaseCount(XKey::B) > run; }, 10s))
            << "client focused: " << m_client.hasFocus() << " (focus on \""
            << focusedWindowName() << "\")"
            << ", keyboard free: " << m_keyboard.waitUntilKeyboardIsFree(50ms) << "\n"
            << m_pellix.standardError().toStdString();
        EXPECT_EQ(pressesSince(m_client, from, m_letters), "b");
    }
    EXPECT_TRUE(m_pellix.waitForError(u"The keyboard grabber stopped; it is started again"_s));
}

TEST_P(PellixKeyboardSafety, SequenceOpenWhenPellixStoppedEndsOnceItContinues)
{
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE(run);
        // Open the sequence; it holds the keyboard.
        std::size_t from = 0;
        bool opened = false;
        for (int attempt = 0; attempt < 25 && !opened; ++attempt) {
            m_keyboard.tap(XKey::Escape);
            m_keyboard.sync();
            ASSERT_TRUE(m_keyboard.waitUntilKeyboardIsFree(3s));
            ASSERT_TRUE(waitUntil([&] { return !stickyWindowVisible(m_pid); }, 5s)) << "the overlay stayed";
            from = m_client.events().size();
            m_keyboard.chord({ XKey::ControlL }, XKey::J);
            m_keyboard.sync();
            // Open once pellix shows the overlay: a held keyboard alone may be the grabber waiting
            // for pellix's answer, which a loaded machine can delay past its limit, and then the
            // chord goes on to the client instead.
            opened = waitUntil([&] { return stickyWindowVisible(m_pid); }, 3s)
                && !m_keyboard.waitUntilKeyboardIsFree(50ms);
        }
        ASSERT_TRUE(opened) << m_pellix.standardError().toStdString();
        ASSERT_EQ(::kill(m_pid, SIGSTOP), 0);
        ASSERT_TRUE(waitUntil([&] { return processState(m_pid) == 'T'; }, 5s));
        // The grabber lets "c" go on its own, and the keyboard with it.
        type(KeyScript().tap({ XKey::C }));
        const bool passed = m_client.waitFor([&] { return m_client.releaseCount(XKey::C) > run; }, 10s);
        ::kill(m_pid, SIGCONT);
        ASSERT_TRUE(passed) << "the grabber did not let the key go\n" << m_pellix.standardError().toStdString();
        // The sequence is over: nothing swallows the keys typed now.
        type(KeyScript().tap({ XKey::A, XKey::B }));
        EXPECT_TRUE(m_client.waitFor([&] { return m_client.releaseCount(XKey::B) > run; }, 10s));
        EXPECT_EQ(pressesSince(m_client, from, m_letters), "cab") << m_pellix.standardError().toStdString();
    }
}

/// Sequences whose action sends ctrl+x to the focused window: "ctrl+j k" (two steps, the second
/// with its row's short pause) and "ctrl+y" (one chord).
class PellixShortcutOrdering : public PellixOnDisplay
{
protected:
    void SetUp() override
    {
        const JSONObject sendCtrlX { { u"shortcut"_s, JSONValue(u"ctrl+x"_s) } };
        start({ groupItem(u"Root"_s, { u"ctrl+j"_s }),
            actionItem(u"Cut"_s, { u"ctrl+j"_s, u"k"_s }, u"core.shortcut"_s, u"press"_s, sendCtrlX),
            actionItem(u"Cut at once"_s, { u"ctrl+y"_s }, u"core.shortcut"_s, u"press"_s, sendCtrlX) });
    }
};

TEST_P(PellixShortcutOrdering, KeysTypedRightAfterTheLastStepArriveAfterTheShortcutOnceInOrder)
{
    // Typed at once after the last step, "b" still held while "c" is typed and released after it.
    const std::vector<KeyStep> after { { XKey::A, true }, { XKey::A, false }, { XKey::B, true }, { XKey::C, true },
        { XKey::C, false }, { XKey::B, false }, { XKey::D, true }, { XKey::D, false } };
    const struct
    {
        const char *name;
        KeyScript sequence;
    } cases[] = {
        { "two steps", KeyScript().chord({ XKey::ControlL }, XKey::J).tap({ XKey::K }) },
        { "one chord", KeyScript().chord({ XKey::ControlL }, XKey::Y) },
    };
    int typed = 0;
    for (const auto &c : cases) {
        for (int run = 0; run < kRuns; ++run, ++typed) {
            SCOPED_TRACE(testing::Message() << c.name << ", run " << run);
            ASSERT_TRUE(m_keyboard.waitUntilKeyboardIsFree(5s));
            const std::size_t from = m_client.events().size();
            std::vector<KeyStep> steps = c.sequence.steps();
            steps.insert(steps.end(), after.begin(), after.end());
            type(steps);
            ASSERT_TRUE(m_client.waitFor(
                [&] { return m_client.releaseCount(XKey::D) > typed && m_client.pressCount(XKey::X) > typed; }, 10s))
                << "the shortcut or the keys after it never arrived: " << pressesSince(m_client, from, m_letters) << "\n"
                << m_pellix.standardError().toStdString();
            EXPECT_EQ(pressesSince(m_client, from, m_letters), "xabcd") << m_pellix.standardError().toStdString();
        }
    }
}

/// Moves a key to another modifier in the server's modifier map, as xmodmap does, and puts the
/// map back when it goes.
class ModifierMapChange
{
public:
    ModifierMapChange()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        auto *reply = xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr);
        if (!reply)
            return;
        const xcb_keycode_t *keycodes = xcb_get_modifier_mapping_keycodes(reply);
        m_original.resize(8);
        for (int modifier = 0; modifier < 8; ++modifier)
            for (int i = 0; i < reply->keycodes_per_modifier; ++i)
                if (const xcb_keycode_t keycode = keycodes[modifier * reply->keycodes_per_modifier + i])
                    m_original[std::size_t(modifier)].push_back(keycode);
        std::free(reply);
    }
    ~ModifierMapChange()
    {
        if (m_changed)
            set(m_original);
        xcb_disconnect(m_connection);
    }

    /// Takes `keycode` off every modifier and puts it on `modifier` (0 Shift, 1 Lock, ... 7 Mod5).
    bool move(quint8 keycode, int modifier)
    {
        std::vector<std::vector<xcb_keycode_t>> map = m_original;
        for (auto &row : map)
            std::erase(row, keycode);
        map[std::size_t(modifier)].push_back(keycode);
        m_changed = true;
        return set(map);
    }

private:
    bool set(const std::vector<std::vector<xcb_keycode_t>> &map)
    {
        std::size_t width = 1;
        for (const auto &row : map)
            width = std::max(width, row.size());
        std::vector<xcb_keycode_t> keycodes(8 * width, 0);
        for (std::size_t modifier = 0; modifier < map.size(); ++modifier)
            std::copy(map[modifier].begin(), map[modifier].end(), keycodes.begin() + std::ptrdiff_t(modifier * width));
        // The server refuses a change while a key it moves is down: asked again until it is up.
        return waitUntil(
            [&] {
                auto *reply = xcb_set_modifier_mapping_reply(m_connection,
                    xcb_set_modifier_mapping(m_connection, static_cast<uint8_t>(width), keycodes.data()), nullptr);
                const bool done = reply && reply->status == XCB_MAPPING_STATUS_SUCCESS;
                std::free(reply);
                return done;
            },
            5s);
    }

    xcb_connection_t *m_connection;
    std::vector<std::vector<xcb_keycode_t>> m_original;
    bool m_changed = false;
};

/// "ctrl+j s t" runs a command that adds a line to a marker file.
class PellixTriggerConditions : public PellixOnDisplay
{
protected:
    void SetUp() override
    {
        start({ groupItem(u"Root"_s, { u"ctrl+j"_s }), groupItem(u"S"_s, { u"ctrl+j"_s, u"s"_s }),
            actionItem(u"Mark"_s, { u"ctrl+j"_s, u"s"_s, u"t"_s }, u"core.shell"_s, u"run"_s,
                { { u"command"_s, JSONValue(u"echo ran >> '"_s + m_marker + u"'"_s) } }) });
    }

    /// Types the sequence, waits until its action ran for the `run`th time, and types a letter
    /// after it: the letters the client received meanwhile are returned.
    std::string runSequence(int run)
    {
        const std::size_t from = m_client.events().size();
        type(KeyScript().chord({ XKey::ControlL }, XKey::J).tap({ XKey::S, XKey::T }));
        EXPECT_TRUE(waitUntil([&] { return lineCount(m_marker) > run; }, 10s))
            << "the sequence did not run\n" << m_pellix.standardError().toStdString();
        type(KeyScript().tap({ XKey::A }));
        EXPECT_TRUE(m_client.waitFor([&] { return m_client.releaseCount(XKey::A) > run; }, 10s));
        return pressesSince(m_client, from, m_sequenceLetters);
    }

    const QString m_marker = homePath() + u"/ran.txt"_s;
    const std::vector<std::pair<int, char>> m_sequenceLetters { { XKey::A, 'a' }, { XKey::J, 'j' }, { XKey::S, 's' },
        { XKey::T, 't' } };
};

TEST_P(PellixTriggerConditions, TriggerThatAnotherClientReceivedOpensNothing)
{
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        {
            // An open menu holds the keyboard: the trigger is the menu's.
            KeyboardHolder menu;
            ASSERT_TRUE(menu.grab());
            type(KeyScript().chord({ XKey::ControlL }, XKey::J));
            EXPECT_FALSE(waitUntil([&] { return stickyWindowVisible(m_pid); }, 500ms))
                << "an overlay with no keyboard grab behind it";
            menu.ungrab();
        }
        // The menu closed; the next trigger opens the sequence as ever, and nothing of it reaches the client.
        EXPECT_EQ(runSequence(run), "a") << m_pellix.standardError().toStdString();
        expectNothingDown();
    }
}

TEST_P(PellixTriggerConditions, TriggersWorkWithNumLockOnAnotherModifier)
{
    constexpr quint8 kNumLock = 77;
    constexpr quint16 kMod3 = XCB_MOD_MASK_3;
    {
        // Moved while pellix runs, and switched on.
        ModifierMapChange map;
        ASSERT_TRUE(map.move(kNumLock, 5));
        // Switched off again while still on Mod3, before the map is put back.
        const auto switchOff = qScopeGuard([&] {
            if (m_keyboard.modifiersDown() & kMod3)
                m_keyboard.tap(kNumLock);
            m_keyboard.sync();
        });
        m_keyboard.tap(kNumLock);
        m_keyboard.sync();
        ASSERT_TRUE(waitUntil([&] { return m_keyboard.modifiersDown() == kMod3; }, 5s)) << m_keyboard.modifiersDown();
        EXPECT_TRUE(
            waitUntil([&] { return m_keyboard.isGrabbedByAnother(XKey::J, XCB_MOD_MASK_CONTROL | kMod3); }, 10s))
            << "the trigger is not grabbed with Num Lock on";
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE(run);
            EXPECT_EQ(runSequence(run), "a") << m_pellix.standardError().toStdString();
            m_keyboard.sync();
            EXPECT_TRUE(m_keyboard.keysDown().empty());
            EXPECT_EQ(m_keyboard.modifiersDown(), kMod3) << "only Num Lock is on";
        }
    }
    // Back on its own modifier, and off.
    expectNothingDown();
}

INSTANTIATE_TEST_SUITE_P(Typist, PellixKeyboardSafety, testing::Values(0, 30),
    [](const testing::TestParamInfo<int> &info) { return std::to_string(info.param) + "ms"; });
INSTANTIATE_TEST_SUITE_P(Typist, PellixShortcutOrdering, testing::Values(0, 30),
    [](const testing::TestParamInfo<int> &info) { return std::to_string(info.param) + "ms"; });
INSTANTIATE_TEST_SUITE_P(Typist, PellixTriggerConditions, testing::Values(0),
    [](const testing::TestParamInfo<int> &info) { return std::to_string(info.param) + "ms"; });

} // namespace
