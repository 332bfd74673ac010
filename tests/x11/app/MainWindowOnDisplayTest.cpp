// The main window and the tray menu on a real display: the first launch shows "main" at 900 x 600
// (at a scale factor of 2, smaller and with its frame on the screen), its close button hides it, a second launch shows the same window again, the tray menu opens under
// a tray host (trayer) with its items, and a failing action's message appears in the debug strip.
// Saves screenshots into <build>/screenshots.

#include "app/ContentView.h"
#include "app/MainWindow.h"
#include "app/PellixApplication.h"
#include "config/SettingsUserDefaults.h"
#include "engine/HotkeyManager.h"
#include "navigation/AppActionRegistry.h"
#include "ui/list/widgets/ConfigListTopBar.h"
#include "ui/list/widgets/ConfigListView.h"
#include "x11/app/AppTestSupport.h"
#include "x11/monitor/X11KeyTestSupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QAbstractButton>
#include <QHash>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>


using namespace pellix;
using namespace pellix::test;
using namespace Qt::StringLiterals;

namespace {

QString screenshotFolder()
{
    const QString folder = QStringLiteral(PELLIX_BINARY_DIR) + u"/screenshots"_s;
    QDir().mkpath(folder);
    return folder;
}

void saveScreen(const QString &name)
{
    QGuiApplication::primaryScreen()->grabWindow(0).save(screenshotFolder() + u'/' + name);
}

QSize windowSize(quint64 window)
{
    const auto match = QRegularExpression(u"Geometry: (\\d+)x(\\d+)"_s)
                           .match(programOutput(u"xdotool"_s, { u"getwindowgeometry"_s, QString::number(window) }));
    return match.hasMatch() ? QSize(match.captured(1).toInt(), match.captured(2).toInt()) : QSize();
}

/// The visible top-level windows of the process titled "pellix" and wider than a tray icon.
QList<quint64> visibleMainWindows(qint64 pid)
{
    QList<quint64> windows;
    // --all: by default xdotool takes a window that meets either condition, any window of the process.
    const QString output = programOutput(u"xdotool"_s,
        { u"search"_s, u"--all"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(pid), u"--name"_s, u"^pellix$"_s });
    for (const QString &line : output.split(u'\n', Qt::SkipEmptyParts)) {
        if (windowSize(line.toULongLong()).width() > 100)
            windows << line.toULongLong();
    }
    return windows;
}

bool waitFor(const std::function<bool()> &predicate, int timeoutMs = 10000)
{
    return QTest::qWaitFor(predicate, timeoutMs);
}

/// The first numbers of an X property as xprop prints it ("NAME(CARDINAL) = 1, 2, 3").
QList<int> cardinals(const QStringList &xpropArguments)
{
    QList<int> numbers;
    const QString output = programOutput(u"xprop"_s, xpropArguments);
    for (const QString &part : output.section(u'=', 1).split(u',', Qt::SkipEmptyParts))
        numbers << part.trimmed().toInt();
    return numbers;
}

/// The window manager's frame around a client window, in device pixels: the client's rectangle on
/// the root window grown by _NET_FRAME_EXTENTS. Empty until the manager has framed the window.
QRect frameOf(quint64 window)
{
    const QList<int> extents = cardinals({ u"-id"_s, QString::number(window), u"_NET_FRAME_EXTENTS"_s });
    if (extents.size() != 4)
        return {};
    const QString info = programOutput(u"xwininfo"_s, { u"-id"_s, QString::number(window) });
    const auto number = [&info](const QString &label) {
        return QRegularExpression(label + u":\\s*(-?\\d+)"_s).match(info).captured(1).toInt();
    };
    const QRect client(number(u"Absolute upper-left X"_s), number(u"Absolute upper-left Y"_s), number(u"Width"_s),
        number(u"Height"_s));
    return client.marginsAdded(QMargins(extents[0], extents[2], extents[1], extents[3]));
}

/// Every size the window manager gives its frames (the root window's children) from its making on,
/// in device pixels, border included: seen on a connection of the test's own, so a size that
/// lasted only until the next configuration is seen too.
class FrameSizes
{
public:
    FrameSizes()
        : m_connection(xcb_connect(nullptr, nullptr), &xcb_disconnect)
    {
        if (xcb_connection_has_error(m_connection.get()))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection.get())).data->root;
        const quint32 mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection.get(), m_root, XCB_CW_EVENT_MASK, &mask);
        // Applied before this returns: no frame made afterwards is missed.
        std::free(xcb_get_input_focus_reply(m_connection.get(), xcb_get_input_focus(m_connection.get()), nullptr));
    }

    bool isValid() const { return m_root != XCB_WINDOW_NONE; }

    /// The sizes the frame around `client` had so far.
    QList<QSize> of(quint64 client)
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection.get())) {
            const auto type = event->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                const auto *create = reinterpret_cast<const xcb_create_notify_event_t *>(event);
                if (create->parent == m_root)
                    m_sizes[create->window] << QSize(create->width + 2 * create->border_width,
                        create->height + 2 * create->border_width);
            } else if (type == XCB_CONFIGURE_NOTIFY) {
                const auto *configure = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
                if (configure->event == m_root)
                    m_sizes[configure->window] << QSize(configure->width + 2 * configure->border_width,
                        configure->height + 2 * configure->border_width);
            }
            std::free(event);
        }
        return m_sizes.value(topLevelOf(xcb_window_t(client)));
    }

private:
    /// The root's child that holds `window`: its frame once the window manager has framed it.
    xcb_window_t topLevelOf(xcb_window_t window)
    {
        for (;;) {
            const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
                xcb_query_tree_reply(m_connection.get(), xcb_query_tree(m_connection.get(), window), nullptr),
                &std::free);
            if (!tree || tree->parent == m_root || tree->parent == XCB_WINDOW_NONE)
                return window;
            window = tree->parent;
        }
    }

    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    QHash<xcb_window_t, QList<QSize>> m_sizes;
};

QRect workArea()
{
    const QList<int> area = cardinals({ u"-root"_s, u"_NET_WORKAREA"_s });
    return area.size() >= 4 ? QRect(area[0], area[1], area[2], area[3]) : QRect();
}

TEST(MainWindowExecutable, FirstLaunchShowsItTheCloseButtonHidesItAndASecondLaunchBringsItBack)
{
    PellixProcess pellix;
    // The presentation's steps, for the failure messages.
    pellix.setEnvironmentVariable(u"QT_LOGGING_RULES"_s, u"com.quorlenhaven.pellix.ApplicationActivation.debug=true"_s);
    pellix.start();
    ASSERT_TRUE(pellix.waitForLine(u"HotkeyManager: Global monitoring started: true, AX: true"_s))
        << pellix.lines().join(u'\n').toStdString();
    const qint64 pid = pellix.process().processId();
    QList<quint64> windows;
    ASSERT_TRUE(waitFor([&] { return (windows = visibleMainWindows(pid)).size() == 1; }))
        << "the first launch shows the main window";
    const quint64 window = windows.first();
    EXPECT_EQ(windowSize(window), QSize(900, 600));
    QTest::qWait(300); // let it paint before the picture
    saveScreen(u"main-window-x11.png"_s);

    // The window manager's close: openbox closes the active window on alt+F4.
    programOutput(u"xdotool"_s, { u"windowactivate"_s, u"--sync"_s, QString::number(window) });
    programOutput(u"xdotool"_s, { u"key"_s, u"alt+F4"_s });
    ASSERT_TRUE(waitFor([&] { return visibleMainWindows(pid).isEmpty(); }))
        << "the close button hides the window: " << pellix.standardError().toStdString();
    EXPECT_EQ(pellix.process().state(), QProcess::Running) << "closing the window never quits";
    EXPECT_TRUE(programOutput(u"xprop"_s, { u"-id"_s, QString::number(window), u"WM_NAME"_s }).contains(u"pellix"_s))
        << "the window is hidden, not destroyed";

    QProcess second;
    second.start(test::pellixExecutablePath(), {});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(second.readAllStandardOutput()).trimmed(),
        u"pellix is already running; asked it to show itself."_s);
    ASSERT_TRUE(waitFor([&] { return visibleMainWindows(pid) == QList<quint64> { window }; }))
        << "the same window comes back";

    // A later launch of a fresh process starts hidden: the first-launch rule ran once.
    pellix.process().terminate();
    ASSERT_TRUE(pellix.process().waitForFinished(10000));
    PellixProcess again;
    again.start();
    ASSERT_TRUE(again.waitForLine(u"HotkeyManager: Global monitoring started: true, AX: true"_s));
    // The window would have been shown before the triggers started; the overlay of a sequence opened
    // now comes to the screen after it.
    XTestKeyboard keyboard;
    keyboard.chord({ XKey::ControlL }, XKey::J);
    keyboard.sync();
    ASSERT_TRUE(waitFor([&] { return stickyWindowVisible(again.process().processId()); }))
        << "ctrl+j did not open the sequence";
    // The overlay goes before the check: it is titled "pellix" too.
    keyboard.tap(XKey::Escape);
    ASSERT_TRUE(waitFor([&] { return !stickyWindowVisible(again.process().processId()); }));
    EXPECT_TRUE(visibleMainWindows(again.process().processId()).isEmpty());
}

TEST(MainWindowExecutable, AtScaleTwoTheFirstWindowOpensWithItsTitleBarOnTheScreen)
{
    // 900 x 600 at a scale factor of 2 is 1800 x 1200 device pixels on this 1600 x 1000 screen: the
    // window opens smaller, and with the window manager's frame, title bar included, inside the
    // work area, so it can be moved and closed. It opens at that size: its frame is never larger
    // than the work area, not even before the window is fitted to it.
    FrameSizes frameSizes;
    ASSERT_TRUE(frameSizes.isValid());
    PellixProcess pellix;
    pellix.setEnvironmentVariable(u"QT_SCALE_FACTOR"_s, u"2"_s);
    pellix.start();
    ASSERT_TRUE(pellix.waitForLine(u"HotkeyManager: Global monitoring started: true, AX: true"_s))
        << pellix.lines().join(u'\n').toStdString();
    QList<quint64> windows;
    ASSERT_TRUE(waitFor([&] { return (windows = visibleMainWindows(pellix.process().processId())).size() == 1; }))
        << "the first launch shows the main window";
    const QRect area = workArea();
    ASSERT_FALSE(area.isEmpty());
    QRect frame;
    EXPECT_TRUE(waitFor([&] {
        frame = frameOf(windows.first());
        return !frame.isEmpty() && area.contains(frame);
    })) << "frame " << frame.x() << ',' << frame.y() << ' ' << frame.width() << 'x' << frame.height()
        << " sticks out of the work area " << area.width() << 'x' << area.height();
    EXPECT_GT(frame.width(), area.width() / 2) << "the window was made smaller than it must";
    const QList<QSize> sizes = frameSizes.of(windows.first());
    EXPECT_FALSE(sizes.isEmpty()) << "the window's frame was not seen";
    for (const QSize &size : sizes)
        EXPECT_TRUE(size.width() <= area.width() && size.height() <= area.height())
            << "the frame was " << size.width() << 'x' << size.height() << " on the work area " << area.width()
            << 'x' << area.height();
    QTest::qWait(300); // let it paint before the picture
    saveScreen(u"main-window-scale2-x11.png"_s);
}

TEST(MainWindowExecutable, TheTrayMenuOpensUnderATrayHost)
{
    QProcess trayer;
    trayer.start(u"trayer"_s,
        { u"--edge"_s, u"top"_s, u"--align"_s, u"right"_s, u"--widthtype"_s, u"request"_s, u"--height"_s, u"24"_s,
            u"--SetDockType"_s, u"true"_s, u"--transparent"_s, u"false"_s, u"--tint"_s, u"0x303030"_s });
    ASSERT_TRUE(trayer.waitForStarted(5000));
    quint64 panel = 0;
    ASSERT_TRUE(waitFor([&] {
        panel = programOutput(u"xdotool"_s, { u"search"_s, u"--onlyvisible"_s, u"--class"_s, u"trayer"_s }).split(u'\n').value(0).toULongLong();
        return panel != 0;
    })) << "trayer did not start";

    PellixProcess pellix;
    pellix.start();
    ASSERT_TRUE(pellix.waitForLine(u"HotkeyManager: Global monitoring started: true, AX: true"_s));
    const qint64 pid = pellix.process().processId();
    ASSERT_TRUE(waitFor([&] { return visibleMainWindows(pid).size() == 1; }));

    // The tray holds one icon: pellix's. A right click on it opens the menu.
    QSize panelSize;
    ASSERT_TRUE(waitFor([&] { return (panelSize = windowSize(panel)).width() >= 16; }));
    // The warning would have been written before the icon could reach the tray.
    EXPECT_FALSE(pellix.standardError().contains(u"No system tray is available"_s))
        << pellix.standardError().toStdString();
    const auto match = QRegularExpression(u"Position: (\\d+),(\\d+)"_s)
                           .match(programOutput(u"xdotool"_s, { u"getwindowgeometry"_s, QString::number(panel) }));
    ASSERT_TRUE(match.hasMatch());
    const QPoint iconCentre(match.captured(1).toInt() + panelSize.width() / 2,
        match.captured(2).toInt() + panelSize.height() / 2);
    programOutput(u"xdotool"_s, { u"mousemove"_s, QString::number(iconCentre.x()), QString::number(iconCentre.y()) });
    programOutput(u"xdotool"_s, { u"click"_s, u"3"_s });
    const auto menuWindows = [pid] {
        QList<quint64> menus;
        const QString output = programOutput(u"xdotool"_s,
            { u"search"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(pid) });
        for (const QString &line : output.split(u'\n', Qt::SkipEmptyParts)) {
            const quint64 window = line.toULongLong();
            const QSize size = windowSize(window);
            // The menu: taller than wide, not the main window.
            if (size.height() > 150 && size.width() < 400)
                menus << window;
        }
        return menus;
    };
    ASSERT_TRUE(waitFor([&] { return !menuWindows().isEmpty(); })) << "no menu opened on the tray icon";
    QTest::qWait(300);
    saveScreen(u"tray-menu-x11.png"_s);

    // Keyboard: the first enabled item is "Open Window", the second "Hide Window".
    XTestKeyboard keyboard;
    keyboard.tap(116); // Down
    keyboard.tap(116);
    keyboard.tap(XKey::Return);
    EXPECT_TRUE(waitFor([&] { return visibleMainWindows(pid).isEmpty(); })) << "Hide Window did not hide it";
    EXPECT_TRUE(menuWindows().isEmpty());

    trayer.terminate();
    trayer.waitForFinished(3000);
}

/// Starts the application in this process as on a first launch and waits for its global keys and
/// its main window.
void startInProcess(std::unique_ptr<PellixApplication> &app)
{
    SettingsUserDefaults::shared().remove(u"hasShownInitialWindow"_s);
    app = std::make_unique<PellixApplication>();
    app->start();
    ASSERT_TRUE(waitOnMain([&] { return app->hotkeyManager().isGlobalOn(); }, 5000));
    MainWindow *window = app->mainWindow();
    ASSERT_TRUE(waitOnMain([&] { return window->isVisible() && window->windowHandle()->isExposed(); }, 5000));
}

/// ctrl+j, then `step` once the sequence is open; waits for the debug strip's message.
void triggerAndWaitForTheStrip(PellixApplication &app, quint8 step, int timeoutMs)
{
    XTestKeyboard keyboard;
    keyboard.chord({ XKey::ControlL }, XKey::J);
    ASSERT_TRUE(waitOnMain([&] { return app.hotkeyManager().currentSequence().size() == 1; }, 3000));
    keyboard.tap(step);
    DebugStrip *strip = app.mainWindow()->contentView()->debugStrip();
    ASSERT_TRUE(waitOnMain([&] { return strip->message().has_value(); }, timeoutMs));
}

/// The shell in this process, so the strip's text can be read.
TEST(MainWindowInProcess, AFailingActionsMessageAppearsInTheStrip)
{
    writeConfiguration({
        groupItem(u"Root"_s, { u"ctrl+j"_s }),
        actionItem(u"Missing"_s, { u"ctrl+j"_s, u"x"_s }, u"core.application"_s, u"open"_s,
            { { u"path"_s, JSONValue(u"/nonexistent/pellix-missing.desktop"_s) } }),
    });
    std::unique_ptr<PellixApplication> app;
    ASSERT_NO_FATAL_FAILURE(startInProcess(app));
    MainWindow *window = app->mainWindow();
    EXPECT_EQ(window->size(), QSize(900, 600));
    auto *list = qobject_cast<ConfigListView *>(window->contentView()->listScreen());
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->isOnScreen());
    EXPECT_EQ(list->model().flatHierarchy().size(), 2) << "the configuration is listed";
    AppActionRegistry::shared().setDebugUIVisible(true);

    ASSERT_NO_FATAL_FAILURE(triggerAndWaitForTheStrip(*app, XKey::X, 8000));
    DebugStrip *strip = window->contentView()->debugStrip();
    EXPECT_TRUE(strip->message()->startsWith(u"Failed to launch application: "_s)) << strip->message()->toStdString();
    EXPECT_EQ(strip->message(), app->hotkeyManager().lastTriggerInfo());
    EXPECT_TRUE(strip->isVisible());
    waitOnMain([] { return false; }, 300);
    window->grab().save(screenshotFolder() + u"/main-strip-x11.png"_s);
    AppActionRegistry::shared().setDebugUIVisible(false);
}

/// A desktop where nothing opens a folder or a file: no desktop entries or default applications,
/// no browser, and no desktop environment of xdg-open's own, for as long as it lives.
class DesktopWithoutHandlers
{
public:
    DesktopWithoutHandlers()
    {
        const QString empty = homePath() + u"/empty-desktop"_s;
        QDir().mkpath(empty);
        set("XDG_DATA_DIRS", empty);
        set("XDG_CONFIG_DIRS", empty);
        set("BROWSER", u"pellix-test-no-browser"_s);
        set("XDG_CURRENT_DESKTOP", QString());
        set("DESKTOP_SESSION", QString());
    }
    ~DesktopWithoutHandlers()
    {
        for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
            if (it.value())
                qputenv(it.key().constData(), *it.value());
            else
                qunsetenv(it.key().constData());
        }
    }

private:
    void set(const char *name, const QString &value)
    {
        m_saved.insert(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        qputenv(name, value.toUtf8());
    }

    QHash<QByteArray, std::optional<QByteArray>> m_saved;
};

TEST(MainWindowInProcess, WhatNothingHereOpensIsAFailureInTheStripAndInAnAlert)
{
    DesktopWithoutHandlers desktop;
    writeConfiguration({
        groupItem(u"Root"_s, { u"ctrl+j"_s }),
        actionItem(u"Home"_s, { u"ctrl+j"_s, u"d"_s }, u"core.application"_s, u"open"_s,
            { { u"path"_s, JSONValue(homePath()) } }),
    });
    std::unique_ptr<PellixApplication> app;
    ASSERT_NO_FATAL_FAILURE(startInProcess(app));
    MainWindow *window = app->mainWindow();
    auto *list = qobject_cast<ConfigListView *>(window->contentView()->listScreen());
    ASSERT_TRUE(list);
    AppActionRegistry::shared().setDebugUIVisible(true);

    // The folder: xdg-open finds no method and ends with status 3, and the action says it failed.
    ASSERT_NO_FATAL_FAILURE(triggerAndWaitForTheStrip(*app, XKey::D, 15000));
    DebugStrip *strip = window->contentView()->debugStrip();
    EXPECT_EQ(strip->message(), std::optional(u"Failed to launch application: Home"_s));
    EXPECT_EQ(app->hotkeyManager().lastTriggerInfo(), u"Failed to launch application: Home"_s);

    // The configuration file: the alert over the main window says why.
    list->topBar()->editConfigButton()->click();
    ASSERT_TRUE(waitOnMain([&] { return list->editorOpenFailureAlert() && list->editorOpenFailureAlert()->isVisible(); },
        15000));
    QMessageBox *alert = list->editorOpenFailureAlert();
    EXPECT_EQ(alert->windowTitle(), u"Couldn\u2019t Open Configuration File"_s);
    EXPECT_EQ(alert->informativeText(),
        configPath() + u": no application here opens it (xdg-open: no method available, exit status 3)"_s);
    EXPECT_EQ(alert->parentWidget(), window);
    waitOnMain([] { return false; }, 300);
    programOutput(u"import"_s, { u"-window"_s, u"root"_s, screenshotFolder() + u"/main-open-failed-x11.png"_s });
    alert->buttons().first()->click();
    EXPECT_TRUE(waitOnMain([&] { return !list->editorOpenFailureAlert(); }, 3000));
    AppActionRegistry::shared().setDebugUIVisible(false);
}

// Windows that come to the user: a window left open on one desktop is brought to the desktop the
// user is on, visible and active, whichever way it is asked for.

int currentDesktop()
{
    bool ok = false;
    const int desktop = programOutput(u"xdotool"_s, { u"get_desktop"_s }).toInt(&ok);
    return ok ? desktop : -1;
}

int desktopOf(quint64 window)
{
    bool ok = false;
    const int desktop = programOutput(u"xdotool"_s, { u"get_desktop_for_window"_s, QString::number(window) }).toInt(&ok);
    return ok ? desktop : -1;
}

quint64 activeWindow()
{
    return programOutput(u"xdotool"_s, { u"getactivewindow"_s }).toULongLong();
}

bool isViewable(quint64 window)
{
    return programOutput(u"xwininfo"_s, { u"-id"_s, QString::number(window) }).contains(u"Map State: IsViewable"_s);
}

/// Leaves `window` open on desktop `away` and puts the user on desktop `here`.
void leaveOnAnotherDesktop(quint64 window, int away, int here)
{
    programOutput(u"xdotool"_s, { u"set_desktop_for_window"_s, QString::number(window), QString::number(away) });
    programOutput(u"xdotool"_s, { u"set_desktop"_s, QString::number(here) });
    ASSERT_TRUE(waitFor([&] { return desktopOf(window) == away && currentDesktop() == here; }))
        << "window desktop " << desktopOf(window) << ", current " << currentDesktop();
    ASSERT_FALSE(isViewable(window)) << "a window on another desktop is not on screen";
}

/// The window is on the desktop the user is on (which did not change), on screen and active.
::testing::AssertionResult cameToTheUser(quint64 window, int here)
{
    const bool arrived = waitFor([&] {
        return desktopOf(window) == here && isViewable(window) && activeWindow() == window;
    });
    if (arrived && currentDesktop() == here)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "window desktop " << desktopOf(window) << ", current desktop "
                                         << currentDesktop() << " (wanted " << here << "), viewable "
                                         << isViewable(window) << ", active " << (activeWindow() == window);
}

/// A tray host on the top edge; its one icon is pellix's.
class TrayHost
{
public:
    TrayHost()
    {
        m_trayer.start(u"trayer"_s,
            { u"--edge"_s, u"top"_s, u"--align"_s, u"right"_s, u"--widthtype"_s, u"request"_s, u"--height"_s,
                u"24"_s, u"--SetDockType"_s, u"true"_s, u"--transparent"_s, u"false"_s, u"--tint"_s,
                u"0x303030"_s });
        m_trayer.waitForStarted(5000);
        waitFor([&] {
            m_panel = programOutput(u"xdotool"_s, { u"search"_s, u"--onlyvisible"_s, u"--class"_s, u"trayer"_s })
                          .split(u'\n')
                          .value(0)
                          .toULongLong();
            return m_panel != 0;
        });
    }

    ~TrayHost()
    {
        m_trayer.terminate();
        m_trayer.waitForFinished(3000);
    }

    bool isRunning() const { return m_panel != 0; }

    /// Opens the icon's menu with a right click and picks the item `downs` steps down.
    ::testing::AssertionResult choose(int downs, qint64 pid)
    {
        QSize panelSize;
        if (!waitFor([&] { return (panelSize = windowSize(m_panel)).width() >= 16; }))
            return ::testing::AssertionFailure() << "the tray holds no icon";
        const auto match = QRegularExpression(u"Position: (\\d+),(\\d+)"_s)
                               .match(programOutput(u"xdotool"_s, { u"getwindowgeometry"_s, QString::number(m_panel) }));
        if (!match.hasMatch())
            return ::testing::AssertionFailure() << "the tray has no position";
        const QPoint iconCentre(
            match.captured(1).toInt() + panelSize.width() / 2, match.captured(2).toInt() + panelSize.height() / 2);
        const auto menus = [pid] {
            QList<quint64> found;
            const QString output = programOutput(u"xdotool"_s,
                { u"search"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(pid) });
            for (const QString &line : output.split(u'\n', Qt::SkipEmptyParts)) {
                const QSize size = windowSize(line.toULongLong());
                if (size.height() > 150 && size.width() < 400)
                    found << line.toULongLong();
            }
            return found;
        };
        // Another window of ours may have the menu's shape; the menu is the one the click brings.
        const QList<quint64> before = menus();
        programOutput(u"xdotool"_s,
            { u"mousemove"_s, u"--sync"_s, QString::number(iconCentre.x()), QString::number(iconCentre.y()) });
        programOutput(u"xdotool"_s, { u"click"_s, u"3"_s });
        QList<quint64> opened;
        if (!waitFor([&] {
                opened = menus();
                opened.removeIf([&](quint64 window) { return before.contains(window); });
                return !opened.isEmpty();
            }))
            return ::testing::AssertionFailure() << "a right click on the tray icon opened no menu";
        XTestKeyboard keyboard;
        for (int i = 0; i < downs; ++i)
            keyboard.tap(116); // Down
        keyboard.tap(XKey::Return);
        if (!waitFor([&] { return std::ranges::none_of(opened, isViewable); })) {
            saveScreen(u"tray-menu-stayed-x11.png"_s);
            return ::testing::AssertionFailure() << "the menu stayed open after Return";
        }
        return ::testing::AssertionSuccess();
    }

private:
    QProcess m_trayer;
    quint64 m_panel = 0;
};

constexpr int kOpenWindowItem = 1;
constexpr int kSettingsItem = 3;

TEST(WindowsComeToTheUser, TheTrayBringsTheMainAndSettingsWindowsFromAnotherDesktop)
{
    // The other tests expect the first desktop.
    const auto restore = qScopeGuard([] { programOutput(u"xdotool"_s, { u"set_desktop"_s, u"0"_s }); });
    TrayHost tray;
    ASSERT_TRUE(tray.isRunning()) << "trayer did not start";
    PellixProcess pellix;
    pellix.setEnvironmentVariable(u"QT_LOGGING_RULES"_s, u"com.quorlenhaven.pellix.ApplicationActivation.debug=true"_s);
    pellix.start();
    ASSERT_TRUE(pellix.waitForLine(u"HotkeyManager: Global monitoring started: true, AX: true"_s));
    const qint64 pid = pellix.process().processId();
    QList<quint64> windows;
    ASSERT_TRUE(waitFor([&] { return (windows = visibleMainWindows(pid)).size() == 1; }));
    const quint64 main = windows.first();

    ASSERT_NO_FATAL_FAILURE(leaveOnAnotherDesktop(main, 2, 1));
    ASSERT_TRUE(tray.choose(kOpenWindowItem, pid));
    EXPECT_TRUE(cameToTheUser(main, 1)) << pellix.standardError().toStdString();

    // Asked again while it is already on this desktop: it stays and keeps the focus.
    ASSERT_TRUE(tray.choose(kOpenWindowItem, pid));
    EXPECT_TRUE(cameToTheUser(main, 1));

    saveScreen(u"main-came-to-desktop-1-from-tray-x11.png"_s);

    ASSERT_TRUE(tray.choose(kSettingsItem, pid));
    quint64 settings = 0;
    ASSERT_TRUE(waitFor([&] {
        // --all: by default xdotool takes a window that meets any one of the conditions.
        settings = programOutput(u"xdotool"_s,
            { u"search"_s, u"--all"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(pid), u"--name"_s,
                u"^Settings$"_s })
                       .split(u'\n')
                       .value(0)
                       .toULongLong();
        return settings != 0;
    })) << "Settings... opened no window";
    EXPECT_TRUE(cameToTheUser(settings, 1));

    ASSERT_NO_FATAL_FAILURE(leaveOnAnotherDesktop(settings, 3, 0));
    ASSERT_TRUE(tray.choose(kSettingsItem, pid));
    EXPECT_TRUE(cameToTheUser(settings, 0)) << pellix.standardError().toStdString();
    saveScreen(u"settings-came-to-desktop-0-x11.png"_s);
}

TEST(WindowsComeToTheUser, ASecondLaunchBringsTheMainWindowFromAnotherDesktop)
{
    const auto restore = qScopeGuard([] { programOutput(u"xdotool"_s, { u"set_desktop"_s, u"0"_s }); });
    PellixProcess pellix;
    pellix.setEnvironmentVariable(u"QT_LOGGING_RULES"_s, u"com.quorlenhaven.pellix.ApplicationActivation.debug=true"_s);
    pellix.start();
    ASSERT_TRUE(pellix.waitForLine(u"HotkeyManager: Global monitoring started: true, AX: true"_s));
    const qint64 pid = pellix.process().processId();
    QList<quint64> windows;
    ASSERT_TRUE(waitFor([&] { return (windows = visibleMainWindows(pid)).size() == 1; }));
    const quint64 main = windows.first();

    // The user works in another application on another desktop.
    ASSERT_NO_FATAL_FAILURE(leaveOnAnotherDesktop(main, 3, 1));
    QProcess terminal;
    terminal.start(u"xterm"_s, { u"-title"_s, u"elsewhere"_s });
    quint64 xterm = 0;
    ASSERT_TRUE(waitFor([&] {
        xterm = programOutput(u"xdotool"_s, { u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^elsewhere$"_s })
                    .split(u'\n')
                    .value(0)
                    .toULongLong();
        return xterm != 0 && activeWindow() == xterm;
    })) << "the terminal never got the focus";

    QProcess second;
    second.start(test::pellixExecutablePath(), {});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(QString::fromUtf8(second.readAllStandardOutput()).trimmed(),
        u"pellix is already running; asked it to show itself."_s);
    EXPECT_TRUE(cameToTheUser(main, 1)) << pellix.standardError().toStdString();
    saveScreen(u"main-came-to-desktop-1-x11.png"_s);

    terminal.kill();
    terminal.waitForFinished(3000);
}

} // namespace
