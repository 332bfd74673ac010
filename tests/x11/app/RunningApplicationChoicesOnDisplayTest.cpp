// Running applications and an application's windows offered as choices by the running shell: two
// xterms on other desktops and a client with two titled windows, chosen by typing their labels.

#include "app/PellixApplication.h"
#include "engine/HotkeyManager.h"
#include "engine/overlay/SuggestionOverlay.h"
#include "x11/app/AppTestSupport.h"
#include "x11/monitor/X11KeyTestSupport.h"
#include "x11/windows/X11WindowTestSupport.h"

#include <gtest/gtest.h>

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

/// The client with two titled windows, found as clients of the window manager.
class TwoWindowClient
{
public:
    TwoWindowClient(const QStringList &titles)
    {
        m_session = X11Session::shared();
        m_process.start(QStringLiteral(PELLIX_TWO_WINDOW_CLIENT_PATH), titles);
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
            return m_windows.size() == titles.size();
        });
    }

    ~TwoWindowClient()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    /// In the order of the titles: the client maps its windows in that order.
    QList<xcb_window_t> windows() const { return m_windows; }

private:
    std::shared_ptr<X11Session> m_session;
    QProcess m_process;
    QList<xcb_window_t> m_windows;
};

bool activateWindow(X11Session &session, xcb_window_t window)
{
    runTool({ u"xdotool"_s, u"windowactivate"_s, QString::number(window) });
    return waitUntil([&] { return session.activeWindow() == window; });
}

class RunningChoicesOnDisplay : public testing::Test
{
protected:
    void SetUp() override
    {
        m_session = X11Session::shared();
        ASSERT_TRUE(m_session->isValid());
        ASSERT_TRUE(useDesktops(*m_session, 4));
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
        ASSERT_TRUE(waitOnMain([this] { return m_app->hotkeyManager().isGlobalOn(); }, 5000));
        ASSERT_TRUE(m_recordingClient.activate());
    }

    /// Opens the sequence and waits until the rows hold every name.
    QList<SuggestionOptionPresentation> openChoices(quint8 key, const QStringList &names)
    {
        m_keyboard.chord({ XKey::ControlL }, XKey::J);
        waitOnMain([this] { return !overlayRows().isEmpty(); });
        m_groupRows = overlayRows();
        m_keyboard.tap(key);
        waitOnMain(
            [&] {
                const auto rows = overlayRows();
                for (const QString &name : names)
                    if (rowNamed(rows, name) < 0)
                        return false;
                return true;
            },
            8000);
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
            m_keyboard.tap(*code);
        }
        return true;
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
};

constexpr quint8 kKeyW = 25;
constexpr quint8 kKeyO = 32;

TEST_F(RunningChoicesOnDisplay, SwitchOffersWindowsFrontToBackAndBringsTheTypedOneToFront)
{
    TitledXterm one(u"pellix xterm one"_s);
    TitledXterm three(u"pellix xterm three"_s);
    TwoWindowClient client({ u"pellix left"_s, u"pellix right"_s });
    ASSERT_EQ(client.windows().size(), 2);
    ASSERT_TRUE(one.moveToDesktop(1));
    ASSERT_TRUE(three.moveToDesktop(3));
    // Stacking, front to back: the recording client, right, left, three, one.
    ASSERT_TRUE(one.activate());
    ASSERT_TRUE(three.activate());
    runTool({ u"xdotool"_s, u"set_desktop"_s, u"0"_s });
    ASSERT_TRUE(activateWindow(*m_session, client.windows()[0]));
    ASSERT_TRUE(activateWindow(*m_session, client.windows()[1]));

    startApplication({
        groupItem(u"Root"_s, { u"ctrl+j"_s }),
        actionItem(u"Switch"_s, { u"ctrl+j"_s, u"w"_s }, u"core.running-apps"_s, u"switch"_s, {}),
    });

    auto rows = openChoices(kKeyW, { u"pellix left"_s, u"pellix right"_s });
    const qsizetype right = rowNamed(rows, u"pellix right"_s);
    const qsizetype left = rowNamed(rows, u"pellix left"_s);
    // Every xterm is its own process of one application, listed by the application's name.
    QList<qsizetype> xterms;
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows[i].detail.value_or(QString()).contains(u"xterm"_s, Qt::CaseInsensitive))
            xterms.append(i);
    ASSERT_EQ(xterms.size(), 2) << describe(rows).toStdString() << "\nlast: "
                                << lastMessage().value_or(u"-"_s).toStdString();
    EXPECT_TRUE(right >= 0 && right < left && left < xterms[0]) << describe(rows).toStdString();
    EXPECT_EQ(rows[right].detail, u"Two Windows \u00B7 Current Space"_s);
    for (const auto &row : rows) {
        EXPECT_FALSE(row.key.isEmpty()) << describe(rows).toStdString();
        EXPECT_TRUE(row.isRunningApplication);
    }

    // The lower xterm is the one on the second desktop.
    const QString lowerXterm = rows[xterms[1]].name.value_or(QString());
    ASSERT_TRUE(typeLabel(rows[xterms[1]].key));
    EXPECT_TRUE(waitOnMain([&] { return m_session->activeWindow() == one.window(); }, 5000))
        << describe(rows).toStdString();
    EXPECT_EQ(m_session->currentDesktop(), 1u);
    EXPECT_TRUE(waitOnMain([&] { return lastMessage() == u"Activated: "_s + lowerXterm; }))
        << lastMessage().value_or(u"-"_s).toStdString();

    rows = openChoices(kKeyW, { u"pellix left"_s });
    ASSERT_TRUE(typeLabel(rows[rowNamed(rows, u"pellix left"_s)].key));
    EXPECT_TRUE(waitOnMain([&] { return m_session->activeWindow() == client.windows()[0]; }, 5000));
    EXPECT_EQ(m_session->currentDesktop(), 0u);
    EXPECT_TRUE(waitOnMain([&] { return lastMessage() == u"Activated: pellix left"_s; }))
        << lastMessage().value_or(u"-"_s).toStdString();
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
    EXPECT_TRUE(waitOnMain([&] { return m_session->activeWindow() == client.windows()[1]; }, 5000));
    EXPECT_TRUE(waitOnMain([&] { return lastMessage() == u"Activated: pellix right"_s; }))
        << lastMessage().value_or(u"-"_s).toStdString();
}

} // namespace
