// The application on a real display: the pellix process and the in-process shell answer configured
// key sequences typed through XTest while a real X client (xev) has the focus.

#include "app/PellixApplication.h"
#include "app/SingleInstance.h"
#include "config/SettingsUserDefaults.h"
#include "engine/HotkeyManager.h"
#include "engine/overlay/SuggestionOverlay.h"
#include "x11/app/AppTestSupport.h"
#include "x11/monitor/X11KeyTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace pellix;
using namespace pellix::test;
using namespace Qt::StringLiterals;

namespace {

namespace Key {
inline constexpr quint8 T = 28;
inline constexpr quint8 L = 46;
} // namespace Key

bool overlayVisible()
{
    return SuggestionOverlay::shared().presentationSession().isVisible;
}

QStringList overlayKeys()
{
    QStringList keys;
    if (const auto presentation = SuggestionOverlay::shared().passivePresentation())
        for (const auto &option : presentation->options)
            keys << option.key;
    return keys;
}

/// The shell built in this process, over a configuration written before it starts, with a focused
/// recording client. The keyboard tap answers on this thread, so every wait here keeps the event loop
/// running (a blocked main thread would let the tap's watchdog hand keys on undecided).
class PellixOnDisplay : public testing::Test
{
protected:
    void startApplication(const QList<ConfigItem> &items)
    {
        writeConfiguration(items);
        // Not a first launch: the main window stays hidden and the recording client keeps the focus.
        SettingsUserDefaults::shared().setValue(u"hasShownInitialWindow"_s, true);
        m_app = std::make_unique<PellixApplication>();
        m_app->start();
        ASSERT_TRUE(waitOnMain([this] { return m_app->hotkeyManager().isGlobalOn(); }, 5000))
            << "the global keyboard tap did not start";
        ASSERT_TRUE(m_client.activate()) << "the recording client never got the focus";
    }

    HotkeyManager &engine() { return m_app->hotkeyManager(); }

    RecordingClient m_client;
    XTestKeyboard m_keyboard;
    std::unique_ptr<PellixApplication> m_app;
};

TEST_F(PellixOnDisplay, SequenceLaunchesDesktopEntryWithoutReachingTheClient)
{
    const QString marker = homePath() + u"/launched.txt"_s;
    const QString entry = writeMarkerDesktopEntry(u"pellix-road-test.desktop"_s, marker);
    startApplication({
        groupItem(u"Road"_s, {u"ctrl+j"_s}),
        groupItem(u"System"_s, {u"ctrl+j"_s, u"s"_s}),
        actionItem(u"Road Test"_s, {u"ctrl+j"_s, u"s"_s, u"t"_s}, u"core.application"_s, u"open"_s,
                   {{u"path"_s, JSONValue(entry)}}),
    });

    m_keyboard.chord({XKey::ControlL}, XKey::J);
    ASSERT_TRUE(waitOnMain([] { return overlayVisible() && overlayKeys() == QStringList{u"s"_s}; }));
    m_keyboard.tap(XKey::S);
    ASSERT_TRUE(waitOnMain([] { return overlayKeys() == QStringList{u"t"_s}; }));
    m_keyboard.tap(Key::T);

    ASSERT_TRUE(waitOnMain([&] { return lineCount(marker) == 1; }, 5000)) << "the desktop entry did not run";
    EXPECT_TRUE(waitOnMain([] { return !overlayVisible(); }));
    EXPECT_TRUE(waitOnMain([&] { return engine().lastTriggerInfo() == u"Launched: pellix-road-test.desktop"_s; }));

    // Something typed afterwards does reach the client, so the three keys above were really held back.
    m_keyboard.tap(XKey::A);
    ASSERT_TRUE(m_client.waitOnMain([&] { return m_client.pressCount(XKey::A) == 1; }, 3000));
    EXPECT_EQ(m_client.pressCount(XKey::J), 0);
    EXPECT_EQ(m_client.pressCount(XKey::S), 0);
    EXPECT_EQ(m_client.pressCount(Key::T), 0);
}

TEST_F(PellixOnDisplay, KeysTypedRightAfterAGroupKeyCountOnceThePauseEnds)
{
    const QString marker = homePath() + u"/paused.txt"_s;
    const QString entry = writeMarkerDesktopEntry(u"pellix-pause-test.desktop"_s, marker);
    startApplication({
        groupItem(u"Road"_s, {u"ctrl+j"_s}),
        groupItem(u"System"_s, {u"ctrl+j"_s, u"s"_s}),
        actionItem(u"Pause Test"_s, {u"ctrl+j"_s, u"s"_s, u"t"_s}, u"core.application"_s, u"open"_s,
                   {{u"path"_s, JSONValue(entry)}}),
    });
    const std::vector<std::pair<int, char>> letters{{XKey::X, 'x'}, {XKey::Y, 'y'}, {XKey::A, 'a'}, {XKey::B, 'b'}};

    // No waits: everything after s is typed while its row shows as pressed. The first key that
    // continues nothing ends the sequence and is swallowed (its release reaches the client); the
    // rest reach the client once, in order.
    m_keyboard.chord({XKey::ControlL}, XKey::J);
    m_keyboard.tap(XKey::S);
    m_keyboard.tap(XKey::X);
    m_keyboard.tap(XKey::Y);
    m_keyboard.tap(XKey::A);
    m_keyboard.sync();
    ASSERT_TRUE(m_client.waitOnMain([&] { return m_client.releaseCount(XKey::A) == 1; }, 3000));
    EXPECT_EQ(m_client.transcript(letters), "-x +y -y +a -a");

    // A key that continues the sequence is its next step, and the keys after the action reach the client.
    m_keyboard.chord({XKey::ControlL}, XKey::J);
    m_keyboard.tap(XKey::S);
    m_keyboard.tap(Key::T);
    m_keyboard.tap(XKey::B);
    m_keyboard.sync();
    ASSERT_TRUE(waitOnMain([&] { return lineCount(marker) == 1; }, 5000)) << "the desktop entry did not run";
    ASSERT_TRUE(m_client.waitOnMain([&] { return m_client.releaseCount(XKey::B) == 1; }, 3000));
    EXPECT_EQ(m_client.transcript(letters), "-x +y -y +a -a +b -b");
    EXPECT_EQ(m_client.pressCount(XKey::J), 0);
    EXPECT_EQ(m_client.pressCount(XKey::S), 0);
    EXPECT_EQ(m_client.pressCount(Key::T), 0);
}

TEST_F(PellixOnDisplay, ShellActionRunsItsCommand)
{
    const QString marker = homePath() + u"/shell.txt"_s;
    startApplication({
        groupItem(u"Root"_s, {u"ctrl+j"_s}),
        actionItem(u"Write marker"_s, {u"ctrl+j"_s, u"x"_s}, u"core.shell"_s, u"run"_s,
                   {{u"command"_s, JSONValue(u"echo ran >> '"_s + marker + u"'"_s)}}),
    });

    m_keyboard.chord({XKey::ControlL}, XKey::J);
    ASSERT_TRUE(waitOnMain([] { return overlayVisible(); }));
    m_keyboard.tap(XKey::X);
    ASSERT_TRUE(waitOnMain([&] { return lineCount(marker) == 1; }, 8000));
    EXPECT_EQ(m_client.pressCount(XKey::X), 0);
}

TEST_F(PellixOnDisplay, ShortcutActionDeliversItsChordToTheFocusedClient)
{
    startApplication({
        groupItem(u"Root"_s, {u"ctrl+j"_s}),
        actionItem(u"Clear"_s, {u"ctrl+j"_s, u"k"_s}, u"core.shortcut"_s, u"press"_s,
                   {{u"shortcut"_s, JSONValue(u"ctrl+l"_s)}}),
    });

    m_keyboard.chord({XKey::ControlL}, XKey::J);
    ASSERT_TRUE(waitOnMain([] { return overlayVisible(); }));
    m_keyboard.tap(XKey::K);
    ASSERT_TRUE(waitOnMain([&] { return m_client.pressCount(Key::L) == 1; }, 5000));
    EXPECT_GE(m_client.pressCount(XKey::ControlL), 2) << "ctrl of the injected chord (after the typed one)";
    EXPECT_EQ(m_client.pressCount(XKey::K), 0);
    EXPECT_EQ(m_client.pressCount(XKey::J), 0);
}

TEST_F(PellixOnDisplay, EscapeEndsTheSequenceAndTypingReachesTheClientAgain)
{
    startApplication({
        groupItem(u"Root"_s, {u"ctrl+j"_s}),
        actionItem(u"Never"_s, {u"ctrl+j"_s, u"k"_s}, u"core.shell"_s, u"run"_s, {{u"command"_s, JSONValue(u"true"_s)}}),
    });

    m_keyboard.chord({XKey::ControlL}, XKey::J);
    ASSERT_TRUE(waitOnMain([] { return overlayVisible(); }));
    m_keyboard.tap(XKey::Escape);
    ASSERT_TRUE(waitOnMain([] { return !overlayVisible(); }));

    m_keyboard.tap(XKey::A);
    ASSERT_TRUE(m_client.waitOnMain([&] { return m_client.pressCount(XKey::A) == 1; }, 3000));
    EXPECT_EQ(m_client.pressCount(XKey::Escape), 0);
    EXPECT_EQ(m_client.pressCount(XKey::J), 0);
}

TEST_F(PellixOnDisplay, PassthroughGroupLetsItsFirstKeyThroughWhenNothingFollows)
{
    const QString marker = homePath() + u"/passthrough.txt"_s;
    startApplication({
        groupItem(u"Go"_s, {u"g"_s}, true),
        actionItem(u"Go x"_s, {u"g"_s, u"x"_s}, u"core.shell"_s, u"run"_s,
                   {{u"command"_s, JSONValue(u"echo ran >> '"_s + marker + u"'"_s)}}),
    });

    m_keyboard.tap(XKey::G);
    ASSERT_TRUE(m_client.waitOnMain([&] { return m_client.pressCount(XKey::G) == 1; }, 3000))
        << "the first key of a passthrough group reaches the application";
    m_keyboard.tap(XKey::A);
    ASSERT_TRUE(m_client.waitOnMain([&] { return m_client.pressCount(XKey::A) == 1; }, 3000));

    // The continuation still works: g then x runs the action and x stays with us.
    m_keyboard.tap(XKey::G);
    ASSERT_TRUE(m_client.waitOnMain([&] { return m_client.pressCount(XKey::G) == 2; }, 3000));
    m_keyboard.tap(XKey::X);
    ASSERT_TRUE(waitOnMain([&] { return lineCount(marker) == 1; }, 8000));
    EXPECT_EQ(m_client.pressCount(XKey::X), 0);
}

/// The pellix executable itself, as users start it.
class PellixExecutable : public testing::Test
{
protected:
    PellixProcess m_pellix;
};

TEST_F(PellixExecutable, FirstStartWritesTheDefaultConfigurationAndItsBackup)
{
    // A desktop with no applications at all: the examples say what they do instead.
    const QString systemShare = homePath() + u"/system-share"_s;
    QDir().mkpath(systemShare);
    m_pellix.setEnvironmentVariable(u"XDG_DATA_DIRS"_s, systemShare);
    m_pellix.start();
    // The examples are written once the desktop has answered, and the watcher then loads them.
    ASSERT_TRUE(m_pellix.waitForLine(u"Loaded 0 root items from config"_s))
        << m_pellix.lines().join(u'\n').toStdString();
    ASSERT_TRUE(m_pellix.waitForLine(u"HotkeyManager: Global monitoring started: true, AX: true"_s));
    QStringList lines = m_pellix.lines();
    lines.removeAll(u"HotkeyManager: Global monitoring started: true, AX: true"_s);
    EXPECT_EQ(lines,
              (QStringList{u"Config file not found at "_s + configPath() + u", creating default"_s,
                           u"Example \"Web Browser\" (ctrl+j w g) left out: no web browser is installed"_s,
                           u"Example \"File Manager\" (ctrl+j s f) left out: nothing here opens folders (no file "
                           u"manager is installed)"_s,
                           u"Example \"Terminal\" (ctrl+j s t) left out: no terminal is installed"_s,
                           u"Example \"Work\" (ctrl+j w) left out: nothing is left in it"_s,
                           u"Example \"System\" (ctrl+j s) left out: nothing is left in it"_s,
                           u"Example \"Rezuze Vuz\" (ctrl+j) left out: nothing is left in it"_s,
                           u"Loaded 0 root items from config"_s}));

    QFile config(configPath());
    QFile backup(configPath() + u".bak"_s);
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    const QByteArray content = config.readAll();
    EXPECT_EQ(content, backup.readAll());
    const auto document = ConfigFileDocument::decode(content);
    ASSERT_TRUE(document.isOk());
    EXPECT_EQ(document.value().items.size(), 0);

    // openbox has no system tray: pellix says so once, with how to stop it, and keeps running.
    const QString errors = m_pellix.standardError();
    EXPECT_EQ(errors.count(u"No system tray is available"_s), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains(u"kill "_s + QString::number(m_pellix.process().processId()))) << errors.toStdString();
    EXPECT_EQ(m_pellix.process().state(), QProcess::Running);
}

TEST_F(PellixExecutable, FirstStartOffersTheInstalledTerminalAndCtrlJSTStartsIt)
{
    // An isolated desktop: one terminal entry, reached through x-terminal-emulator; no browser
    // and no file manager, so their items are left out: no item names a path of another system.
    const QString bin = homePath() + u"/fixture-bin"_s;
    const QString systemShare = homePath() + u"/system-share"_s;
    const QString applications = qEnvironmentVariable("XDG_DATA_HOME") + u"/applications"_s;
    QDir().mkpath(bin);
    QDir().mkpath(systemShare);
    QDir().mkpath(applications);
    const QString marker = homePath() + u"/terminal-started.txt"_s;
    const auto writeScript = [&bin](const QString &name, const QByteArray &body) {
        QFile file(bin + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body + "\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    writeScript(u"fixture-term"_s, "echo started >> '" + marker.toUtf8() + "'");
    writeScript(u"xdg-settings"_s, "exit 1");
    writeScript(u"xdg-mime"_s, "exit 1");
    ASSERT_TRUE(QFile::link(bin + u"/fixture-term"_s, bin + u"/x-terminal-emulator"_s));
    const QString entry = applications + u"/org.fixture.Term.desktop"_s;
    {
        QFile file(entry);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=Fixture Term\nExec=fixture-term\n"
                   "Categories=System;TerminalEmulator;\n");
    }
    m_pellix.setEnvironmentVariable(u"PATH"_s, bin + u':' + qEnvironmentVariable("PATH"));
    m_pellix.setEnvironmentVariable(u"XDG_DATA_DIRS"_s, systemShare);
    m_pellix.setEnvironmentVariable(u"XDG_CONFIG_DIRS"_s, homePath() + u"/system-config"_s);

    m_pellix.start();
    ASSERT_TRUE(m_pellix.waitForLine(u"Loaded 3 root items from config"_s))
        << m_pellix.lines().join(u'\n').toStdString() << m_pellix.standardError().toStdString();
    ASSERT_TRUE(m_pellix.waitForLine(u"HotkeyManager: Global monitoring started: true, AX: true"_s));

    QFile config(configPath());
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    const auto document = ConfigFileDocument::decode(config.readAll());
    ASSERT_TRUE(document.isOk());
    QStringList written;
    for (const ConfigItem &item : document.value().items) {
        written.append(item.name + u' ' + item.keys.join(u' ')
                       + (item.action ? u' ' + item.action->params.value(u"path"_s).toString() : QString()));
    }
    EXPECT_EQ(written, (QStringList{u"Fixture Term ctrl+j s t "_s + entry, u"System ctrl+j s"_s, u"Rezuze Vuz ctrl+j"_s}));

    // Typed into a focused client, which sees none of the keys.
    RecordingClient client;
    ASSERT_TRUE(client.activate());
    XTestKeyboard keyboard;
    // Typed at full speed: "t" arrives inside the pressed-row pause of "s" and still runs.
    keyboard.chord({XKey::ControlL}, XKey::J);
    keyboard.tap(XKey::S);
    keyboard.tap(Key::T);
    keyboard.sync();
    const QDeadlineTimer deadline(10000);
    while (lineCount(marker) < 1 && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_EQ(lineCount(marker), 1) << m_pellix.standardError().toStdString();
    EXPECT_TRUE(m_pellix.waitForError(u"com.quorlenhaven.pellix.Commands: Launched: org.fixture.Term.desktop"_s))
        << m_pellix.standardError().toStdString();
    EXPECT_EQ(client.pressCount(XKey::S), 0);
    EXPECT_EQ(client.pressCount(Key::T), 0);
}

TEST_F(PellixExecutable, WhatNothingHereOpensIsToldAsAFailureAndInTheWindow)
{
    // A desktop where nothing opens folders or files: no desktop entries or default applications,
    // no browser for xdg-open to fall back on, no desktop environment of its own.
    const QString empty = homePath() + u"/empty-desktop"_s;
    QDir().mkpath(empty);
    m_pellix.setEnvironmentVariable(u"XDG_DATA_DIRS"_s, empty);
    m_pellix.setEnvironmentVariable(u"XDG_CONFIG_DIRS"_s, empty);
    m_pellix.setEnvironmentVariable(u"BROWSER"_s, u"pellix-test-no-browser"_s);
    m_pellix.setEnvironmentVariable(u"XDG_CURRENT_DESKTOP"_s, QString());
    m_pellix.setEnvironmentVariable(u"DESKTOP_SESSION"_s, QString());
    writeConfiguration({
        groupItem(u"Root"_s, {u"ctrl+j"_s}),
        actionItem(u"Home"_s, {u"ctrl+j"_s, u"d"_s}, u"core.application"_s, u"open"_s, {{u"path"_s, JSONValue(homePath())}}),
    });
    m_pellix.start();
    ASSERT_TRUE(m_pellix.waitForLine(kMonitoringStarted)) << m_pellix.standardError().toStdString();

    XTestKeyboard keyboard;
    keyboard.chord({XKey::ControlL}, XKey::J);
    keyboard.tap(XKey::D);
    keyboard.sync();
    const QString failure = u"no application here opens it (xdg-open: no method available, exit status 3)"_s;
    EXPECT_TRUE(m_pellix.waitForError(u"com.quorlenhaven.pellix.Commands: Failed to launch application: Home ("_s
                                      + homePath() + u": "_s + failure + u')'))
        << m_pellix.standardError().toStdString();
    EXPECT_FALSE(m_pellix.standardError().contains(u"Launched:"_s)) << m_pellix.standardError().toStdString();

    // The first start shows the main window with the list focused; the button before the list is
    // Edit Config. Its failure comes up over the window.
    const qint64 pid = m_pellix.process().processId();
    const auto windowsNamed = [pid](const QString &pattern) {
        // --all: by default xdotool takes a window that meets either condition.
        return programOutput(u"xdotool"_s, {u"search"_s, u"--all"_s, u"--onlyvisible"_s, u"--pid"_s,
                                            QString::number(pid), u"--name"_s, pattern})
            .split(u'\n', Qt::SkipEmptyParts);
    };
    QStringList main;
    ASSERT_TRUE(waitOnMain([&] { return !(main = windowsNamed(u"^pellix$"_s)).isEmpty(); }, 10000));
    programOutput(u"xdotool"_s, {u"windowactivate"_s, u"--sync"_s, main.last()});
    programOutput(u"xdotool"_s, {u"key"_s, u"--delay"_s, u"0"_s, u"shift+Tab"_s, u"space"_s});
    EXPECT_TRUE(waitOnMain([&] { return !windowsNamed(u"Open Configuration File$"_s).isEmpty(); }, 15000))
        << "no alert came up";
    EXPECT_TRUE(m_pellix.waitForError(u"com.quorlenhaven.pellix.Config: The configuration file "_s + configPath()
                                      + u" was not opened in an editor: "_s + failure))
        << m_pellix.standardError().toStdString();
    waitOnMain([] { return false; }, 300);
    const QString folder = QStringLiteral(PELLIX_BINARY_DIR) + u"/screenshots"_s;
    QDir().mkpath(folder);
    programOutput(u"import"_s, {u"-window"_s, u"root"_s, folder + u"/shipped-open-failed.png"_s});
}

// Runs a bundled plugin's program, so it shows that the binary finds its plugins beside it
// (tests/x11/install-check runs it against an installed tree).
TEST_F(PellixExecutable, BundledShellPluginRunsItsCommand)
{
    const QString marker = homePath() + u"/shell.txt"_s;
    writeConfiguration({
        groupItem(u"Root"_s, {u"ctrl+j"_s}),
        actionItem(u"Write marker"_s, {u"ctrl+j"_s, u"x"_s}, u"core.shell"_s, u"run"_s,
                   {{u"command"_s, JSONValue(u"echo ran >> '"_s + marker + u"'"_s)}}),
    });
    m_pellix.start();
    ASSERT_TRUE(m_pellix.waitForLine(u"HotkeyManager: Global monitoring started: true, AX: true"_s))
        << m_pellix.lines().join(u'\n').toStdString() << m_pellix.standardError().toStdString();

    RecordingClient client;
    ASSERT_TRUE(client.activate());
    XTestKeyboard keyboard;
    keyboard.chord({XKey::ControlL}, XKey::J);
    keyboard.sync();
    const qint64 pid = m_pellix.process().processId();
    const QDeadlineTimer opened(10000);
    while (!stickyWindowVisible(pid) && !opened.hasExpired())
        QThread::msleep(20);
    ASSERT_TRUE(stickyWindowVisible(pid)) << "ctrl+j did not open the sequence";
    keyboard.tap(XKey::X);
    keyboard.sync();
    const QDeadlineTimer deadline(10000);
    while (lineCount(marker) < 1 && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_EQ(lineCount(marker), 1) << m_pellix.standardError().toStdString();
}

/// The names of a process's threads.
QStringList threadNames(qint64 pid)
{
    QStringList names;
    const QString tasks = u"/proc/%1/task"_s.arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks + u'/' + task + u"/comm"_s);
        if (name.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(name.readAll().trimmed());
    }
    return names;
}

// The optimized build's allocator gives freed memory back on a thread of its own, as the settings
// compiled into pellix ask; an allocator that missed them would keep each reload's freed pages.
TEST_F(PellixExecutable, OptimizedBuildStartsTheThreadThatGivesFreedMemoryBack)
{
    if (qEnvironmentVariableIsEmpty("PELLIX_SHIPPED_BINARY"))
        GTEST_SKIP() << "the sanitizer build allocates with the sanitizers' allocator";
    m_pellix.start();
    ASSERT_TRUE(m_pellix.waitForLine(u"HotkeyManager: Global monitoring started: true, AX: true"_s));
    const qint64 pid = m_pellix.process().processId();
    EXPECT_TRUE(waitOnMain([&] { return threadNames(pid).contains(u"jemalloc_bg_thd"_s); }, 5000))
        << threadNames(pid).join(u", "_s).toStdString();
}

TEST_F(PellixExecutable, SecondLaunchForwardsToTheFirstAndExits)
{
    m_pellix.start();
    ASSERT_TRUE(m_pellix.waitForLine(u"HotkeyManager: Global monitoring started: true, AX: true"_s));
    PellixProcess second;
    second.start();
    ASSERT_TRUE(second.process().waitForFinished(15000));
    EXPECT_EQ(second.process().exitCode(), 0);
    EXPECT_EQ(m_pellix.process().state(), QProcess::Running);
}

TEST_F(PellixExecutable, KillAndCtrlCEndItAsQuitDoesAndRemoveItsSocket)
{
    const QString socket = SingleInstance::defaultServerName();
    for (const int signal : { SIGTERM, SIGINT }) {
        SCOPED_TRACE(signal);
        PellixProcess pellix;
        pellix.start();
        ASSERT_TRUE(pellix.waitForLine(u"HotkeyManager: Global monitoring started: true, AX: true"_s));
        ASSERT_TRUE(QFileInfo::exists(socket));
        ::kill(static_cast<pid_t>(pellix.process().processId()), signal);
        ASSERT_TRUE(pellix.process().waitForFinished(15000));
        EXPECT_EQ(pellix.process().exitStatus(), QProcess::CrashExit) << "ended by the signal, after cleaning up";
        EXPECT_FALSE(QFileInfo::exists(socket)) << "the single-instance socket is left behind";
    }
}

TEST_F(PellixExecutable, WithoutAReachableDisplayItSaysSoAndExitsWithStatusOne)
{
    const struct
    {
        const char *name;
        std::optional<QString> display;
        QString expectedLine;
    } rows[] = {
        {"unset", std::nullopt, u"pellix needs an X11 display: DISPLAY is not set"_s},
        {"empty", u""_s, u"pellix needs an X11 display: DISPLAY is not set"_s},
        {"unreachable", u":987"_s, u"pellix needs an X11 display: cannot open display \":987\""_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QProcess process;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"DISPLAY"_s);
        if (row.display)
            environment.insert(u"DISPLAY"_s, *row.display);
        process.setProcessEnvironment(environment);
        process.start(pellixExecutablePath(), {});
        ASSERT_TRUE(process.waitForFinished(15000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 1);
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()), row.expectedLine + u'\n');
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    }
}

TEST_F(PellixExecutable, KillingItDuringAnOpenSequenceLeavesTheKeyboardUsable)
{
    writeConfiguration({groupItem(u"Root"_s, {u"ctrl+j"_s}),
                        actionItem(u"Never"_s, {u"ctrl+j"_s, u"k"_s}, u"core.shell"_s, u"run"_s,
                                   {{u"command"_s, JSONValue(u"true"_s)}})});
    RecordingClient client;
    XTestKeyboard keyboard;
    m_pellix.start();
    ASSERT_TRUE(m_pellix.waitForLine(u"HotkeyManager: Global monitoring started: true, AX: true"_s));
    ASSERT_TRUE(client.activate());

    keyboard.chord({XKey::ControlL}, XKey::J);
    keyboard.tap(XKey::A);
    keyboard.sync();
    // The open sequence holds the keyboard: "a" is not delivered.
    EXPECT_FALSE(client.waitFor([&] { return client.pressCount(XKey::A) > 0; }, std::chrono::milliseconds(500)));

    ::kill(static_cast<pid_t>(m_pellix.process().processId()), SIGKILL);
    ASSERT_TRUE(m_pellix.process().waitForFinished(5000));

    keyboard.tap(XKey::B);
    EXPECT_TRUE(client.waitFor([&] { return client.pressCount(XKey::B) == 1; }, std::chrono::seconds(3)))
        << "the X server released the dead client's grabs";
    EXPECT_EQ(client.pressCount(XKey::J), 0);
}

TEST_F(PellixExecutable, StoppedPellixNeverHoldsOtherKeys)
{
    writeConfiguration({groupItem(u"Root"_s, {u"ctrl+j"_s}),
                        actionItem(u"Never"_s, {u"ctrl+j"_s, u"k"_s}, u"core.shell"_s, u"run"_s,
                                   {{u"command"_s, JSONValue(u"true"_s)}})});
    RecordingClient client;
    XTestKeyboard keyboard;
    m_pellix.start();
    ASSERT_TRUE(m_pellix.waitForLine(u"HotkeyManager: Global monitoring started: true, AX: true"_s));
    ASSERT_TRUE(client.activate());
    const pid_t pid = static_cast<pid_t>(m_pellix.process().processId());
    const auto sequenceHoldsTheKeyboard = [&] {
        // Escape closes whatever is open; the chord then opens the sequence, which holds the keyboard.
        for (int attempt = 0; attempt < 20; ++attempt) {
            keyboard.tap(XKey::Escape);
            keyboard.chord({XKey::ControlL}, XKey::J);
            keyboard.sync();
            if (!keyboard.waitUntilKeyboardIsFree(std::chrono::milliseconds(200)))
                return true;
        }
        return false;
    };

    // The trigger pressed while pellix is stopped (Ctrl+Z, a debugger).
    ::kill(pid, SIGSTOP);
    keyboard.chord({XKey::ControlL}, XKey::J);
    keyboard.tap(XKey::A);
    keyboard.tap(XKey::B);
    keyboard.sync();
    EXPECT_TRUE(client.waitFor([&] { return client.releaseCount(XKey::B) == 1; }, std::chrono::seconds(3)));
    EXPECT_EQ(client.transcript({{XKey::A, 'a'}, {XKey::B, 'b'}}), "+a -a +b -b");
    ::kill(pid, SIGCONT);

    // A sequence already open when pellix stops.
    ASSERT_TRUE(sequenceHoldsTheKeyboard());
    ::kill(pid, SIGSTOP);
    keyboard.tap(XKey::C);
    keyboard.tap(XKey::A);
    keyboard.sync();
    EXPECT_TRUE(client.waitFor([&] { return client.releaseCount(XKey::A) == 2; }, std::chrono::seconds(3)));
    EXPECT_EQ(client.transcript({{XKey::A, 'a'}, {XKey::B, 'b'}, {XKey::C, 'c'}}), "+a -a +b -b +c -c +a -a");
    ::kill(pid, SIGCONT);

    // Back, pellix intercepts its chords again.
    EXPECT_TRUE(sequenceHoldsTheKeyboard());
}

} // namespace
