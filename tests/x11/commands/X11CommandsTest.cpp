/*
 * Runs shortcut sending, window activation and application launching against a live X server and
 * window manager, with real xterm and xev clients. Typically a test starts a client, finds its
 * window, sets the scene with xdotool and runs the command or activator. It then reads the outcome
 * from the active window, the current desktop or what xev printed. The server, window manager and
 * clients answer in their own time, so changes of scene are polled for before later steps build on
 * them. The tests share one display: focus and desktop left by one are what the next one meets.
 */
#include "commands/CommandFactory.h"
#include "commands/KeyboardShortcutCommand.h"
#include "core/Clock.h"
#include "core/QtMainExecutor.h"
#include "fakes/RecordingLogSink.h"
#include "platform/x11/X11CommandsEwmh.h"
#include "platform/x11/X11KeyEventPoster.h"
#include "platform/x11/X11WindowActivator.h"
#include "platform/xdg/XdgWorkspace.h"
#include "windows/MainLoopPumping.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

/// Polls a condition until it holds or ten seconds pass.
bool waitFor(const std::function<bool()> &condition)
{
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (condition())
            return true;
        QThread::msleep(10);
    }
    // One last look, so a condition that came true during the final sleep still counts. Conditions
    // may thus run once more after the deadline.
    return condition();
}

// Empty both without a usable connection and when no window is reported active. An empty result
// compares unequal to any window, so a poll for a given window just goes on.
std::optional<xcb_window_t> activeWindow()
{
    X11CommandsEwmh x;
    return x.isValid() ? x.activeWindow() : std::nullopt;
}

// Returns the lowest match in the stacking order, so a test that needs its own window must start
// it with a class no other window carries.
std::optional<xcb_window_t> clientWithClass(const QString &windowClass)
{
    X11CommandsEwmh x;
    for (const xcb_window_t window : x.clientsBottomToTop())
        if (x.windowClass(window).contains(windowClass))
            return window;
    return std::nullopt;
}

// Blocks until the tool exits. A tool that cannot start or crashes gives a negative code and so
// counts as failure too. The list must not be empty, as its first element is the program.
bool runTool(const QStringList &arguments)
{
    return QProcess::execute(arguments.first(), arguments.mid(1)) == 0;
}

QString windowId(xcb_window_t window)
{
    return QString::number(window);
}

/// An xev window that prints its keyboard events.
class XevWindow
{
public:
    // Blocks until xev has named its window. If that does not happen in time, window() stays 0,
    // which is no valid window id.
    XevWindow()
    {
        m_process.start(u"xev"_s, { u"-event"_s, u"keyboard"_s });
        // xev names its window on the first line: "Outer window is 0x..., inner window is 0x...".
        const QRegularExpression outer(u"Outer window is (0x[0-9a-f]+)"_s);
        waitFor([&] {
            // No event loop runs here, so this call is what moves xev's output into the process
            // object.
            m_process.waitForReadyRead(50);
            m_output += QString::fromLocal8Bit(m_process.readAllStandardOutput());
            const auto match = outer.match(m_output);
            // Base 16 accepts the captured 0x prefix: "0x1a00001" gives 27262977.
            if (match.hasMatch())
                m_window = match.captured(1).toUInt(nullptr, 16);
            return m_window != 0;
        });
    }

    ~XevWindow()
    {
        // Wait for the end after the kill, so that the process object is not destroyed while its
        // child still runs.
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    xcb_window_t window() const { return m_window; }

    /// Waits until the output holds the pattern.
    bool waitForOutput(const QRegularExpression &pattern)
    {
        // Matches against all output since xev started, so an event printed before the call
        // counts, and two calls in a row do not prove the order of their events.
        return waitFor([&] {
            m_process.waitForReadyRead(50);
            m_output += QString::fromLocal8Bit(m_process.readAllStandardOutput());
            return pattern.match(m_output).hasMatch();
        });
    }

    const QString &output() const { return m_output; }

private:
    QProcess m_process;
    QString m_output;
    xcb_window_t m_window = 0;
};

TEST(X11KeyboardShortcutTest, GlobalRouteDeliversCtrlLToTheFocusedClient)
{
    XevWindow xev;
    ASSERT_NE(xev.window(), 0u);
    ASSERT_TRUE(runTool({ u"xdotool"_s, u"windowactivate"_s, windowId(xev.window()) }));
    ASSERT_TRUE(waitFor([&] { return activeWindow() == xev.window(); }));

    auto platform = std::make_shared<KeyboardShortcutPlatform>(makeX11KeyboardShortcutPlatform());
    // Without a target the shortcut takes the global route, which names no window; that is why xev
    // had to be active first.
    KeyboardShortcutCommand command(u"Clear"_s, u"ctrl+l"_s, std::nullopt,
        KeyboardShortcutCommand::makeEventPoster(platform), platform->frontmostProcessIdentifier);
    test::RecordingLogSink sink;
    EXPECT_EQ(command.execute(), u"Sent shortcut: ctrl+l"_s);

    // The l key arrives with Control held (state 0x4), and Control is released again afterwards.
    const QRegularExpression ctrlL(
        u"KeyPress event[^\\n]*\\n[^\\n]*\\n[^\\n]*state 0x4, keycode 46 \\(keysym 0x6c, l\\)"_s);
    EXPECT_TRUE(xev.waitForOutput(ctrlL)) << xev.output().toStdString();
    // The two line breaks in the pattern tie event name and keysym to one event: xev prints the
    // name on the event's first line and the keysym on its third.
    const QRegularExpression controlUp(u"KeyRelease event[^\\n]*\\n[^\\n]*\\n[^\\n]*keysym 0xffe3, Control_L"_s);
    EXPECT_TRUE(xev.waitForOutput(controlUp)) << xev.output().toStdString();
    EXPECT_TRUE(sink.messages(u"KeyboardShortcut"_s).isEmpty());
}

TEST(X11KeyboardShortcutTest, AccessChecksAnswerWhetherXTestIsPresent)
{
    const KeyboardShortcutPlatform platform = makeX11KeyboardShortcutPlatform();
    // The global check answers with a status number, here 0, where the local one answers with a
    // bool. A request returns false even on a display where both checks pass.
    EXPECT_EQ(platform.global.checkPostAccess(), 0U);
    EXPECT_TRUE(platform.local.mayPostEvents());
    EXPECT_FALSE(platform.global.requestPostAccess());
}

TEST(X11WindowActivatorTest, ActivatesAProcessWindowAndReportsTheFrontmostProcess)
{
    QProcess xterm;
    // The sleep keeps the terminal and its window open without input until the test kills it.
    xterm.start(u"xterm"_s, { u"-class"_s, u"PellixFront"_s, u"-e"_s, u"sleep"_s, u"600"_s });
    ASSERT_TRUE(xterm.waitForStarted());
    std::optional<xcb_window_t> window;
    // A started process has no window yet. The condition stores what it finds, so the window is
    // set once the assertion has passed.
    ASSERT_TRUE(waitFor([&] { return (window = clientWithClass(u"PellixFront"_s)).has_value(); }));
    // Taken while xterm runs: QProcess reports 0 after the end, and the id is still needed then.
    const auto pid = qint32(xterm.processId());
    X11WindowActivator activator;
    // Look away first, so that the activation has something to change.
    XevWindow other;
    ASSERT_TRUE(runTool({ u"xdotool"_s, u"windowactivate"_s, windowId(other.window()) }));
    ASSERT_TRUE(waitFor([&] { return activeWindow() == other.window(); }));

    EXPECT_EQ(activator.runningApplication(pid), (RunningApplication { .processIdentifier = pid, .bundleURL = {} }));
    EXPECT_TRUE(activator.activateProcess(pid));
    // Checked without polling: a true result from activateProcess must mean that the window is
    // already active.
    EXPECT_EQ(X11WindowActivator::activeProcessIdentifier(), pid);

    xterm.kill();
    xterm.waitForFinished(5000);
    // The process is gone by now, but its window leaves the window manager's list in its own time.
    EXPECT_TRUE(waitFor([&] { return !activator.runningApplication(pid).has_value(); }));
    EXPECT_FALSE(activator.activateProcess(pid));
}

/// Stands in for the main thread's event loop while the activator waits: on the first turn it
/// asks the same activator something from another thread, as another caller would meanwhile.
class ProbingPump final : public MainLoopPumping
{
public:
    std::function<bool()> probe;
    int turns = 0;
    // Empty if no turn ran the probe; false if it answered false or not within ten seconds.
    std::optional<bool> probeAnswered;

    void pump(double seconds) override
    {
        if (turns++ == 0 && probe) {
            // The explicit launch policy forces a second thread; a deferred call would not start
            // during the timed wait.
            auto answer = std::async(std::launch::async, probe);
            // Held across the wait, the activator's lock would keep the other caller waiting
            // until the confirmation ended, which cannot happen while this turn runs.
            probeAnswered = answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready && answer.get();
        }
        // Sleeps in real time, as the window manager needs it to act: 0.01 becomes 10000
        // microseconds.
        QThread::usleep(ulong(seconds * 1e6));
    }
};

TEST(X11WindowActivatorTest, WaitsForTheWindowManagerServingTheEventLoopAndAnswersOtherCallersMeanwhile)
{
    QProcess xterm;
    xterm.start(u"xterm"_s, { u"-class"_s, u"PellixWaiting"_s, u"-e"_s, u"sleep"_s, u"600"_s });
    ASSERT_TRUE(xterm.waitForStarted());
    std::optional<xcb_window_t> window;
    ASSERT_TRUE(waitFor([&] { return (window = clientWithClass(u"PellixWaiting"_s)).has_value(); }));
    const auto pid = qint32(xterm.processId());
    // On another desktop, so the window manager has a desktop to switch before it confirms.
    ASSERT_TRUE(runTool({ u"xdotool"_s, u"set_desktop_for_window"_s, windowId(*window), u"1"_s }));
    ASSERT_TRUE(runTool({ u"xdotool"_s, u"set_desktop"_s, u"0"_s }));
    // Both must hold, since desktop and focus can change at different moments. No active window at
    // all also satisfies the second.
    ASSERT_TRUE(waitFor([&] { return X11CommandsEwmh().currentDesktop() == 0u && activeWindow() != window; }));

    ProbingPump pump;
    X11WindowActivator activator(5.0, SteadyClock::shared(), pump);
    // Set only now because it captures the activator, which itself needs the pump at construction.
    pump.probe = [&] { return activator.runningApplication(pid).has_value(); };
    EXPECT_TRUE(activator.activateProcess(pid));
    EXPECT_EQ(activeWindow(), window);
    EXPECT_EQ(X11CommandsEwmh().currentDesktop(), 1u);
    // Without a turn the probe has not run, and the next check would fail without saying why.
    ASSERT_GT(pump.turns, 0) << "the window manager confirmed before the first look";
    EXPECT_EQ(pump.probeAnswered, true);

    xterm.kill();
    xterm.waitForFinished(5000);
    // Back to the first desktop for the tests that follow on this display.
    runTool({ u"xdotool"_s, u"set_desktop"_s, u"0"_s });
}

TEST(X11KeyboardShortcutTest, LocalRouteSendsSyntheticEventsToTheFrontmostProcessWindow)
{
    QProcess xterm;
    xterm.start(u"xterm"_s, { u"-class"_s, u"PellixLocal"_s, u"-e"_s, u"sleep"_s, u"600"_s });
    ASSERT_TRUE(xterm.waitForStarted());
    std::optional<xcb_window_t> window;
    ASSERT_TRUE(waitFor([&] { return (window = clientWithClass(u"PellixLocal"_s)).has_value(); }));
    ASSERT_TRUE(runTool({ u"xdotool"_s, u"windowactivate"_s, windowId(*window) }));
    ASSERT_TRUE(waitFor([&] { return activeWindow() == window; }));

    // A second client watches the keyboard events that reach the xterm's window.
    QProcess watcher;
    // With -id xev opens no window of its own but selects events on the xterm's, so it is sent the
    // same events.
    watcher.start(u"xev"_s, { u"-id"_s, windowId(*window), u"-event"_s, u"keyboard"_s });
    ASSERT_TRUE(watcher.waitForStarted());
    QString output;
    const auto sawSynthetic = [&] {
        watcher.waitForReadyRead(50);
        output += QString::fromLocal8Bit(watcher.readAllStandardOutput());
        // "synthetic YES" is how xev marks events sent by another client rather than produced by a
        // keyboard.
        return output.contains(u"keysym 0x6a, j"_s) && output.contains(u"synthetic YES"_s);
    };

    auto platform = std::make_shared<KeyboardShortcutPlatform>(makeX11KeyboardShortcutPlatform());
    KeyboardShortcutCommand command(u"Jump"_s, u"ctrl+j"_s, JSONValue(u"local"_s),
        KeyboardShortcutCommand::makeEventPoster(platform), platform->frontmostProcessIdentifier);
    // xev selects its events asynchronously; send until it reports one.
    EXPECT_TRUE(waitFor([&] {
        // Runs once per poll, so several shortcuts may be sent; each must report success.
        EXPECT_EQ(command.execute(), u"Sent shortcut: ctrl+j"_s);
        return sawSynthetic();
    })) << output.toStdString();

    // A process without a window has nothing to receive the events: that is no sent shortcut.
    KeyboardShortcutCommand windowless(u"Jump"_s, u"ctrl+j"_s, JSONValue(u"local"_s),
        KeyboardShortcutCommand::makeEventPoster(platform), [] { return qint32(QCoreApplication::applicationPid()); });
    EXPECT_EQ(windowless.execute(), u"Failed to send shortcut: ctrl+j"_s);

    watcher.kill();
    watcher.waitForFinished(5000);
    xterm.kill();
    xterm.waitForFinished(5000);
}

class X11ApplicationLaunchTest : public testing::Test
{
protected:
    void TearDown() override
    {
        // The launched program runs detached; end it by the process id its window names.
        X11CommandsEwmh x;
        // gtest calls this after a failed assertion as well. Without a window or process id there
        // is nothing to end.
        if (const auto window = clientWithClass(u"PellixProbe"_s))
            if (const auto pid = x.windowProcess(*window))
                ::kill(*pid, SIGTERM);
    }

    // A missing file reads as no launches, so this can be polled before the first start. Skipping
    // empty parts drops the piece after the last line break: "started\n" gives one entry.
    QStringList markerLines() const
    {
        QFile file(m_marker);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QString m_marker = QDir::home().filePath(u"launches.txt"_s);
};

TEST_F(X11ApplicationLaunchTest, OpeningARunningApplicationActivatesItsWindowInsteadOfStartingAnother)
{
    const QString applications = qEnvironmentVariable("XDG_DATA_HOME") + u"/applications"_s;
    QDir().mkpath(applications);
    const QString entry = applications + u"/pellix-probe.desktop"_s;
    {
        // The block closes the file, so the entry is completely written before anything launches
        // it.
        QFile file(entry);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // StartupWMClass matches the xterm's -class, which links the entry to a running window.
        // Each start appends one line to the marker, and exec lets xterm take over the shell's
        // process id.
        file.write("[Desktop Entry]\nType=Application\nName=Probe\nStartupWMClass=PellixProbe\n"
                   "Exec=sh -c \"echo started >> "
            + m_marker.toUtf8() + "; exec xterm -class PellixProbe -e sleep 600\"\n");
    }

    auto activator = std::make_shared<X11WindowActivator>();
    auto workspace = std::make_shared<XdgWorkspace>(activator);
    CommandFactory::Services services;
    services.applicationLauncher
        = std::make_shared<WorkspaceApplicationLauncher>(makeXdgWorkspaceApplicationLauncher(workspace));
    services.mainExecutor = &QtMainExecutor::shared();
    CommandFactory factory(services);
    ConfigItem item;
    item.name = u"Probe"_s;
    item.action = ConfigAction { u"core.application"_s, u"open"_s, { { u"path"_s, JSONValue(entry) } } };
    const auto command = factory.makeCommand(item, {}, {});
    ASSERT_TRUE(command);

    test::RecordingLogSink sink;
    // The command answers "Launched" whether it starts or activates, so the log tells when the
    // work is done. The count is cumulative: 1 after the first run, 2 after the second.
    const auto completions = [&sink] {
        return sink.messages(u"ApplicationActivation"_s).filter(u"open.workspace.completion result=true"_s).size();
    };

    EXPECT_EQ(command->execute(), u"Launched: pellix-probe.desktop"_s);
    std::optional<xcb_window_t> window;
    ASSERT_TRUE(waitFor([&] { return (window = clientWithClass(u"PellixProbe"_s)).has_value(); }));
    ASSERT_TRUE(waitFor([&] { return markerLines() == QStringList { u"started"_s }; }));
    // The first launch must be complete before the scene changes, or its completion could be taken
    // for the second one's.
    ASSERT_TRUE(waitFor([&] { return completions() == 1; }));

    // Put the window on another desktop and look away from it.
    ASSERT_TRUE(runTool({ u"xdotool"_s, u"set_desktop_for_window"_s, windowId(*window), u"1"_s }));
    ASSERT_TRUE(runTool({ u"xdotool"_s, u"set_desktop"_s, u"0"_s }));
    ASSERT_TRUE(waitFor([] { return X11CommandsEwmh().currentDesktop() == 0u; }));
    ASSERT_NE(activeWindow(), window);

    EXPECT_EQ(command->execute(), u"Launched: pellix-probe.desktop"_s);
    ASSERT_TRUE(waitFor([&] { return completions() == 2; }))
        << sink.messages(u"ApplicationActivation"_s).join(u'\n').toStdString();
    EXPECT_EQ(activeWindow(), window);
    X11CommandsEwmh x;
    EXPECT_EQ(x.currentDesktop(), 1u);
    // Still one line: a second start would have appended another.
    EXPECT_EQ(markerLines(), QStringList { u"started"_s });
}

} // namespace
} // namespace pellix
