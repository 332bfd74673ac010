/*
 * Runs real xterms and hand-made X windows under a live window manager and checks how the X11 code
 * presents them in macOS terms: accessibility roles and attributes on one side, window-list
 * descriptions on the other. Tests change a window through X properties, xdotool or the window
 * manager, then read it back through the backend and through window info providers built on the
 * same session. Changes made by the window manager arrive later, so they have to be waited for
 * before anything is read. The ordering test compares whole lists, so it needs a display with no
 * other ordinary windows.
 */
#include "X11WindowTestSupport.h"
#include "platform/x11/X11AccessibilityBackend.h"
#include "platform/x11/X11Session.h"
#include "platform/x11/X11WindowInfoProvider.h"
#include "platform/x11/X11WindowServerSymbolResolver.h"
#include "windows/AccessibilityRunningApplicationWindowSnapshotter.h"
#include "windows/AccessibilityWindowNumberProvider.h"
#include "windows/AccessibilityWindows.h"
#include "windows/CGWindowOrderingProvider.h"

#include <QPointF>
#include <QSizeF>

#include <gtest/gtest.h>

#include <unistd.h>

namespace pellix {
namespace {

using namespace Qt::StringLiterals;
using test::TitledXterm;
using test::waitUntil;

class X11AccessibilityTest : public testing::Test
{
protected:
    // A failed ASSERT here makes gtest skip the test body, so tests can use the session and
    // backend unchecked. Four desktops are requested because desktop numbers start at 0 and the
    // ordering test moves windows to 2 and 3.
    void SetUp() override
    {
        m_session = X11Session::shared();
        ASSERT_TRUE(m_session->isValid());
        ASSERT_TRUE(test::useDesktops(*m_session, 4));
        m_backend = std::make_shared<X11AccessibilityBackend>(m_session);
    }

    // Replaces the whole property. An empty list leaves it present with no atoms, which is how a
    // state set earlier gets cleared. The length passed to xcb counts 32-bit items, not bytes.
    void setAtoms(xcb_window_t window, xcb_atom_t property, const QList<xcb_atom_t> &atoms)
    {
        xcb_change_property(m_session->connection(), XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_ATOM, 32,
            uint32_t(atoms.size()), atoms.constData());
        // The focus reply itself is unused. The server handles a connection's requests in order,
        // so once this reply arrives the property change has been processed, and a read from any
        // connection sees it. The reply is malloc'd and belongs to the caller, hence the free.
        std::free(xcb_get_input_focus_reply(m_session->connection(), xcb_get_input_focus(m_session->connection()), nullptr));
    }

    // Asks a new provider each time, so successive calls reflect the window's current state. If no
    // description comes back, value(0) gives an empty map, and its lookups give invalid variants
    // that don't equal an expected 0 or false.
    QVariantMap describe(xcb_window_t window)
    {
        return X11WindowInfoProvider(m_session).windowDescriptions({ window }).value(0);
    }

    std::shared_ptr<X11Session> m_session;
    std::shared_ptr<X11AccessibilityBackend> m_backend;
};

TEST_F(X11AccessibilityTest, AnXtermReadsAsAStandardWindow)
{
    TitledXterm xterm(u"pellix accessible xterm"_s);
    ASSERT_NE(xterm.window(), XCB_NONE);
    // Activation has to succeed first, because AXFocused and AXMain are expected to be true below.
    ASSERT_TRUE(xterm.activate());
    const qint32 pid = xterm.processIdentifier();
    const auto window = AccessibilityElement::windowOf(pid, xterm.window());
    AccessibilityBackend &backend = *m_backend;

    EXPECT_TRUE(backend.isProcessTrusted());
    EXPECT_EQ(accessibilityText(backend, window, u"AXRole"_s), u"AXWindow"_s);
    EXPECT_EQ(accessibilityText(backend, window, u"AXSubrole"_s), u"AXStandardWindow"_s);
    EXPECT_EQ(accessibilityText(backend, window, u"AXTitle"_s), u"pellix accessible xterm"_s);
    EXPECT_EQ(accessibilityBool(backend, window, u"AXMinimized"_s), false);
    EXPECT_EQ(accessibilityBool(backend, window, u"AXFocused"_s), true);
    EXPECT_EQ(accessibilityBool(backend, window, u"AXMain"_s), true);
    EXPECT_EQ(axWindowNumberAttribute(backend, window), qint64(xterm.window()));
    EXPECT_TRUE(isEligibleStandardWindow(backend, window));
    // An exact match: the xterm's process must own this one window and nothing else.
    EXPECT_EQ(accessibilityWindows(backend, pid), (QList<AccessibilityElement> { window }));
    EXPECT_EQ(backend.copyAttributeValue(AccessibilityElement::application(pid), u"AXFocusedWindow"_s).value,
        QVariant::fromValue(window));
    EXPECT_EQ(backend.processIdentifier(window), pid);

    // The frame: the client's area grown by the window manager's decoration.
    const auto frame = m_session->frameGeometry(xterm.window());
    ASSERT_TRUE(frame);
    EXPECT_EQ(backend.copyAttributeValue(window, u"AXPosition"_s).value, QVariant(QPointF(frame->topLeft())));
    EXPECT_EQ(backend.copyAttributeValue(window, u"AXSize"_s).value, QVariant(QSizeF(frame->size())));
    // The same window seen through the window list; its title, pid and frame width must agree with
    // the accessibility answers above.
    const QVariantMap description = describe(xterm.window());
    EXPECT_EQ(description.value(u"kCGWindowLayer"_s), 0);
    EXPECT_EQ(description.value(u"kCGWindowOwnerPID"_s), pid);
    EXPECT_EQ(description.value(u"kCGWindowIsOnscreen"_s), true);
    EXPECT_EQ(description.value(u"kCGWindowName"_s), u"pellix accessible xterm"_s);
    EXPECT_EQ(description.value(u"kCGWindowAlpha"_s), 1.0);
    EXPECT_EQ(description.value(u"kCGWindowBounds"_s).toMap().value(u"Width"_s), double(frame->width()));

    // Another process's element for the same window is no element at all.
    EXPECT_EQ(backend.copyAttributeValue(AccessibilityElement::windowOf(pid + 1, xterm.window()), u"AXRole"_s).error,
        AccessibilityError::InvalidUIElement);

    // Minimized: no longer eligible, and off screen.
    test::runTool({ u"xdotool"_s, u"windowminimize"_s, QString::number(xterm.window()) });
    // Minimizing is carried out by the window manager after xdotool's request, so the two checks
    // below would race without this wait.
    ASSERT_TRUE(waitUntil([&] { return accessibilityBool(backend, window, u"AXMinimized"_s) == true; }));
    EXPECT_FALSE(isEligibleStandardWindow(backend, window));
    EXPECT_EQ(describe(xterm.window()).value(u"kCGWindowIsOnscreen"_s), false);
}

TEST_F(X11AccessibilityTest, WindowTypesAndStatesGiveSubrolesAndLayers)
{
    TitledXterm xterm(u"pellix typed xterm"_s);
    ASSERT_NE(xterm.window(), XCB_NONE);
    const xcb_ewmh_connection_t &ewmh = *m_session->ewmh();
    const auto window = AccessibilityElement::windowOf(xterm.processIdentifier(), xterm.window());

    // One case: the atoms to write and the subrole and layer they must produce. The order of types
    // matters, as the last row shows: an unrecognised first type is passed over and the dialog
    // type after it decides.
    struct Row
    {
        const char *name;
        QList<xcb_atom_t> types;
        QList<xcb_atom_t> states;
        QString subrole;
        int layer;
    };
    // States move the layer but not the subrole: a normal window goes from 0 to 3 with ABOVE and
    // to -1 with BELOW, and stays AXStandardWindow.
    const std::vector<Row> rows {
        { "normal", { ewmh._NET_WM_WINDOW_TYPE_NORMAL }, {}, u"AXStandardWindow"_s, 0 },
        { "dialog", { ewmh._NET_WM_WINDOW_TYPE_DIALOG }, {}, u"AXDialog"_s, 0 },
        { "above", { ewmh._NET_WM_WINDOW_TYPE_NORMAL }, { ewmh._NET_WM_STATE_ABOVE }, u"AXStandardWindow"_s, 3 },
        { "below", { ewmh._NET_WM_WINDOW_TYPE_NORMAL }, { ewmh._NET_WM_STATE_BELOW }, u"AXStandardWindow"_s, -1 },
        { "utility", { ewmh._NET_WM_WINDOW_TYPE_UTILITY }, {}, u"AXFloatingWindow"_s, 3 },
        { "dock", { ewmh._NET_WM_WINDOW_TYPE_DOCK }, {}, u"AXSystemFloatingWindow"_s, 20 },
        { "desktop", { ewmh._NET_WM_WINDOW_TYPE_DESKTOP }, {}, u"AXSystemFloatingWindow"_s, -2147483623 },
        { "splash", { ewmh._NET_WM_WINDOW_TYPE_SPLASH }, {}, u"AXFloatingWindow"_s, 8 },
        { "notification", { ewmh._NET_WM_WINDOW_TYPE_NOTIFICATION }, {}, u"AXSystemFloatingWindow"_s, 25 },
        { "unknown type then dialog", { m_session->atom("_KDE_NET_WM_WINDOW_TYPE_OVERRIDE"), ewmh._NET_WM_WINDOW_TYPE_DIALOG },
            {}, u"AXDialog"_s, 0 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        setAtoms(xterm.window(), ewmh._NET_WM_WINDOW_TYPE, row.types);
        // Written for every row, even when empty. Otherwise BELOW from the fourth row would still
        // be set when the utility row expects layer 3.
        setAtoms(xterm.window(), ewmh._NET_WM_STATE, row.states);
        EXPECT_EQ(accessibilityText(*m_backend, window, u"AXSubrole"_s), row.subrole);
        EXPECT_EQ(describe(xterm.window()).value(u"kCGWindowLayer"_s), row.layer);
        // Eligibility follows the subrole and not the layer, so the above and below rows stay
        // eligible at 3 and -1.
        EXPECT_EQ(isEligibleStandardWindow(*m_backend, window), row.subrole == u"AXStandardWindow"_s);
    }
}

TEST_F(X11AccessibilityTest, OrderedKeysAreTheReversedStackingListOfNormalClients)
{
    TitledXterm back(u"pellix back"_s);
    TitledXterm middle(u"pellix middle"_s);
    TitledXterm front(u"pellix front"_s);
    TitledXterm dock(u"pellix dock"_s);
    ASSERT_NE(dock.window(), XCB_NONE);
    // The last window activated should end up on top, so activating back, middle, front should
    // list as front, middle, back.
    ASSERT_TRUE(back.activate());
    ASSERT_TRUE(middle.activate());
    ASSERT_TRUE(front.activate());
    const xcb_ewmh_connection_t &ewmh = *m_session->ewmh();
    setAtoms(dock.window(), ewmh._NET_WM_WINDOW_TYPE, { ewmh._NET_WM_WINDOW_TYPE_DOCK });
    ASSERT_TRUE(dock.moveToDesktop(3));

    // Without the on-screen option, being on another desktop doesn't exclude a window, so the dock
    // must be missing because of its type.
    CGWindowOrderingProvider provider(std::make_shared<X11WindowInfoProvider>(m_session),
        kCGWindowListExcludeDesktopElements);
    const QList<WindowOrderKey> expected {
        { front.processIdentifier(), front.window() },
        { middle.processIdentifier(), middle.window() },
        { back.processIdentifier(), back.window() },
    };
    EXPECT_EQ(provider.orderedWindowKeys(), expected);

    // On-screen only: a normal window on another desktop drops out.
    ASSERT_TRUE(middle.moveToDesktop(2));
    CGWindowOrderingProvider onScreen(std::make_shared<X11WindowInfoProvider>(m_session),
        kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements);
    // With middle on desktop 2, entries 0 and 2 remain, front before back.
    EXPECT_EQ(onScreen.orderedWindowKeys(), (QList<WindowOrderKey> { expected[0], expected[2] }));

    // The snapshotter finds an xterm's window through the window server's number.
    auto windowServer = std::make_shared<PrivateWindowServer>(makeX11PrivateWindowServerEnvironment(m_session));
    auto numbers = std::make_shared<AccessibilityWindowNumberProvider>(windowServer, m_backend);
    AccessibilityRunningApplicationWindowSnapshotter snapshotter(m_backend, numbers);
    EXPECT_EQ(snapshotter.windowElement(front.processIdentifier(), front.window(), front.processIdentifier()),
        AccessibilityElement::windowOf(front.processIdentifier(), front.window()));
    // Three keys go in, but only the one belonging to front's process comes back as an element.
    EXPECT_EQ(snapshotter.orderAccessibilityWindows(front.processIdentifier(), expected),
        (QList<AccessibilityElement> { AccessibilityElement::windowOf(front.processIdentifier(), front.window()) }));
}

TEST_F(X11AccessibilityTest, OwnStickyWindowsNeverCountAsOrdinaryWindows)
{
    // pellix's overlays are its own windows on every desktop; its main window is an ordinary one.
    xcb_connection_t *connection = m_session->connection();
    const xcb_ewmh_connection_t &ewmh = *m_session->ewmh();
    // Creates and maps a window owned by this test process. Type and desktop are written before
    // mapping, so they are already in place when the window manager first sees the window.
    const auto makeWindow = [&](bool sticky) {
        const xcb_window_t window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, m_session->root(), 100, 100, 200, 120, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        setAtoms(window, ewmh._NET_WM_WINDOW_TYPE, { ewmh._NET_WM_WINDOW_TYPE_NORMAL });
        if (sticky) {
            // The EWMH value for a window shown on all desktops.
            const uint32_t everyDesktop = 0xFFFFFFFF;
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, ewmh._NET_WM_DESKTOP, XCB_ATOM_CARDINAL,
                32, 1, &everyDesktop);
        }
        xcb_map_window(connection, window);
        xcb_flush(connection);
        return window;
    };
    const xcb_window_t overlay = makeWindow(true);
    const xcb_window_t mainWindow = makeWindow(false);
    // A mapped window joins the client list only once the window manager has taken it on.
    ASSERT_TRUE(waitUntil([&] {
        const QList<xcb_window_t> clients = m_session->clients();
        return clients.contains(overlay) && clients.contains(mainWindow);
    }));
    ASSERT_TRUE(waitUntil([&] { return m_session->windowDesktop(overlay) == 0xFFFFFFFFu; }));

    EXPECT_EQ(describe(overlay).value(u"kCGWindowOwnerPID"_s), qint32(::getpid()));
    // Both windows have the normal type and the same owner; only the desktop value separates layer
    // 102 from layer 0.
    EXPECT_EQ(describe(overlay).value(u"kCGWindowLayer"_s), 102);
    EXPECT_EQ(describe(mainWindow).value(u"kCGWindowLayer"_s), 0);
    CGWindowOrderingProvider provider(std::make_shared<X11WindowInfoProvider>(m_session),
        kCGWindowListExcludeDesktopElements);
    const QList<WindowOrderKey> keys = provider.orderedWindowKeys();
    // Membership is checked instead of the full list, so other windows on the display don't
    // matter.
    EXPECT_FALSE(keys.contains(WindowOrderKey { qint32(::getpid()), overlay }));
    EXPECT_TRUE(keys.contains(WindowOrderKey { qint32(::getpid()), mainWindow }));

    // These windows live on the session's connection and have no owning object here, so they must
    // be destroyed by hand or they could show up in later window lists.
    xcb_destroy_window(connection, overlay);
    xcb_destroy_window(connection, mainWindow);
    xcb_flush(connection);
}

} // namespace
} // namespace pellix
