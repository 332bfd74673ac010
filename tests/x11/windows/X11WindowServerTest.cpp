/*
 * Checks the private window server against a real X display, where desktops stand in for Spaces
 * and X window ids for window numbers. The fixture gives each test a valid session with four
 * desktops and desktop 0 shown, and the server under test is built over that same session. The
 * tests move xterms with xdotool, wait until the session reports the change, and then compare what
 * the server says about symbols, Spaces, titles and focus. Space ids are desktop indexes plus one,
 * so desktop 2 appears as Space 3 throughout.
 */
#include "X11WindowTestSupport.h"
#include "platform/x11/X11Session.h"
#include "platform/x11/X11WindowServerSymbolResolver.h"
#include "windows/PrivateWindowServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

namespace pellix {
namespace {

using namespace Qt::StringLiterals;
using test::TitledXterm;
using test::waitUntil;

class X11WindowServerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_session = X11Session::shared();
        ASSERT_TRUE(m_session->isValid());
        ASSERT_TRUE(test::useDesktops(*m_session, 4));
    }

    // The server is built anew for each test, while the session behind it is the shared one.
    std::unique_ptr<PrivateWindowServer> makeServer()
    {
        return std::make_unique<PrivateWindowServer>(makeX11PrivateWindowServerEnvironment(m_session));
    }

    std::shared_ptr<X11Session> m_session;
};

TEST_F(X11WindowServerTest, EveryFunctionWithACounterpartIsServedByTheWindowManager)
{
    const auto server = makeServer();
    EXPECT_TRUE(server->hasSkyLight());
    EXPECT_TRUE(server->hasHIServices());

    // The functions without an X11 counterpart are absent, so their callers take their own paths.
    X11WindowServerSymbolResolver live(m_session);
    const auto library = live.open(QString::fromUtf16(kSkyLightLibraryPath), 1);
    // Fatal, since the loops below call through this pointer.
    ASSERT_NE(library, nullptr);
    for (const char *name : { "SLSSpaceSetFrontPSN", "SLSManagedDisplayIsAnimating", "CGSManagedDisplayIsAnimating",
             "SLSSetActiveMenuBarDisplayIdentifier", "SLSCopyBestManagedDisplayForPoint" })
        EXPECT_FALSE(library->symbol(name).has_value()) << name;
    for (const char *name : { "CGSCopyWindowsWithOptionsAndTags", "CGSManagedDisplayGetCurrentSpace" })
        EXPECT_TRUE(library->symbol(name).has_value()) << name;

    // No connection: neither library opens.
    X11Session unreachable(":4095");
    ASSERT_FALSE(unreachable.isValid());
    // The session lives on the stack, so the shared pointer gets a deleter that does nothing. The
    // session is declared before the resolver and is therefore destroyed after it.
    X11WindowServerSymbolResolver resolver(std::shared_ptr<X11Session>(&unreachable, [](X11Session *) { }));
    EXPECT_EQ(resolver.open(QString::fromUtf16(kSkyLightLibraryPath), 1), nullptr);
    EXPECT_EQ(resolver.open(QString::fromUtf16(kHIServicesLibraryPath), 1), nullptr);
}

TEST_F(X11WindowServerTest, SnapshotPlacesXtermsOnTheSpacesOfTheirDesktops)
{
    TitledXterm first(u"pellix first desktop"_s);
    TitledXterm third(u"pellix third desktop"_s);
    ASSERT_NE(first.window(), XCB_NONE);
    ASSERT_NE(third.window(), XCB_NONE);
    // Both moves are awaited before the snapshot, so the window manager has already reported the
    // desktops from which the expected Spaces follow: 0 gives Space 1 and 2 gives Space 3.
    ASSERT_TRUE(first.moveToDesktop(0));
    ASSERT_TRUE(third.moveToDesktop(2));

    const auto server = makeServer();
    const WindowServerSpaceSnapshot snapshot = server->spaceSnapshot();
    EXPECT_EQ(snapshot.currentSpaceID, 1u);
    EXPECT_EQ(snapshot.visibleSpaceIDs, (QList<quint64> { 1 }));
    // Space id and index are the same number here, 1 to 4, one pair for each desktop set up by the
    // fixture.
    EXPECT_EQ(snapshot.spaceIndexesByID, (QHash<quint64, int> { { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 4 } }));
    EXPECT_EQ(snapshot.spaceIDsByDisplayID.value(m_session->displayIdentifier()), (QList<quint64> { 1, 2, 3, 4 }));
    EXPECT_EQ(snapshot.spaceIDsByWindowID.value(first.window()), (QList<quint64> { 1 }));
    EXPECT_EQ(snapshot.spaceIDsByWindowID.value(third.window()), (QList<quint64> { 3 }));
    EXPECT_TRUE(snapshot.windowIDsInAllSpaces.contains(first.window()));
    EXPECT_TRUE(snapshot.windowIDsInAllSpaces.contains(third.window()));
    EXPECT_EQ(server->spaceIDsForWindow(third.window()), (QList<quint64> { 3 }));
    EXPECT_EQ(server->windowTitle(third.window()), u"pellix third desktop"_s);
    EXPECT_EQ(server->windowID(AccessibilityElement::windowOf(third.processIdentifier(), third.window())),
        third.window());

    // A sticky window lies on every Space.
    ASSERT_TRUE(first.moveToDesktop(0xFFFFFFFF));
    EXPECT_EQ(server->spaceIDsForWindow(first.window()), (QList<quint64> { 1, 2, 3, 4 }));
    EXPECT_EQ(server->spaceSnapshot().spaceIDsByWindowID.value(first.window()), (QList<quint64> { 1, 2, 3, 4 }));

    // Moving to the third desktop makes Space 3 current.
    test::runTool({ u"xdotool"_s, u"set_desktop"_s, u"2"_s });
    // xdotool's return does not prove the switch, so the session has to report desktop 2 before
    // Space 3 can be expected as current.
    ASSERT_TRUE(waitUntil([&] { return m_session->currentDesktop() == 2u; }));
    EXPECT_EQ(server->spaceSnapshot().currentSpaceID, 3u);
}

TEST_F(X11WindowServerTest, TitlesAreReadFromEitherPropertyAndValidated)
{
    // A window of the test's own, with title properties written byte by byte.
    xcb_connection_t *connection = m_session->connection();
    // The window is never mapped and has no title at first, so the properties written below are
    // the only source of what the server reads.
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, m_session->root(), 0, 0, 10, 10, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const auto setProperty = [&](xcb_atom_t property, xcb_atom_t type, const QByteArray &bytes) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, 8, uint32_t(bytes.size()),
            bytes.constData());
        // Serves as a round trip: the X server handles the requests of a connection in order, so
        // this reply means the property is already stored. The caller owns the reply and frees it.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    };
    const xcb_atom_t netName = m_session->ewmh()->_NET_WM_NAME;
    const xcb_atom_t utf8 = m_session->ewmh()->UTF8_STRING;
    const auto server = makeServer();

    EXPECT_EQ(server->windowTitle(window), std::nullopt);
    // The STRING type is Latin-1, in which the byte e9 is é.
    setProperty(XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "caf\xe9");
    EXPECT_EQ(server->windowTitle(window), u"café"_s);
    // The UTF-8 name wins although WM_NAME still holds café. The bytes d1 87 become ч, and the
    // control character 07 is turned into a space.
    setProperty(netName, utf8, "Po\xd1\x87ta\x07tab");
    EXPECT_EQ(server->windowTitle(window), u"Poчta tab"_s);
    // The byte ff cannot occur in UTF-8, so this name is rejected as a whole and the title falls
    // back to WM_NAME.
    setProperty(netName, utf8, "\xff\xfe broken");
    EXPECT_EQ(server->windowTitle(window), u"café"_s);
    // An empty name is valid and still wins over WM_NAME: the result is an empty title, neither
    // café nor a missing value.
    setProperty(netName, utf8, "");
    EXPECT_EQ(server->windowTitle(window), QString());
    // Long titles are cut: of 20000 characters 512 remain.
    setProperty(netName, utf8, QByteArray(20000, 'x'));
    EXPECT_EQ(server->windowTitle(window)->size(), 512);

    xcb_destroy_window(connection, window);
    xcb_flush(connection);
    EXPECT_EQ(server->windowTitle(window), std::nullopt);
}

TEST_F(X11WindowServerTest, FocusWindowSwitchesToTheWindowsDesktopAndActivatesIt)
{
    TitledXterm first(u"pellix focus origin"_s);
    TitledXterm third(u"pellix focus target"_s);
    ASSERT_NE(first.window(), XCB_NONE);
    ASSERT_NE(third.window(), XCB_NONE);
    // The order matters: the target goes to desktop 2 first, then the other xterm is activated on
    // desktop 0, which makes it the origin that the result must name.
    ASSERT_TRUE(third.moveToDesktop(2));
    ASSERT_TRUE(first.moveToDesktop(0));
    ASSERT_TRUE(first.activate());
    const auto server = makeServer();

    // The request runs on a worker thread while the main thread keeps asking for snapshots and so
    // keeps waiting for the same lock: the frontmost read inside must not need the main thread.
    auto worker = std::async(std::launch::async, [&] { return server->focusWindow(third.processIdentifier(), third.window()); });
    // Bounds the loop, so that two threads blocking each other show up as a failed check and not
    // as endless polling.
    QDeadlineTimer deadline(10000);
    while (worker.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && !deadline.hasExpired())
        server->spaceSnapshot();
    // The loop also ends when the deadline passes, so readiness is checked again before get(),
    // which would otherwise wait without limit.
    ASSERT_EQ(worker.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    const PrivateWindowFocusResult result = worker.get();
    EXPECT_TRUE(result.attempted);
    EXPECT_TRUE(result.succeeded);
    // The current Space in the detail is the one before the switch: the request starts on desktop
    // 0, Space 1, for a target on desktop 2, Space 3.
    EXPECT_EQ(result.detail, u"focused by SLPS targetSpaces=3 currentSpace=1 makeKeyDown=0 makeKeyUp=0"_s);
    EXPECT_EQ(result.originSpaceID, 1u);
    EXPECT_EQ(result.originFrontProcessIdentifier, first.processIdentifier());
    EXPECT_EQ(m_session->currentDesktop(), 2u);
    EXPECT_EQ(m_session->activeWindow(), third.window());

    // X11 has no way to put another process in front of a Space left behind: nothing changes.
    server->restoreOrigin(result.originSpaceID, result.originFrontProcessIdentifier, third.processIdentifier());
    EXPECT_EQ(m_session->currentDesktop(), 2u);
    EXPECT_EQ(m_session->activeWindow(), third.window());
}

TEST_F(X11WindowServerTest, FocusWindowRefusesWindowsOfOtherProcessesAndUnknownProcesses)
{
    TitledXterm first(u"pellix refused one"_s);
    TitledXterm second(u"pellix refused two"_s);
    ASSERT_NE(first.window(), XCB_NONE);
    ASSERT_NE(second.window(), XCB_NONE);
    const auto server = makeServer();

    // Pairs the process of one xterm with the window of the other. Both exist, so the lookup of
    // the process passes and the refusal comes from the front-process step, with no origin
    // recorded.
    const auto otherOwner = server->focusWindow(first.processIdentifier(), second.window());
    EXPECT_FALSE(otherOwner.succeeded);
    EXPECT_EQ(otherOwner.detail, u"_SLPSSetFrontProcessWithOptions failed: 1001"_s);
    EXPECT_EQ(otherOwner.originSpaceID, std::nullopt);

    // 0x7FFFFFF0 is 2147483632, far above the process numbers Linux hands out, so the request
    // already fails when the process is looked up.
    const auto unknown = server->focusWindow(0x7FFFFFF0, second.window());
    EXPECT_FALSE(unknown.succeeded);
    EXPECT_EQ(unknown.detail, u"GetProcessForPID failed: -600"_s);
}

} // namespace
} // namespace pellix
