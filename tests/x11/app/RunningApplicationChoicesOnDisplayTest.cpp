// Running applications and an application's windows offered as choices by the running shell:
// three xterms (a process each) over several desktops, a client with two titled windows and an
// xclock (a window that takes no keyboard input), chosen by typing their labels at full speed
// while a recording client holds the focus.

#include "app/ContentView.h"
#include "app/MainWindow.h"
#include "app/PellixApplication.h"
#include "engine/HotkeyManager.h"
#include "engine/overlay/SuggestionOverlay.h"
#include "engine/overlay/SuggestionOverlayView.h"
#include "platform/x11/X11WindowProcesses.h"
#include "ui/list/widgets/ConfigListEditorSheet.h"
#include "ui/list/widgets/ConfigListView.h"
#include "x11/app/AppTestSupport.h"
#include "x11/monitor/X11KeyTestSupport.h"
#include "x11/overlay/CompositingManager.h"
#include "x11/overlay/SamplingThread.h"
#include "x11/windows/X11WindowTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <mutex>
#include <set>

#include <csignal>

using namespace pellix;
using namespace pellix::test;
using namespace Qt::StringLiterals;

namespace {

/// The keycodes of the letters and digits on the test display's US layout.
std::optional<quint8> keycodeOf(QChar character)
{
    static const QHash<QChar, quint8> codes = {
        { u'q', 24 }, { u'w', 25 }, { u'e', 26 }, { u'r', 27 }, { u't', 28 }, { u'y', 29 }, { u'u', 30 },
        { u'i', 31 }, { u'o', 32 }, { u'p', 33 }, { u'a', 38 }, { u's', 39 }, { u'd', 40 }, { u'f', 41 },
        { u'g', 42 }, { u'h', 43 }, { u'j', 44 }, { u'k', 45 }, { u'l', 46 }, { u'z', 52 }, { u'x', 53 },
        { u'c', 54 }, { u'v', 55 }, { u'b', 56 }, { u'n', 57 }, { u'm', 58 }, { u'1', 10 }, { u'2', 11 },
        { u'3', 12 }, { u'4', 13 }, { u'5', 14 }, { u'6', 15 }, { u'7', 16 }, { u'8', 17 }, { u'9', 18 },
        { u'0', 19 },
    };
    const auto found = codes.constFind(character.toLower());
    return found == codes.cend() ? std::nullopt : std::optional(*found);
}

qsizetype rowNamed(const QList<SuggestionOptionPresentation> &rows, const QString &name)
{
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows[i].name == name)
            return i;
    return -1;
}

QString describe(const QList<SuggestionOptionPresentation> &rows)
{
    QStringList lines;
    for (const auto &row : rows)
        lines.append(row.key + u' ' + row.name.value_or(u"-"_s) + u" / "_s + row.detail.value_or(u"-"_s));
    return lines.join(u'\n');
}

/// A client program and its windows, found as clients of the window manager.
class ClientProgram
{
public:
    ClientProgram(const QString &program, const QStringList &arguments, qsizetype windowCount)
    {
        m_session = X11Session::shared();
        m_process.start(program, arguments);
        if (!m_process.waitForStarted())
            return;
        const qint32 pid = qint32(m_process.processId());
        waitUntil([&] {
            m_windows.clear();
            const QList<xcb_window_t> clients = m_session->clients();
            const QList<std::optional<qint32>> owners = m_session->windowProcesses(clients);
            for (qsizetype i = 0; i < clients.size(); ++i)
                if (owners[i] == pid && m_session->clientState(clients[i]).viewable)
                    m_windows.append(clients[i]);
            return m_windows.size() == windowCount;
        });
    }

    ~ClientProgram()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    /// In mapping order.
    QList<xcb_window_t> windows() const { return m_windows; }

    qint64 processId() const { return m_process.processId(); }

private:
    std::shared_ptr<X11Session> m_session;
    QProcess m_process;
    QList<xcb_window_t> m_windows;
};

/// The client with two titled windows, mapped in the order of the titles.
class TwoWindowClient : public ClientProgram
{
public:
    explicit TwoWindowClient(const QStringList &titles)
        : ClientProgram(QStringLiteral(PELLIX_TWO_WINDOW_CLIENT_PATH), titles, titles.size())
    { }
};

/// An xclock: its WM_HINTS say it takes no input.
class Clock : public ClientProgram
{
public:
    Clock()
        : ClientProgram(u"xclock"_s, { u"-geometry"_s, u"140x140+600+300"_s }, 1)
    { }
};

bool moveToDesktop(X11Session &session, xcb_window_t window, quint32 desktop)
{
    runTool({ u"xdotool"_s, u"set_desktop_for_window"_s, QString::number(window), QString::number(desktop) });
    return waitUntil([&] { return session.windowDesktop(window) == desktop; });
}

bool activateWindow(X11Session &session, xcb_window_t window)
{
    runTool({ u"xdotool"_s, u"windowactivate"_s, QString::number(window) });
    return waitUntil([&] { return session.activeWindow() == window; });
}

/// The recording client's window, once it exists (XCB_NONE when it never does).
xcb_window_t recordingClientWindow()
{
    xcb_window_t found = XCB_NONE;
    waitUntil([&] {
        QProcess search;
        search.start(u"xdotool"_s, { u"search"_s, u"--limit"_s, u"1"_s, u"--name"_s, u"pellix-recording-client"_s });
        search.waitForFinished();
        found = xcb_window_t(search.readAllStandardOutput().trimmed().toULong());
        return found != XCB_NONE;
    });
    return found;
}

/// The window in front on a desktop: the first in stacking order of those shown there (windows of
/// other desktops keep their place in the stacking list).
xcb_window_t frontWindowOnDesktop(X11Session &session, quint32 desktop)
{
    for (const xcb_window_t window : session.clientsFrontToBack()) {
        const std::optional<quint32> on = session.windowDesktop(window);
        if (!on || *on == desktop || *on == 0xFFFFFFFFu)
            return window;
    }
    return XCB_NONE;
}

/// Every picture a window shows while it changes size, taken on a connection and a thread of
/// their own: at once whenever the window manager gives the window a new size (before its client
/// can answer with a new picture) and between changes as fast as the server answers, each with
/// the server held so that size and picture belong together.
class WindowPictures
{
public:
    struct Picture
    {
        QSize size;
        QImage image;
    };

    explicit WindowPictures(xcb_window_t window)
        : m_window(window)
    { }

    void start()
    {
        m_sampler.start([this, selected = false](xcb_connection_t *connection, xcb_window_t) mutable {
            if (!selected) {
                const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                xcb_change_window_attributes(connection, m_window, XCB_CW_EVENT_MASK, &mask);
                xcb_flush(connection);
                selected = true;
            }
            while (xcb_generic_event_t *event = xcb_poll_for_event(connection))
                std::free(event);
            take(connection);
            return true;
        });
    }

    void stop() { m_sampler.stop(); }

    QList<Picture> pictures()
    {
        std::lock_guard guard(m_mutex);
        return m_pictures;
    }

private:
    void take(xcb_connection_t *connection)
    {
        xcb_grab_server(connection);
        xcb_get_geometry_reply_t *geometry
            = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, m_window), nullptr);
        xcb_get_image_reply_t *image = geometry
            ? xcb_get_image_reply(connection,
                  xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, 0, 0, geometry->width,
                      geometry->height, ~0u),
                  nullptr)
            : nullptr;
        xcb_ungrab_server(connection);
        xcb_flush(connection);
        if (geometry && image && geometry->depth >= 24) {
            const QSize size(geometry->width, geometry->height);
            const QImage picture = QImage(xcb_get_image_data(image), size.width(), size.height(),
                QImage::Format_RGB32)
                                       .copy();
            std::lock_guard guard(m_mutex);
            if (m_pictures.isEmpty() || m_pictures.last().size != size || m_pictures.last().image != picture)
                m_pictures.append({ size, picture });
        }
        std::free(image);
        std::free(geometry);
    }

    xcb_window_t m_window;
    std::mutex m_mutex;
    QList<Picture> m_pictures;
    // Last: its thread stops before what it fills goes.
    test::SamplingThread m_sampler;
};

/// How much of what `before` draws (its pixels that differ from its commonest one, the panel) a
/// later picture still shows at the same places: 1 when it shows all of it.
double sharedDrawing(const QImage &before, const QImage &after)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            ++counts[before.pixel(x, y)];
    QRgb panel = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(panel))
            panel = it.key();
    int drawn = 0;
    int kept = 0;
    for (int y = 0; y < std::min(before.height(), after.height()); ++y) {
        for (int x = 0; x < std::min(before.width(), after.width()); ++x) {
            if (before.pixel(x, y) == panel)
                continue;
            ++drawn;
            if (after.pixel(x, y) == before.pixel(x, y))
                ++kept;
        }
    }
    return drawn == 0 ? 0.0 : double(kept) / drawn;
}

xcb_window_t overlayWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (qobject_cast<SuggestionOverlayView *>(widget) && widget->isVisible())
            return xcb_window_t(widget->winId());
    return XCB_NONE;
}

class RunningChoicesOnDisplay : public testing::Test
{
protected:
    void SetUp() override
    {
        m_session = X11Session::shared();
        ASSERT_TRUE(m_session->isValid());
        ASSERT_TRUE(useDesktops(*m_session, 4));
        // The recording client maps its window while the desktops are set up, on whichever desktop
        // is shown then (a previous test may have left another one shown); the tests expect it on
        // the first, where the choices are opened.
        const xcb_window_t recording = recordingClientWindow();
        ASSERT_NE(recording, xcb_window_t(XCB_NONE));
        ASSERT_TRUE(moveToDesktop(*m_session, recording, 0));
        // The client's desktop entry: its program is the client, so the running client is this
        // application.
        const QString folder = qEnvironmentVariable("XDG_DATA_HOME") + u"/applications"_s;
        QDir().mkpath(folder);
        m_entry = folder + u"/pellix-two-windows.desktop"_s;
        QFile file(m_entry);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=Two Windows\nExec=" PELLIX_TWO_WINDOW_CLIENT_PATH "\n");
    }

    void startApplication(const QList<ConfigItem> &items)
    {
        writeConfiguration(items);
        m_app = std::make_unique<PellixApplication>();
        m_app->start();
        ASSERT_TRUE(waitOnMain([this] { return m_app->hotkeyManager().isGlobalOn(); }, 15000));
        ASSERT_TRUE(m_recordingClient.activate());
    }

    /// Opens the sequence and waits until the rows hold every name.
    QList<SuggestionOptionPresentation> openChoices(quint8 key, const QStringList &names)
    {
        m_typedKeys.insert(quint8(XKey::J));
        m_typedKeys.insert(key);
        m_keyboard.chord({ XKey::ControlL }, XKey::J);
        if (!waitOnMain([this] { return !overlayRows().isEmpty(); }, 15000))
            ADD_FAILURE() << "ctrl+j showed no rows; last: " << lastMessage().value_or(u"-"_s).toStdString()
                          << "; the focused client got: "
                          << m_recordingClient.transcript({ { XKey::ControlL, 'C' }, { XKey::J, 'j' } });
        m_groupRows = overlayRows();
        m_keyboard.tap(key);
        const bool listed = waitOnMain(
            [&] {
                const auto rows = overlayRows();
                for (const QString &name : names)
                    if (rowNamed(rows, name) < 0)
                        return false;
                return true;
            },
            30000);
        if (!listed)
            ADD_FAILURE() << "missing " << names.join(u", "_s).toStdString() << " in\n"
                          << describe(overlayRows()).toStdString();
        // The engine asks for the list once more right after showing it; a fresh listing may
        // order the windows differently and move the labels. Wait until the rows hold still.
        QList<SuggestionOptionPresentation> rows = overlayRows();
        QDeadlineTimer still(300);
        const QDeadlineTimer deadline(3000);
        while (!still.hasExpired() && !deadline.hasExpired()) {
            waitOnMain([] { return false; }, 20);
            if (overlayRows() != rows) {
                rows = overlayRows();
                still.setRemainingTime(300);
            }
        }
        return rows;
    }

    bool typeLabel(const QString &label)
    {
        for (const QChar character : label) {
            const auto code = keycodeOf(character);
            if (!code)
                return false;
            m_typedKeys.insert(*code);
            m_keyboard.tap(*code);
        }
        return true;
    }

    /// The keys typed into sequences that reached the recording client anyway ("" when none).
    std::string keysThatLeaked() const
    {
        std::string leaked;
        for (const quint8 code : m_typedKeys)
            if (m_recordingClient.pressCount(code) > 0)
                leaked += std::to_string(code) + ' ';
        return leaked;
    }

    std::optional<QString> lastMessage() { return m_app->hotkeyManager().lastTriggerInfo(); }

    /// The rows the engine shows now.
    QList<SuggestionOptionPresentation> overlayRows()
    {
        const auto &state = m_app->hotkeyManager().currentOverlayState();
        return state ? state->options : QList<SuggestionOptionPresentation> {};
    }

    std::shared_ptr<X11Session> m_session;
    QString m_entry;
    RecordingClient m_recordingClient;
    XTestKeyboard m_keyboard;
    std::unique_ptr<PellixApplication> m_app;
    /// The rows of the group, shown before the choices.
    QList<SuggestionOptionPresentation> m_groupRows;
    /// Every key typed after ctrl+j: each belongs to the open sequence, none to the client.
    std::set<quint8> m_typedKeys;
};

constexpr quint8 kKeyW = 25;
constexpr quint8 kKeyO = 32;

TEST_F(RunningChoicesOnDisplay, SwitchOffersWindowsFrontToBackAndBringsTheTypedOneToFront)
{
    TitledXterm one(u"pellix xterm one"_s);
    TitledXterm two(u"pellix xterm two"_s);
    TitledXterm three(u"pellix xterm three"_s);
    TwoWindowClient client({ u"pellix left"_s, u"pellix right"_s });
    Clock clock;
    ASSERT_EQ(client.windows().size(), 2);
    ASSERT_EQ(clock.windows().size(), 1);
    ASSERT_TRUE(one.moveToDesktop(1));
    ASSERT_TRUE(three.moveToDesktop(3));
    ASSERT_TRUE(moveToDesktop(*m_session, clock.windows()[0], 2));
    // Stacking, front to back: the recording client, right, left, two, three, one.
    ASSERT_TRUE(one.activate());
    ASSERT_TRUE(three.activate());
    runTool({ u"xdotool"_s, u"set_desktop"_s, u"0"_s });
    ASSERT_TRUE(two.activate());
    ASSERT_TRUE(activateWindow(*m_session, client.windows()[0]));
    ASSERT_TRUE(activateWindow(*m_session, client.windows()[1]));

    startApplication({
        groupItem(u"Root"_s, { u"ctrl+j"_s }),
        actionItem(u"Switch"_s, { u"ctrl+j"_s, u"w"_s }, u"core.running-apps"_s, u"switch"_s, {}),
    });

    const QStringList xterms { u"pellix xterm two"_s, u"pellix xterm three"_s, u"pellix xterm one"_s };
    auto rows = openChoices(kKeyW, QStringList { u"pellix left"_s, u"pellix right"_s, u"XClock"_s } + xterms);
    // The three xterms are one application with three windows, told apart by title and desktop.
    QList<qsizetype> xtermRows;
    for (const QString &title : xterms)
        xtermRows.append(rowNamed(rows, title));
    ASSERT_FALSE(xtermRows.contains(-1)) << describe(rows).toStdString() << "\nlast: "
                                         << lastMessage().value_or(u"-"_s).toStdString();
    EXPECT_EQ(rows[xtermRows[0]].detail, u"XTerm \u00B7 Current Space"_s) << describe(rows).toStdString();
    EXPECT_EQ(rows[xtermRows[1]].detail, u"XTerm \u00B7 Space 4"_s);
    EXPECT_EQ(rows[xtermRows[2]].detail, u"XTerm \u00B7 Space 2"_s);
    const qsizetype right = rowNamed(rows, u"pellix right"_s);
    const qsizetype left = rowNamed(rows, u"pellix left"_s);
    EXPECT_TRUE(right >= 0 && right < left && left < xtermRows[0] && xtermRows[0] < xtermRows[1]
        && xtermRows[1] < xtermRows[2])
        << describe(rows).toStdString();
    EXPECT_EQ(rows[right].detail, u"Two Windows \u00B7 Current Space"_s);
    QSet<QString> keys;
    for (const auto &row : rows) {
        EXPECT_FALSE(row.key.isEmpty()) << describe(rows).toStdString();
        EXPECT_TRUE(row.isRunningApplication);
        keys.insert(row.key);
    }
    EXPECT_EQ(keys.size(), rows.size()) << describe(rows).toStdString();

    // The xterm on the second desktop.
    ASSERT_TRUE(typeLabel(rows[xtermRows[2]].key));
    EXPECT_TRUE(waitOnMain([&] { return m_session->activeWindow() == one.window(); }, 15000))
        << describe(rows).toStdString();
    EXPECT_EQ(m_session->currentDesktop(), 1u);
    EXPECT_TRUE(waitOnMain([&] { return lastMessage() == u"Activated: pellix xterm one"_s; }, 15000))
        << lastMessage().value_or(u"-"_s).toStdString();
    // Keys typed into the sequence never reach the client that had the focus.
    EXPECT_EQ(keysThatLeaked(), "");

    // The clock takes no input: it is activated once it is in front on its desktop.
    ASSERT_TRUE(m_recordingClient.activate());
    rows = openChoices(kKeyW, { u"XClock"_s });
    const qsizetype clockRow = rowNamed(rows, u"XClock"_s);
    ASSERT_GE(clockRow, 0) << describe(rows).toStdString();
    ASSERT_TRUE(typeLabel(rows[clockRow].key));
    EXPECT_TRUE(waitOnMain([&] { return lastMessage() == u"Activated: XClock"_s; }, 15000))
        << lastMessage().value_or(u"-"_s).toStdString();
    EXPECT_EQ(m_session->currentDesktop(), 2u);
    EXPECT_EQ(frontWindowOnDesktop(*m_session, 2), clock.windows()[0]);
    EXPECT_EQ(keysThatLeaked(), "");

    // A window closed while its choice is shown leaves the list; its label brings nothing forward.
    ASSERT_TRUE(m_recordingClient.activate());
    const quint32 desktopBefore = m_session->currentDesktop().value_or(0);
    rows = openChoices(kKeyW, { u"pellix xterm three"_s });
    const qsizetype staleRow = rowNamed(rows, u"pellix xterm three"_s);
    ASSERT_GE(staleRow, 0) << describe(rows).toStdString();
    const QString staleKey = rows[staleRow].key;
    const std::optional<QString> messageBefore = lastMessage();
    const xcb_window_t closed = three.window();
    runTool({ u"xdotool"_s, u"windowkill"_s, QString::number(closed) });
    ASSERT_TRUE(waitUntil([&] { return !m_session->clients().contains(closed); }));
    EXPECT_TRUE(waitOnMain([&] { return rowNamed(overlayRows(), u"pellix xterm three"_s) < 0; }, 15000))
        << describe(overlayRows()).toStdString();
    ASSERT_TRUE(typeLabel(staleKey));
    EXPECT_TRUE(waitOnMain([&] { return overlayRows().isEmpty(); }, 15000)) << describe(overlayRows()).toStdString();
    EXPECT_TRUE(lastMessage() == messageBefore || lastMessage() == u"Failed to activate: pellix xterm three"_s)
        << lastMessage().value_or(u"-"_s).toStdString();
    EXPECT_NE(m_session->activeWindow(), one.window());
    EXPECT_NE(m_session->activeWindow(), two.window());
    EXPECT_EQ(m_session->currentDesktop(), desktopBefore);

    // Every key typed after ctrl+j belonged to a sequence: none reached the focused client.
    EXPECT_EQ(keysThatLeaked(), "");
}

TEST_F(RunningChoicesOnDisplay, OpenChoicesFollowWindowsThatComeAndGoAndKeepTheirLabels)
{
    TitledXterm one(u"pellix xterm one"_s);
    std::optional<TitledXterm> two;
    two.emplace(u"pellix xterm two"_s);
    startApplication({
        groupItem(u"Root"_s, { u"ctrl+j"_s }),
        actionItem(u"Switch"_s, { u"ctrl+j"_s, u"w"_s }, u"core.running-apps"_s, u"switch"_s, {}),
    });
    const auto rows = openChoices(kKeyW, { u"pellix xterm one"_s, u"pellix xterm two"_s });
    const auto keyOf = [](const QList<SuggestionOptionPresentation> &list, const QString &name) {
        const qsizetype row = rowNamed(list, name);
        return row < 0 ? QString() : list[row].key;
    };
    const QString oneKey = keyOf(rows, u"pellix xterm one"_s);
    ASSERT_FALSE(oneKey.isEmpty()) << describe(rows).toStdString();

    // A window that appears while the choices are shown is added; the rows there keep their labels.
    TitledXterm three(u"pellix xterm three"_s);
    ASSERT_NE(three.window(), XCB_NONE);
    EXPECT_TRUE(waitOnMain([&] { return rowNamed(overlayRows(), u"pellix xterm three"_s) >= 0; }, 15000))
        << describe(overlayRows()).toStdString();
    EXPECT_EQ(keyOf(overlayRows(), u"pellix xterm one"_s), oneKey) << describe(overlayRows()).toStdString();

    // A window that closes goes from the list.
    two.reset();
    EXPECT_TRUE(waitOnMain([&] { return rowNamed(overlayRows(), u"pellix xterm two"_s) < 0; }, 15000))
        << describe(overlayRows()).toStdString();
    EXPECT_EQ(keyOf(overlayRows(), u"pellix xterm one"_s), oneKey) << describe(overlayRows()).toStdString();

    // The label read before the changes still picks its window.
    ASSERT_TRUE(typeLabel(oneKey));
    EXPECT_TRUE(waitOnMain([&] { return m_session->activeWindow() == one.window(); }, 15000));
    EXPECT_TRUE(waitOnMain([&] { return lastMessage() == u"Activated: pellix xterm one"_s; }, 15000))
        << lastMessage().value_or(u"-"_s).toStdString();
    EXPECT_EQ(keysThatLeaked(), "");
}

TEST_F(RunningChoicesOnDisplay, OpenActionOffersTheWindowsOfItsApplication)
{
    TwoWindowClient client({ u"pellix left"_s, u"pellix right"_s });
    ASSERT_EQ(client.windows().size(), 2);
    ASSERT_TRUE(activateWindow(*m_session, client.windows()[1]));
    ASSERT_TRUE(activateWindow(*m_session, client.windows()[0]));

    startApplication({
        groupItem(u"Root"_s, { u"ctrl+j"_s }),
        actionItem(u"Two Windows"_s, { u"ctrl+j"_s, u"o"_s }, u"core.application"_s, u"open"_s,
            { { u"path"_s, JSONValue(m_entry) }, { u"windowSelectionMode"_s, u"chooseWhenMultiple"_s } }),
    });

    // The observed-window store's order: the windows as they were last seen.
    const auto rows = openChoices(kKeyO, { u"pellix left"_s, u"pellix right"_s });
    // The group's row of the running application carries the running mark.
    ASSERT_EQ(m_groupRows.size(), 1);
    EXPECT_EQ(m_groupRows[0].name, u"Two Windows"_s);
    EXPECT_TRUE(m_groupRows[0].isRunningApplication);
    ASSERT_EQ(rows.size(), 2) << describe(rows).toStdString();
    const qsizetype right = rowNamed(rows, u"pellix right"_s);
    ASSERT_GE(right, 0);
    EXPECT_EQ(rows[right].applicationPath, m_entry);
    ASSERT_TRUE(typeLabel(rows[right].key));
    EXPECT_TRUE(waitOnMain([&] { return m_session->activeWindow() == client.windows()[1]; }, 15000));
    EXPECT_TRUE(waitOnMain([&] { return lastMessage() == u"Activated: pellix right"_s; }, 15000))
        << lastMessage().value_or(u"-"_s).toStdString();
}

// With the editor sheet open over the main window and the keys at another application, the
// choices a trigger offers take the focus: they stay up, and the typed label activates its window.
TEST_F(RunningChoicesOnDisplay, ChoicesOfferedWhileTheEditorSheetIsOpenStayAndActivateTheTypedWindow)
{
    TitledXterm one(u"pellix xterm one"_s);
    startApplication({
        groupItem(u"Root"_s, { u"ctrl+j"_s }),
        actionItem(u"Switch"_s, { u"ctrl+j"_s, u"w"_s }, u"core.running-apps"_s, u"switch"_s, {}),
    });
    m_app->requestMainWindowPresentation(u"test"_s);
    MainWindow *window = m_app->mainWindow();
    ASSERT_TRUE(waitOnMain([&] { return window->isVisible(); }));
    auto *list = qobject_cast<ConfigListView *>(window->contentView()->listScreen());
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(waitOnMain([&] {
        for (const FlatNode &row : list->model().flatHierarchy())
            if (row.node.name == u"Switch"_s)
                list->model().selectRowFromHint(row.node.id);
        return !list->model().selection().isEmpty();
    }));
    list->model().editSelection(std::nullopt);
    ASSERT_TRUE(waitOnMain([&] { return list->editorSheet() && list->editorSheet()->isActiveWindow(); }))
        << "the editor sheet did not open";
    EXPECT_TRUE(m_app->hotkeyManager().isSuspended()) << "the triggers listen while the sheet has the keys";

    ASSERT_TRUE(m_recordingClient.activate());
    ASSERT_TRUE(waitOnMain([&] { return !m_app->hotkeyManager().isSuspended(); }))
        << m_app->hotkeyManager().statusDescription().toStdString();
    // The only xterm: its application's row.
    const auto rows = openChoices(kKeyW, { u"XTerm"_s });
    const qsizetype row = rowNamed(rows, u"XTerm"_s);
    ASSERT_GE(row, 0) << describe(rows).toStdString() << "\nlast: " << lastMessage().value_or(u"-"_s).toStdString()
                      << "; " << m_app->hotkeyManager().statusDescription().toStdString();
    ASSERT_TRUE(typeLabel(rows[row].key));
    EXPECT_TRUE(waitOnMain([&] { return m_session->activeWindow() == one.window(); }, 15000));
    EXPECT_TRUE(waitOnMain([&] { return lastMessage().value_or(QString()).startsWith(u"Activated: "_s); }, 15000))
        << lastMessage().value_or(u"-"_s).toStdString();
    EXPECT_TRUE(list->editorSheet() && list->editorSheet()->isVisible()) << "the sheet stays open";
    EXPECT_EQ(keysThatLeaked(), "");
}

/// The processes running the program at `path`.
QList<qint32> processesRunning(const QString &path)
{
    QList<qint32> found;
    for (const QString &name : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint32 pid = name.toInt(&number);
        if (number && canonicalExecutableOf(pid) == path)
            found.append(pid);
    }
    return found;
}

TEST_F(RunningChoicesOnDisplay, OpenActionOnAProgramWhoseWindowNamesNeitherClassNorProcessActivatesIt)
{
    // xev sets neither _NET_WM_PID nor WM_CLASS. A copy of its own, so that the recording client
    // (an xev too) is another program.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString program = QFileInfo(folder.filePath(u"pellix-xev"_s)).absoluteFilePath();
    ASSERT_TRUE(QFile::copy(QStandardPaths::findExecutable(u"xev"_s), program));
    const QString canonical = QFileInfo(program).canonicalFilePath();
    ClientProgram running(program, {}, 1);
    ASSERT_EQ(running.windows().size(), 1);
    const xcb_window_t window = running.windows()[0];
    ASSERT_TRUE(moveToDesktop(*m_session, window, 2));

    startApplication({
        groupItem(u"Root"_s, { u"ctrl+j"_s }),
        actionItem(u"Event Tester"_s, { u"ctrl+j"_s, u"o"_s }, u"core.application"_s, u"open"_s,
            { { u"path"_s, JSONValue(program) }, { u"windowSelectionMode"_s, u"chooseWhenMultiple"_s } }),
    });
    const std::optional<QString> before = lastMessage();
    m_typedKeys.insert(quint8(XKey::J));
    m_typedKeys.insert(kKeyO);
    m_keyboard.chord({ XKey::ControlL }, XKey::J);
    ASSERT_TRUE(waitOnMain([this] { return !overlayRows().isEmpty(); }, 15000));
    m_keyboard.tap(kKeyO);
    EXPECT_TRUE(waitOnMain([&] { return lastMessage() != before; }, 15000));
    // Its window comes forward on its desktop, and no second copy starts.
    EXPECT_TRUE(waitOnMain([&] { return m_session->activeWindow() == window; }, 15000))
        << lastMessage().value_or(u"-"_s).toStdString();
    EXPECT_EQ(m_session->currentDesktop(), 2u);
    const QList<qint32> copies = processesRunning(canonical);
    EXPECT_EQ(copies.size(), 1) << lastMessage().value_or(u"-"_s).toStdString();
    for (const qint32 pid : copies)
        if (pid != qint32(running.processId()))
            ::kill(pid, SIGKILL);
    EXPECT_EQ(keysThatLeaked(), "");
}

TEST_F(RunningChoicesOnDisplay, OpenActionOffersEveryWindowOfAnApplicationThatRunsAProcessPerWindow)
{
    // An entry for xterm that names its window class, so the running xterms are this entry.
    const QString entry = qEnvironmentVariable("XDG_DATA_HOME") + u"/applications/pellix-terminal.desktop"_s;
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nName=Terminal\nExec=xterm\nStartupWMClass=XTerm\n");
    file.close();
    TitledXterm a(u"pellix xterm a"_s);
    TitledXterm b(u"pellix xterm b"_s);
    TitledXterm c(u"pellix xterm c"_s);
    ASSERT_TRUE(b.moveToDesktop(1));
    ASSERT_TRUE(c.moveToDesktop(2));

    startApplication({
        groupItem(u"Root"_s, { u"ctrl+j"_s }),
        actionItem(u"Terminal"_s, { u"ctrl+j"_s, u"o"_s }, u"core.application"_s, u"open"_s,
            { { u"path"_s, JSONValue(entry) }, { u"windowSelectionMode"_s, u"chooseWhenMultiple"_s } }),
    });

    const auto rows = openChoices(kKeyO, { u"pellix xterm a"_s, u"pellix xterm b"_s, u"pellix xterm c"_s });
    ASSERT_EQ(rows.size(), 3) << describe(rows).toStdString();
    for (const auto &row : rows)
        EXPECT_EQ(row.applicationPath, entry);
    const qsizetype third = rowNamed(rows, u"pellix xterm c"_s);
    ASSERT_TRUE(typeLabel(rows[third].key));
    EXPECT_TRUE(waitOnMain([&] { return m_session->activeWindow() == c.window(); }, 15000));
    EXPECT_EQ(m_session->currentDesktop(), 2u);
    EXPECT_TRUE(waitOnMain([&] { return lastMessage() == u"Activated: pellix xterm c"_s; }, 15000))
        << lastMessage().value_or(u"-"_s).toStdString();
    EXPECT_EQ(keysThatLeaked(), "");
}

} // namespace

// The overlay grows from the group's row to the choices while it is shown: no picture shows the
// new size with the rows of before, at any opening. With a compositing manager the window's own
// picture is what the screen shows (without one, the screen keeps showing what lay there).
TEST_F(RunningChoicesOnDisplay, TheOverlayNeverShowsTheChoicesSizeWithTheGroupRows)
{
    X11OverlayWindowHints hints;
    CompositingManager compositor;
    ASSERT_TRUE(compositor.start(hints));
    TwoWindowClient first({ u"pellix one"_s, u"pellix two"_s });
    TwoWindowClient second({ u"pellix three"_s, u"pellix four"_s });
    TwoWindowClient third({ u"pellix five"_s, u"pellix six"_s });
    startApplication({
        groupItem(u"Root"_s, { u"ctrl+j"_s }),
        actionItem(u"Switch"_s, { u"ctrl+j"_s, u"w"_s }, u"core.running-apps"_s, u"switch"_s, {}),
    });
    const QStringList titles { u"pellix one"_s, u"pellix two"_s, u"pellix three"_s, u"pellix four"_s,
        u"pellix five"_s, u"pellix six"_s };
    for (int opening = 0; opening < 4; ++opening) {
        m_keyboard.chord({ XKey::ControlL }, XKey::J);
        ASSERT_TRUE(waitOnMain([this] { return !overlayRows().isEmpty() && overlayWindow() != XCB_NONE; }, 15000));
        const xcb_window_t window = overlayWindow();
        WindowPictures pictures(window);
        pictures.start();
        // The group's picture is taken before W is typed.
        ASSERT_TRUE(waitOnMain([&] { return !pictures.pictures().isEmpty(); }, 5000));
        m_keyboard.tap(kKeyW);
        ASSERT_TRUE(waitOnMain(
            [&] {
                const auto rows = overlayRows();
                return std::all_of(titles.cbegin(), titles.cend(),
                    [&rows](const QString &title) { return rowNamed(rows, title) >= 0; });
            },
            15000))
            << describe(overlayRows()).toStdString();
        // The choices' picture settles.
        QDeadlineTimer still(300);
        qsizetype seen = 0;
        const QDeadlineTimer deadline(5000);
        while (!still.hasExpired() && !deadline.hasExpired()) {
            waitOnMain([] { return false; }, 20);
            if (const qsizetype now = pictures.pictures().size(); now != seen) {
                seen = now;
                still.setRemainingTime(300);
            }
        }
        pictures.stop();
        m_keyboard.tap(XKey::Escape);
        ASSERT_TRUE(waitOnMain([this] { return overlayRows().isEmpty(); }, 15000));

        const QList<WindowPictures::Picture> shown = pictures.pictures();
        ASSERT_GE(shown.size(), 2);
        EXPECT_GT(shown.last().size.height(), shown.first().size.height()) << "opening " << opening;
        // Each picture of a new size against the last one of the size before.
        std::optional<WindowPictures::Picture> before;
        for (qsizetype i = 1; i < shown.size(); ++i) {
            if (shown[i].size != shown[i - 1].size)
                before = shown[i - 1];
            if (!before || shown[i].size == before->size)
                continue;
            const double kept = sharedDrawing(before->image, shown[i].image);
            if (kept >= 0.9) {
                const QString folder = QStringLiteral(PELLIX_BINARY_DIR) + u"/screenshots"_s;
                QDir().mkpath(folder);
                shown[i].image.save(folder + u"/choices-stale-frame.png"_s);
            }
            EXPECT_LT(kept, 0.9) << "opening " << opening << ", picture " << i << " of " << shown.size() << ": "
                                 << shown[i].size.width() << "x" << shown[i].size.height() << " shows "
                                 << int(kept * 100) << " % of the rows drawn at " << before->size.width() << "x"
                                 << before->size.height();
        }
        EXPECT_EQ(keysThatLeaked(), "");
    }
}
