// Everyday journeys through the shipped executable as a new user makes them, under a tray host,
// with keys typed through XTest: each crosses a seam between two pieces that their own tests only
// met as fakes.

#include "commands/plugins/PluginManager.h"
#include "x11/app/AppTestSupport.h"
#include "x11/monitor/X11KeyTestSupport.h"
#include "fakes/InMemoryUserDefaults.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace pellix;
using namespace pellix::test;
using namespace Qt::StringLiterals;

namespace {

namespace Key {
// X keycodes, not keysyms: with the evdev keymap they are the kernel's key code plus 8, so L is 38
// + 8 = 46. They are compared directly with the keycode in a recorded client event.
inline constexpr quint8 L = 46;
inline constexpr quint8 Up = 111;
inline constexpr quint8 Down = 116;
inline constexpr quint8 AltL = 64;
inline constexpr quint8 F4 = 70;
} // namespace Key

// Reads position and size out of xdotool's text. A window that vanished since it was searched for
// matches neither pattern and gives a null rectangle of size 0 x 0, which fails the minimum sizes
// the callers ask for.
QRect windowGeometry(quint64 window)
{
    const QString output = programOutput(u"xdotool"_s, { u"getwindowgeometry"_s, QString::number(window) });
    // The sign is optional because a window partly off the left or top edge has a negative
    // coordinate.
    const auto position = QRegularExpression(u"Position: (-?\\d+),(-?\\d+)"_s).match(output);
    const auto size = QRegularExpression(u"Geometry: (\\d+)x(\\d+)"_s).match(output);
    if (!position.hasMatch() || !size.hasMatch())
        return {};
    return { position.captured(1).toInt(), position.captured(2).toInt(), size.captured(1).toInt(),
        size.captured(2).toInt() };
}

/// The visible windows of the process whose size passes the filter.
QList<quint64> visibleWindows(qint64 pid, const std::function<bool(QSize)> &accepts)
{
    QList<quint64> windows;
    const QString output
        = programOutput(u"xdotool"_s, { u"search"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(pid) });
    // Without SkipEmptyParts the newline that ends the output would add an empty entry, read as
    // window 0.
    for (const QString &line : output.split(u'\n', Qt::SkipEmptyParts))
        if (accepts(windowGeometry(line.toULongLong()).size()))
            windows << line.toULongLong();
    return windows;
}

/// The visible windows titled "pellix" and wider than a tray icon.
QList<quint64> mainWindows(qint64 pid)
{
    QList<quint64> windows;
    // --all: by default xdotool takes a window that meets either condition, any window of the process.
    const QString output = programOutput(u"xdotool"_s,
        { u"search"_s, u"--all"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(pid), u"--name"_s, u"^pellix$"_s });
    for (const QString &line : output.split(u'\n', Qt::SkipEmptyParts))
        if (windowGeometry(line.toULongLong()).width() > 100)
            windows << line.toULongLong();
    return windows;
}

// Keeps this process's Qt events running between tries, which a plain sleep would not, and answers
// false once the timeout passes with the predicate still false.
bool waitFor(const std::function<bool()> &predicate, int timeoutMs = 10000)
{
    return QTest::qWaitFor(predicate, timeoutMs);
}

/// The keyboard grabber the process started, by its parent's pid.
qint64 grabberOf(qint64 pid)
{
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        QFile stat(u"/proc/"_s + entry + u"/stat"_s);
        // Entries of /proc that are no process, and processes that ended since the listing, mostly
        // stop here; whatever else opens fails the name test below.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromUtf8(stat.readAll());
        // The name stands in parentheses and may itself hold spaces or a ')', so the fields are
        // counted from the last one. In "812 (pellix-keyboard) S 640 ..." the rest splits into
        // "S", "640", and so on, which puts the parent's pid at index 1.
        const qsizetype nameEnd = line.lastIndexOf(u')');
        const QString name = line.mid(line.indexOf(u'(') + 1, nameEnd - line.indexOf(u'(') - 1);
        const QStringList fields = line.mid(nameEnd + 2).split(u' ');
        // Linux cuts the name in stat to 15 characters, exactly the length of "pellix-keyboard",
        // so a longer program name can't be told apart here. The prefix test matches either way.
        if (name.startsWith(u"pellix-keyboard"_s) && fields.value(1).toLongLong() == pid)
            return entry.toLongLong();
    }
    return 0;
}

/// Alive and not a zombie nobody reaped.
bool processRuns(qint64 pid)
{
    QFile stat(u"/proc/"_s + QString::number(pid) + u"/stat"_s);
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QString line = QString::fromUtf8(stat.readAll());
    // The state letter follows the last ')' and a space: "812 (name) Z 640" gives Z. A zombie
    // keeps its /proc entry until its parent reaps it, so the file's existence alone would count
    // it as running.
    return line.mid(line.lastIndexOf(u')') + 2, 1) != u"Z"_s;
}

/// A first launch of the shipped executable under a tray host (trayer), with its main window up.
class Journey : public testing::Test
{
protected:
    // Brings up the tray host alone. Tests call startPellix() themselves, after writing any
    // configuration it should read at launch.
    void SetUp() override
    {
        m_trayer.start(u"trayer"_s,
            { u"--edge"_s, u"top"_s, u"--align"_s, u"right"_s, u"--widthtype"_s, u"request"_s, u"--height"_s,
                u"24"_s, u"--SetDockType"_s, u"true"_s, u"--transparent"_s, u"false"_s, u"--tint"_s, u"0x303030"_s });
        ASSERT_TRUE(m_trayer.waitForStarted(5000));
        // A started process has no window yet, so the search is repeated. Empty output converts to
        // 0, which means not found.
        ASSERT_TRUE(waitFor([&] {
            m_panel = programOutput(u"xdotool"_s, { u"search"_s, u"--onlyvisible"_s, u"--class"_s, u"trayer"_s })
                          .split(u'\n')
                          .value(0)
                          .toULongLong();
            return m_panel != 0;
        })) << "trayer did not start";
    }

    void TearDown() override
    {
        m_trayer.terminate();
        m_trayer.waitForFinished(3000);
    }

    // Needs the tray host up. It fills in the pid, main window and grabber that the other helpers
    // and tests rely on.
    void startPellix()
    {
        m_pellix.start();
        ASSERT_TRUE(m_pellix.waitForLine(kMonitoringStarted))
            << m_pellix.lines().join(u'\n').toStdString() << m_pellix.standardError().toStdString();
        m_pid = m_pellix.process().processId();
        ASSERT_TRUE(waitFor([&] { return mainWindows(m_pid).size() == 1; })) << "the first launch shows the window";
        m_mainWindow = mainWindows(m_pid).first();
        // Looked up while pellix lives: once it ends, the grabber is handed to another parent and
        // its parent pid no longer matches. expectEnds() therefore works from the pid noted here.
        m_grabber = grabberOf(m_pid);
        ASSERT_NE(m_grabber, 0) << "no keyboard grabber runs";
    }

    /// A left click on the tray icon; the menu opens.
    void openTrayMenu()
    {
        QRect panel;
        // The panel is as wide as its icons request, so waiting for a minimum width waits for an
        // icon to dock. Its centre is the icon as long as pellix's is the sole one.
        ASSERT_TRUE(waitFor([&] { return (panel = windowGeometry(m_panel)).width() >= 16; }));
        const QPoint icon = panel.center();
        programOutput(u"xdotool"_s, { u"mousemove"_s, u"--sync"_s, QString::number(icon.x()), QString::number(icon.y()) });
        programOutput(u"xdotool"_s, { u"click"_s, u"1"_s });
        ASSERT_TRUE(waitFor([&] { return !trayMenus().isEmpty(); })) << "a click on the tray icon opened no menu";
    }

    QList<quint64> trayMenus() const
    {
        // The menu is recognised by shape, as no title is checked: 250 x 300 passes, while 250 x
        // 100 is too low and 800 x 600 too wide.
        return visibleWindows(m_pid, [](QSize size) { return size.height() > 150 && size.width() < 400; });
    }

    /// pellix and its grabber end within the deadline; answers how long it took.
    qint64 expectEnds()
    {
        // One clock covers both waits, each with its own 5 s limit, so a failing run can take
        // about 10 s. The checks are non-fatal so that a time is still returned.
        QElapsedTimer elapsed;
        elapsed.start();
        EXPECT_TRUE(m_pellix.process().waitForFinished(5000)) << "pellix is still running";
        EXPECT_TRUE(waitFor([&] { return !processRuns(m_grabber); }, 5000)) << "its keyboard grabber still runs";
        return elapsed.elapsed();
    }

    QProcess m_trayer;
    quint64 m_panel = 0;
    PellixProcess m_pellix;
    qint64 m_pid = 0;
    quint64 m_mainWindow = 0;
    qint64 m_grabber = 0;
    XTestKeyboard m_keyboard;
};

TEST_F(Journey, QuitFromTheTrayWhileTheMainWindowIsShownEndsPellix)
{
    startPellix();
    openTrayMenu();
    // Quit is the last item.
    m_keyboard.tap(Key::Up);
    // With nothing selected in a freshly opened menu, Up wraps to the last item, so one tap is
    // enough however many items there are.
    m_keyboard.tap(XKey::Return);
    const qint64 took = expectEnds();
    std::printf("quit took %lld ms\n", static_cast<long long>(took));
    // A crash also finishes the process; the exit status tells it from a proper quit.
    EXPECT_EQ(m_pellix.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_pellix.process().exitCode(), 0);
}

TEST_F(Journey, ResetAppStateWhileTheMainWindowIsShownEndsPellix)
{
    startPellix();
    const QString defaults = qEnvironmentVariable("XDG_CONFIG_HOME", QDir::homePath() + u"/.config"_s)
        + u"/pellix-state/defaults.json"_s;
    // An empty JSON object "{}" takes 2 bytes and a missing file counts as 0, so a larger size
    // means something is stored. Otherwise the final check for emptiness would prove nothing.
    ASSERT_TRUE(waitFor([&] { return QFile(defaults).size() > 2; })) << "the first launch stored nothing";

    // Settings... is the third enabled item of the tray menu.
    openTrayMenu();
    // The first Down selects the first enabled item, so the third tap lands on the third.
    m_keyboard.tap(Key::Down);
    m_keyboard.tap(Key::Down);
    m_keyboard.tap(Key::Down);
    m_keyboard.tap(XKey::Return);
    QList<quint64> settings;
    ASSERT_TRUE(waitFor([&] {
        settings = visibleWindows(m_pid, [](QSize size) { return size.width() > 400; });
        // The main window can be wider than 400 as well, so it is taken out by its id.
        settings.removeIf([this](quint64 window) { return window == m_mainWindow; });
        return !settings.isEmpty();
    })) << "the settings window did not open";
    const QRect frame = windowGeometry(settings.first());

    // "Reset App State" is the one red button of the General tab, at its end: scroll there with the
    // wheel and click the middle of its red.
    programOutput(u"xdotool"_s,
        { u"mousemove"_s, u"--sync"_s, QString::number(frame.center().x()), QString::number(frame.center().y()) });
    // Button 5 is one wheel step down. Steps beyond the end of the page change nothing, so the
    // count need not match its length.
    for (int turn = 0; turn < 30; ++turn)
        programOutput(u"xdotool"_s, { u"click"_s, u"5"_s });
    QPoint reset;
    ASSERT_TRUE(waitFor([&] {
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        // Grows into the bounding box of the red pixels found. A second red element inside the
        // frame would pull the centre off the button.
        QRect red;
        // The bounds are inclusive because QRect's bottom is top + height - 1: top 100 and height
        // 50 end at 149.
        for (int y = frame.top(); y <= frame.bottom(); ++y)
            for (int x = frame.left(); x <= frame.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // Strong red with little green and blue: (255, 60, 50) counts, while an orange of
                // (255, 150, 0) fails on green.
                if (c.red() > 220 && c.green() < 110 && c.blue() < 100)
                    red = red.united(QRect(x, y, 1, 1));
            }
        reset = red.center();
        // A few stray red pixels are not enough. Each try takes a new screenshot, so a page still
        // scrolling gets another chance.
        return red.width() > 20;
    })) << "no red Reset App State button in the settings window "
        << (QGuiApplication::primaryScreen()->grabWindow(0).copy(frame).save(
                QStringLiteral(PELLIX_BINARY_DIR) + u"/screenshots/journey-settings.png"_s)
                   ? "(screenshots/journey-settings.png)"
                   : "");
    programOutput(u"xdotool"_s, { u"mousemove"_s, u"--sync"_s, QString::number(reset.x()), QString::number(reset.y()) });
    programOutput(u"xdotool"_s, { u"click"_s, u"1"_s });

    const qint64 took = expectEnds();
    std::printf("reset took %lld ms\n", static_cast<long long>(took));
    QFile stored(defaults);
    // Read after the process has ended, so a write made on the way out would show. A removed file
    // and an empty object both count as emptied.
    EXPECT_TRUE(!stored.open(QIODevice::ReadOnly) || QJsonDocument::fromJson(stored.readAll()).object().isEmpty())
        << "the user defaults were not emptied";
}

TEST_F(Journey, AShortcutActionWithTheEditorsDefaultsReachesTheFocusedClient)
{
    // The parameters the action editor saves for a new "Press Shortcut" action once a shortcut is
    // recorded: the shipped manifest's defaults, completed as the editor completes them.
    const QString plugins
        = QFileInfo(pellixExecutablePath()).absolutePath() + u"/../share/pellix/plugins"_s;
    // Declared before the manager, which is given a pointer to it, so that it is destroyed after
    // the manager.
    InMemoryUserDefaults defaults;
    PluginManager::Dependencies dependencies;
    dependencies.userDefaults = &defaults;
    dependencies.bundledPluginsPath = plugins;
    PluginManager manager(dependencies);
    std::optional<PluginActionDescriptor> press;
    for (const PluginDescriptor &plugin : manager.descriptors())
        if (plugin.manifest.id == u"core.shortcut")
            for (const PluginActionDescriptor &action : plugin.manifest.actions)
                if (action.id == u"press")
                    press = action;
    ASSERT_TRUE(press) << "no core.shortcut/press in " << plugins.toStdString();
    // Order matters: the defaults come first, the recorded shortcut replaces its entry, and
    // normalising then sees the complete set.
    JSONObject params = press->initialParameters(u"core.shortcut"_s);
    params.insert(u"shortcut"_s, JSONValue(u"ctrl+l"_s));
    params = press->normalizedParameters(u"core.shortcut"_s, params);
    writeConfiguration({ groupItem(u"Root"_s, { u"ctrl+j"_s }),
        actionItem(u"Clear"_s, { u"ctrl+j"_s, u"k"_s }, u"core.shortcut"_s, u"press"_s, params) });

    RecordingClient client;
    startPellix();
    // The first launch puts up pellix's own window, so the client must take the focus back before
    // keys are typed.
    ASSERT_TRUE(client.activate());
    m_keyboard.chord({ XKey::ControlL }, XKey::J);
    m_keyboard.tap(XKey::K);
    m_keyboard.sync();
    EXPECT_TRUE(client.waitFor([&] { return client.pressCount(Key::L) == 1; }, std::chrono::seconds(5)))
        << m_pellix.standardError().toStdString();
    const auto events = client.events();
    const auto l = std::find_if(events.begin(), events.end(), [](const ClientKeyEvent &e) { return e.keycode == Key::L; });
    ASSERT_NE(l, events.end());
    // 0x4 is X's ControlMask; the event's state holds the modifiers that were down when l was
    // pressed.
    EXPECT_TRUE(l->state & 0x4) << "l arrived without ctrl";
    // The keys of the trigger itself must be swallowed; the client should see just the shortcut
    // they produce.
    EXPECT_EQ(client.pressCount(XKey::J), 0);
    EXPECT_EQ(client.pressCount(XKey::K), 0);
}

TEST_F(Journey, ClosingTheMainWindowWithADeletePromptUpLeavesTheTriggersOn)
{
    const QString marker = homePath() + u"/ran.txt"_s;
    // The command appends a line per run, so the marker's line count is the number of times the
    // trigger fired. The quotes keep a path with spaces in one piece.
    writeConfiguration({ groupItem(u"Root"_s, { u"ctrl+j"_s }),
        actionItem(u"Mark"_s, { u"ctrl+j"_s, u"k"_s }, u"core.shell"_s, u"run"_s,
            { { u"command"_s, JSONValue(u"echo ran >> '"_s + marker + u"'"_s) } }) });
    RecordingClient client;
    startPellix();

    // In the list: select the group and ask to delete it with everything under it.
    programOutput(u"xdotool"_s, { u"windowactivate"_s, u"--sync"_s, QString::number(m_mainWindow) });
    m_keyboard.tap(XKey::J);
    m_keyboard.tap(XKey::D);
    m_keyboard.tap(XKey::D);
    // The window manager's close; pellix reads it after the keys before it.
    m_keyboard.chord({ Key::AltL }, Key::F4);
    // Closing may merely hide the window; the search lists visible ones, so either way it drops
    // out.
    ASSERT_TRUE(waitFor([&] { return mainWindows(m_pid).isEmpty(); })) << "the window did not close";

    // With the client focused, a trigger key that pellix fails to hold back is recorded there and
    // caught by the press counts below.
    ASSERT_TRUE(client.activate());
    m_keyboard.chord({ XKey::ControlL }, XKey::J);
    m_keyboard.tap(XKey::K);
    m_keyboard.sync();
    EXPECT_TRUE(waitFor([&] { return lineCount(marker) == 1; }, 8000))
        << "the trigger did nothing: " << m_pellix.standardError().toStdString();
    EXPECT_EQ(client.pressCount(XKey::J), 0) << "ctrl+j reached the application";
    EXPECT_EQ(client.pressCount(XKey::K), 0);
}

} // namespace
