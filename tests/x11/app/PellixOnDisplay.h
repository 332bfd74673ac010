#pragma once

// The shipped pellix executable on a real display, typed into by a test at a typist's pace while a
// recording client has the focus.

#include "x11/app/AppTestSupport.h"
#include "x11/monitor/X11KeyTestSupport.h"

#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pellix::test {

/// Presses typed by the keys named, in arrival order, from event `from` of the client on.
inline std::string pressesSince(
    const RecordingClient &client, std::size_t from, const std::vector<std::pair<int, char>> &names)
{
    const std::vector<ClientKeyEvent> events = client.events();
    std::string result;
    for (std::size_t i = from; i < events.size(); ++i) {
        if (!events[i].isPress)
            continue;
        for (const auto &[keycode, name] : names)
            if (keycode == events[i].keycode)
                result += name;
    }
    return result;
}

/// The focused window's name, for a failure's message.
inline std::string focusedWindowName()
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), { QStringLiteral("getwindowfocus"), QStringLiteral("getwindowname") });
    xdotool.waitForFinished(5000);
    return xdotool.readAll().trimmed().toStdString();
}

inline bool waitUntil(const std::function<bool()> &predicate, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    while (!predicate()) {
        if (deadline.hasExpired())
            return predicate();
        QThread::msleep(10); // polling another process's state
    }
    return true;
}

/// The shipped executable with a configuration of the test's, typed at the test's pace into a
/// focused recording client.
class PellixOnDisplay : public testing::TestWithParam<int>
{
protected:
    void start(const QList<ConfigItem> &items)
    {
        writeConfiguration(items);
        m_pellix.start();
        ASSERT_TRUE(m_pellix.waitForLine(kMonitoringStarted)) << m_pellix.standardError().toStdString();
        m_pid = static_cast<pid_t>(m_pellix.process().processId());
        // A new user's first start shows the main window, and the window manager focuses it when it
        // maps, which a loaded machine delays past the line above: the client is focused after it.
        EXPECT_TRUE(waitUntil(
            [&] {
                return !programOutput(QStringLiteral("xdotool"),
                    { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                        QString::number(m_pid) })
                            .isEmpty();
            },
            std::chrono::seconds(10)))
            << "pellix showed no main window";
        ASSERT_TRUE(m_client.activate()) << "the recording client never got the focus";
    }

    void TearDown() override
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGCONT);
        expectNothingDown();
    }

    /// The server has no key down and no modifier in effect once the user let go of every key.
    void expectNothingDown()
    {
        m_keyboard.sync();
        EXPECT_TRUE(waitUntil([&] { return m_keyboard.keysDown().empty(); }, std::chrono::seconds(5)))
            << "a key was left down";
        EXPECT_EQ(m_keyboard.modifiersDown(), 0) << "a modifier was left in effect";
    }

    std::chrono::milliseconds delay() const { return std::chrono::milliseconds(GetParam()); }

    /// Types at the test's pace, on this thread: the pellix under test runs on its own.
    void type(const std::vector<KeyStep> &steps)
    {
        for (const KeyStep &step : steps) {
            if (step.isPress)
                m_keyboard.press(step.keycode);
            else
                m_keyboard.release(step.keycode);
            if (delay().count() > 0)
                std::this_thread::sleep_for(delay()); // the typist's pace, not a wait for an outcome
        }
        m_keyboard.sync();
    }
    void type(const KeyScript &script) { type(script.steps()); }

    PellixProcess m_pellix;
    pid_t m_pid = -1;
    RecordingClient m_client;
    XTestKeyboard m_keyboard;
    const std::vector<std::pair<int, char>> m_letters { { XKey::A, 'a' }, { XKey::B, 'b' }, { XKey::C, 'c' },
        { XKey::D, 'd' }, { XKey::E, 'e' }, { XKey::F, 'f' }, { XKey::J, 'j' }, { XKey::X, 'x' } };
};

} // namespace pellix::test
