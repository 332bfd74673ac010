// One listing of the all-Spaces window registry on a real display: 50 windows of one application
// spread over 4 desktops, read through the live X11 window list, accessibility reads, Space
// snapshot and observed-window store. Each iteration uses a fresh registry, so no listing reuses
// the Space snapshot of the one before and every listing pays the full cost.
// Run it on a display: tests/x11/with-display build-bench/bench/window_registry
// Reports the time per listing and, as a counter, the X requests the listing sent on the shared
// session's connection (most wait for their reply; batched ones overlap).

#include "platform/x11/X11AccessibilityBackend.h"
#include "platform/x11/X11Session.h"
#include "platform/x11/X11WindowInfoProvider.h"
#include "platform/x11/X11WindowServerSymbolResolver.h"
#include "windows/AccessibilityRunningApplicationWindowSnapshotter.h"
#include "windows/AccessibilityWindowNumberProvider.h"
#include "windows/AllSpacesWindowRegistry.h"
#include "windows/ObservedWindowStore.h"
#include "windows/PrivateWindowServer.h"

#include <QCoreApplication>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <unistd.h>

using namespace pellix;

namespace {

constexpr int kWindows = 50;
constexpr quint32 kDesktops = 4;

/// 50 normal, titled, mapped top-level windows of this process on desktops 0 to 3.
class Windows
{
public:
    Windows()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        xcb_ewmh_init_atoms_replies(&m_ewmh, xcb_ewmh_init_atoms(m_connection, &m_ewmh), nullptr);
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        xcb_ewmh_set_number_of_desktops(&m_ewmh, 0, kDesktops);
        xcb_ewmh_request_change_number_of_desktops(&m_ewmh, 0, kDesktops);
        for (int i = 0; i < kWindows; ++i) {
            const xcb_window_t window = xcb_generate_id(m_connection);
            xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, screen->root, 10 + i, 10 + i, 300, 200, 0,
                XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
            const QByteArray title = "registry window " + QByteArray::number(i);
            xcb_ewmh_set_wm_name(&m_ewmh, window, uint32_t(title.size()), title.constData());
            xcb_ewmh_set_wm_pid(&m_ewmh, window, uint32_t(::getpid()));
            xcb_atom_t normal = m_ewmh._NET_WM_WINDOW_TYPE_NORMAL;
            xcb_ewmh_set_wm_window_type(&m_ewmh, window, 1, &normal);
            xcb_ewmh_set_wm_desktop(&m_ewmh, window, uint32_t(i) % kDesktops);
            xcb_map_window(m_connection, window);
            m_windows.append(window);
        }
        xcb_flush(m_connection);
    }

    ~Windows()
    {
        for (const xcb_window_t window : std::as_const(m_windows))
            xcb_destroy_window(m_connection, window);
        xcb_flush(m_connection);
        xcb_ewmh_connection_wipe(&m_ewmh);
        xcb_disconnect(m_connection);
    }

    /// Moves every window to its desktop once the window manager manages it.
    bool place(X11Session &session)
    {
        for (int attempt = 0; attempt < 500; ++attempt) {
            const QList<xcb_window_t> clients = session.clients();
            int managed = 0;
            for (int i = 0; i < kWindows; ++i) {
                if (!clients.contains(m_windows[i]))
                    continue;
                ++managed;
                if (session.windowDesktop(m_windows[i]) != quint32(i) % kDesktops)
                    xcb_ewmh_request_change_wm_desktop(&m_ewmh, 0, m_windows[i], uint32_t(i) % kDesktops,
                        XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
            }
            xcb_flush(m_connection);
            bool placed = managed == kWindows;
            for (int i = 0; placed && i < kWindows; ++i)
                placed = session.windowDesktop(m_windows[i]) == quint32(i) % kDesktops;
            if (placed)
                return true;
            QThread::msleep(20);
        }
        return false;
    }

private:
    xcb_connection_t *m_connection;
    xcb_ewmh_connection_t m_ewmh {};
    QList<xcb_window_t> m_windows;
};

/// The sequence number the next request on the connection gets.
unsigned int nextSequence(xcb_connection_t *connection)
{
    const xcb_get_input_focus_cookie_t cookie = xcb_get_input_focus(connection);
    std::free(xcb_get_input_focus_reply(connection, cookie, nullptr));
    return cookie.sequence + 1;
}

void BM_RegistryListing50WindowsOn4Desktops(benchmark::State &state)
{
    const std::shared_ptr<X11Session> session = X11Session::shared();
    if (!session->isValid()) {
        state.SkipWithError("no display");
        return;
    }
    Windows windows;
    if (!windows.place(*session)) {
        state.SkipWithError("the window manager did not place the windows");
        return;
    }
    auto backend = std::make_shared<X11AccessibilityBackend>(session);
    auto server = std::make_shared<PrivateWindowServer>(makeX11PrivateWindowServerEnvironment(session));
    auto numbers = std::make_shared<AccessibilityWindowNumberProvider>(server, backend);
    auto snapshotter = std::make_shared<AccessibilityRunningApplicationWindowSnapshotter>(backend, numbers);
    auto info = std::make_shared<X11WindowInfoProvider>(session);
    // The shared store without live observation: it keeps records, which is all a listing needs.
    std::shared_ptr<WindowObservationCaching> store(&ObservedWindowStore::shared(), [](WindowObservationCaching *) { });
    RunningApplication application;
    application.processIdentifier = qint32(::getpid());

    qsizetype listed = 0;
    double requests = 0;
    for (auto _ : state) {
        AllSpacesWindowRegistry registry({ info, snapshotter, server, numbers, store, backend, {}, nullptr, 0.25 });
        const unsigned int before = nextSequence(session->connection());
        listed = registry.windows(application, {}).size();
        requests += double(nextSequence(session->connection()) - before - 1);
    }
    state.counters["windows"] = double(listed);
    state.counters["x_requests"] = benchmark::Counter(requests, benchmark::Counter::kAvgIterations);
    if (listed != kWindows)
        state.SkipWithError("the listing missed windows");
}

BENCHMARK(BM_RegistryListing50WindowsOn4Desktops)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
