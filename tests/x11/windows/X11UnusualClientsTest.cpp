// Clients the window code meets besides ordinary applications: a dock in front of every window,
// and a client that sets no _NET_WM_PID.

#include "X11ActivationStack.h"
#include "X11WindowTestSupport.h"
#include "core/ThreadSerialExecutor.h"
#include "fakes/RecordingLogSink.h"
#include "platform/x11/X11CommandsEwmh.h"
#include "windows/ActivationLog.h"

#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include <xcb/xcb_ewmh.h>

#include <atomic>
#include <unistd.h>

namespace pellix {
namespace {

using namespace Qt::StringLiterals;
using test::RecordingLogSink;
using test::waitUntil;

/// A top-level window of this process on a connection of its own, mapped until destroyed.
class OwnWindow
{
public:
    /// `type` absent: no _NET_WM_WINDOW_TYPE; `setsPid` false: no _NET_WM_PID, as older Xlib clients.
    OwnWindow(const QByteArray &title, QRect geometry, std::optional<xcb_atom_t (*)(xcb_ewmh_connection_t &)> type,
        bool setsPid, std::optional<quint32> desktop = std::nullopt)
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        // Fills in the atoms that the property setters below and the `type` function read, so it
        // has to come first.
        xcb_ewmh_init_atoms_replies(&m_ewmh, xcb_ewmh_init_atoms(m_connection, &m_ewmh), nullptr);
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, int16_t(geometry.x()),
            int16_t(geometry.y()), uint16_t(geometry.width()), uint16_t(geometry.height()), 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_ewmh_set_wm_name(&m_ewmh, m_window, uint32_t(title.size()), title.constData());
        if (setsPid)
            xcb_ewmh_set_wm_pid(&m_ewmh, m_window, uint32_t(::getpid()));
        // The type comes as a function because its atom is known only once this connection's atoms
        // have been fetched.
        if (type) {
            xcb_atom_t atom = (*type)(m_ewmh);
            xcb_ewmh_set_wm_window_type(&m_ewmh, m_window, 1, &atom);
        }
        if (desktop)
            xcb_ewmh_set_wm_desktop(&m_ewmh, m_window, *desktop);
        // Mapped after the properties are set, so the window manager finds them when it takes the
        // window on. The flush is needed because xcb buffers requests.
        xcb_map_window(m_connection, m_window);
        xcb_flush(m_connection);
    }

    ~OwnWindow()
    {
        // The destroy request has to be flushed while the connection is open, so disconnecting
        // comes last.
        xcb_destroy_window(m_connection, m_window);
        xcb_flush(m_connection);
        xcb_ewmh_connection_wipe(&m_ewmh);
        xcb_disconnect(m_connection);
    }

    xcb_window_t window() const { return m_window; }

private:
    xcb_connection_t *m_connection;
    xcb_ewmh_connection_t m_ewmh {};
    xcb_window_t m_window = XCB_NONE;
};

// Has the signature OwnWindow expects for `type`, and is called with that window's own atoms.
xcb_atom_t dockType(xcb_ewmh_connection_t &ewmh)
{
    return ewmh._NET_WM_WINDOW_TYPE_DOCK;
}

xcb_atom_t normalType(xcb_ewmh_connection_t &ewmh)
{
    return ewmh._NET_WM_WINDOW_TYPE_NORMAL;
}

class X11UnusualClientsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT here keeps the test body from running, so the tests may count on a valid
        // session and four desktops.
        m_session = X11Session::shared();
        ASSERT_TRUE(m_session->isValid());
        ASSERT_TRUE(test::useDesktops(*m_session, 4));
    }

    // The window manager lists a new window some time after it is mapped, so this waits instead of
    // looking once.
    bool managed(xcb_window_t window)
    {
        return waitUntil([&] { return m_session->clients().contains(window); });
    }

    std::shared_ptr<X11Session> m_session;
    // Activations run here because they hand work to the main thread, which has to be free to
    // serve its loop meanwhile.
    ThreadSerialExecutor m_queue { u"test.command-execution"_s };
};

// The clock starts out behind an active xterm, with the dock above both. Success puts it second
// from the front, since the dock keeps the first place.
TEST_F(X11UnusualClientsTest, AWindowThatTakesNoInputIsActivatedInFrontOfADock)
{
    // A panel across the top on every desktop, kept in front of every window by the window manager.
    OwnWindow dock("pellix panel", QRect(0, 0, 1600, 40), dockType, true, 0xFFFFFFFFu);
    ASSERT_TRUE(managed(dock.window()));
    QProcess clock;
    clock.start(u"xclock"_s, { u"-geometry"_s, u"140x140+600+300"_s });
    ASSERT_TRUE(clock.waitForStarted());
    xcb_window_t clockWindow = XCB_NONE;
    ASSERT_TRUE(waitUntil([&] {
        const QList<xcb_window_t> clients = m_session->clients();
        const QList<std::optional<qint32>> owners = m_session->windowProcesses(clients);
        // `owners` runs parallel to `clients`. Asking for a viewable window skips others of the
        // same process that are not shown.
        for (qsizetype i = 0; i < clients.size(); ++i)
            if (owners[i] == qint32(clock.processId()) && m_session->clientState(clients[i]).viewable)
                clockWindow = clients[i];
        return clockWindow != XCB_NONE;
    }));
    // Covers the clock's place as the active window; without it the clock could already be in
    // front and the test would prove nothing.
    test::TitledXterm cover(u"pellix cover"_s);
    ASSERT_TRUE(cover.activate());
    ASSERT_TRUE(cover.moveToDesktop(0));
    // value(0) gives 0 for an empty list, which is no window's id, so an empty stacking order
    // simply keeps the wait going.
    ASSERT_TRUE(waitUntil([&] { return m_session->clientsFrontToBack().value(0) == dock.window(); }));

    test::X11ActivationStack stack(m_session);
    RecordingLogSink sink;
    const qint32 pid = qint32(clock.processId());
    // -1 means still running; the activation's bool then becomes 0 or 1, so a value of at least 0
    // ends the wait.
    auto answer = std::make_shared<std::atomic<int>>(-1);
    const RunningApplicationWindowActivation activation { RunningApplication { .processIdentifier = pid,
                                                              .bundleURL = std::nullopt },
        WindowIdentity { pid, qint64(clockWindow) }, AccessibilityElement::windowOf(pid, clockWindow) };
    m_queue.post([&stack, activation, answer] { *answer = stack.activator->activateRunningApplicationWindow(activation); });
    // qWaitFor keeps the main loop turning, so work the activation posts to the main executor can
    // run. A plain blocking wait would hold it up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return *answer >= 0; }, 20000));
    const QStringList events = sink.messages(QString::fromUtf16(kApplicationActivationCategory));
    EXPECT_EQ(*answer, 1) << events.join(u'\n').toStdString();
    EXPECT_EQ(m_session->clientsFrontToBack().value(1), clockWindow);
    // A true answer alone does not tell which path was taken; this event shows that the no-input
    // case was recognised and succeeded.
    EXPECT_TRUE(std::any_of(events.cbegin(), events.cend(), [](const QString &event) {
        return event.startsWith(u"windowActivation.noInput"_s) && event.endsWith(u"activated=true"_s);
    })) << events.join(u'\n').toStdString();

    // The window activator's own check agrees.
    ASSERT_TRUE(cover.activate());
    // The xterm was activated again just above, so the clock has to be brought forward anew.
    X11WindowActivator activator(1.0);
    EXPECT_TRUE(activator.activateProcess(pid));
    // Waits for the exit so that the QProcess is not destroyed while its program still runs.
    clock.kill();
    clock.waitForFinished(5000);
}

TEST_F(X11UnusualClientsTest, AWindowWithoutPidBelongsToTheProcessThatMadeIt)
{
    // The window is made by the test process itself on a second connection, so the expected owner
    // is simply getpid().
    OwnWindow window("pellix without pid", QRect(100, 100, 300, 200), normalType, false);
    ASSERT_TRUE(managed(window.window()));
    const qint32 self = qint32(::getpid());

    // Every way pellix asks for a window's process answers alike.
    X11CommandsEwmh commands;
    ASSERT_TRUE(commands.isValid());
    // The property is absent, so both lookups have to find the owner in another way, and they must
    // not disagree.
    EXPECT_EQ(commands.windowProcess(window.window()), self);
    EXPECT_EQ(m_session->windowProcess(window.window()), self);

    // Its process comes to front by its process identifier, and is then the frontmost one, as a
    // shortcut sent to the focused application needs.
    test::TitledXterm other(u"pellix other"_s);
    // Puts another process in front first, so that activateProcess() has a real change to make.
    ASSERT_TRUE(other.activate());
    X11WindowActivator activator(2.0);
    EXPECT_TRUE(activator.activateProcess(self));
    EXPECT_EQ(m_session->activeWindow(), window.window());
    // Goes from the active window back to a process, so it too has to cope with the absent
    // property.
    EXPECT_EQ(X11WindowActivator::activeProcessIdentifier(), self);
}

} // namespace
} // namespace pellix
