// Window listings and activation on a real display, with 10 and 50 windows over 4 desktops.
// Run it on a display: tests/x11/with-display build-bench/bench/window_registry
//
// - RegistryListing: one listing of the all-Spaces window registry, the windows all of this
//   process, through the live X11 window list, accessibility reads, Space snapshot and
//   observed-window store. Each iteration uses a fresh registry, so no listing reuses the Space
//   snapshot of the one before and every listing pays the full cost.
// - SwitchChoices: the trigger of a running-applications switch, as the shell wires it: the
//   resolve that produces the labelled choices. The windows belong to one client process each
//   (as terminals run), all of one window class. "First" builds fresh services each iteration
//   (the first listing after the clients started); "Steady" keeps them with the window
//   observation running, as a running pellix does. "AfterLaunch" lists once right after the
//   clients started while the services ran with the observation (a running pellix's first
//   listing after new processes).
// - ActivateWindowChoice: a typed label until the window manager names the window active,
//   alternating between windows on two other desktops.
// - WindowManagerActivation: the same activations asked of the window manager directly, as a
//   pager asks: what the window manager itself takes, the floor for ActivateWindowChoice.
//
// Each reports the X requests sent on the shared session's connection per iteration (most wait
// for their reply; batched ones overlap).

#include "app/DynamicChoiceWiring.h"
#include "core/Clock.h"
#include "core/QtMainExecutor.h"
#include "platform/x11/X11AccessibilityBackend.h"
#include "platform/x11/X11RunningApplicationService.h"
#include "platform/x11/X11WindowObservation.h"
#include "platform/x11/X11Session.h"
#include "platform/x11/X11WindowInfoProvider.h"
#include "platform/x11/X11WindowServerSymbolResolver.h"
#include "windows/AccessibilityRunningApplicationWindowSnapshotter.h"
#include "windows/AccessibilityWindowNumberProvider.h"
#include "windows/AllSpacesWindowRegistry.h"
#include "windows/ObservedWindowStore.h"
#include "windows/PrivateWindowServer.h"

#include "bench_clients.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <vector>
#include <cstring>
#include <spawn.h>
#include <string>
#include <cstdlib>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

using namespace pellix;

namespace {

constexpr quint32 kDesktops = 4;
using bench::ClientProcesses;

/// Normal, titled, mapped top-level windows of this process on desktops 0 to 3.
class Windows
{
public:
    explicit Windows(int count)
        : m_connection(xcb_connect(nullptr, nullptr))
        , kWindows(count)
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

    QList<xcb_window_t> windows() const { return m_windows; }

private:
    xcb_connection_t *m_connection;
    const int kWindows;
    xcb_ewmh_connection_t m_ewmh {};
    QList<xcb_window_t> m_windows;
};

/// Milliseconds of each iteration, for the median (the mean of a few slow waits on a loaded
/// machine says little).
class Durations
{
public:
    void start() { m_started = std::chrono::steady_clock::now(); }
    void stop()
    {
        m_milliseconds.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_started).count());
    }
    void report(benchmark::State &state)
    {
        if (m_milliseconds.empty())
            return;
        std::sort(m_milliseconds.begin(), m_milliseconds.end());
        const std::size_t n = m_milliseconds.size();
        state.counters["median_ms"] = n % 2 ? m_milliseconds[n / 2] : (m_milliseconds[n / 2 - 1] + m_milliseconds[n / 2]) / 2;
        state.counters["max_ms"] = m_milliseconds.back();
    }

private:
    std::chrono::steady_clock::time_point m_started;
    std::vector<double> m_milliseconds;
};

/// The sequence number the next request on the connection gets.
unsigned int nextSequence(xcb_connection_t *connection)
{
    const xcb_get_input_focus_cookie_t cookie = xcb_get_input_focus(connection);
    std::free(xcb_get_input_focus_reply(connection, cookie, nullptr));
    return cookie.sequence + 1;
}

void BM_RegistryListing(benchmark::State &state)
{
    const int kWindows = int(state.range(0));
    const std::shared_ptr<X11Session> session = X11Session::shared();
    if (!session->isValid()) {
        state.SkipWithError("no display");
        return;
    }
    Windows windows(kWindows);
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

BENCHMARK(BM_RegistryListing)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->MinTime(2.0);

ConfigItem switchItem()
{
    ConfigItem item;
    item.id = QUuid::createUuid();
    item.name = QStringLiteral("Switch");
    item.keys = { QStringLiteral("ctrl+j"), QStringLiteral("w") };
    item.action = ConfigAction { QStringLiteral("core.running-apps"), QStringLiteral("switch"), {} };
    return item;
}

/// The shell's services: the running-application service, the observed-window store (watching
/// when `observed`) and the two resolvers.
struct Services
{
    explicit Services(bool observed)
    {
        session = X11Session::shared();
        applications = std::make_shared<X11RunningApplicationService>(session);
        auto backend = std::make_shared<X11AccessibilityBackend>(session);
        ObservedWindowStore::Dependencies dependencies;
        dependencies.backend = backend;
        if (observed) {
            observation = X11WindowObservation::create(session, applications, applications->ownProcessIdentifier());
            dependencies.observerFactory = observation;
            dependencies.workspace = observation;
        }
        dependencies.windowNumberProvider = std::make_shared<AccessibilityWindowNumberProvider>(
            std::shared_ptr<AXWindowIDProviding>(&PrivateWindowServer::shared(), [](AXWindowIDProviding *) { }),
            backend);
        dependencies.runningApplications = applications;
        dependencies.mainExecutor = &QtMainExecutor::shared();
        dependencies.clock = &SteadyClock::shared();
        store = std::make_shared<ObservedWindowStore>(std::move(dependencies));
        if (observed)
            store->start();
        // Every choice here is a window (one window class); no application is ever opened, so no
        // launcher is wired. Listings catch up with the observation's events, as the shell's do.
        resolvers = makeDefaultDynamicChoiceResolvers({ session, applications, store, nullptr, observation });
    }

    std::shared_ptr<X11Session> session;
    std::shared_ptr<X11RunningApplicationService> applications;
    std::shared_ptr<X11WindowObservation> observation;
    std::shared_ptr<ObservedWindowStore> store;
    PluginDynamicChoiceRegistry::Resolvers resolvers;
};

void settle(int milliseconds = 200)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void BM_SwitchChoicesFirst(benchmark::State &state)
{
    const int count = int(state.range(0));
    const auto session = X11Session::shared();
    ClientProcesses clients(count);
    if (clients.placedWindows(*session).size() != std::size_t(count)) {
        state.SkipWithError("the window manager did not place the clients");
        return;
    }
    const ConfigItem item = switchItem();
    double requests = 0;
    qsizetype choices = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto services = std::make_unique<Services>(false);
        state.ResumeTiming();
        const unsigned int before = nextSequence(session->connection());
        const auto resolution = services->resolvers[1]->resolve(item);
        requests += double(nextSequence(session->connection()) - before - 1);
        choices = resolution ? resolution->choices.size() : 0;
        state.PauseTiming();
        services.reset();
        state.ResumeTiming();
    }
    state.counters["choices"] = double(choices);
    state.counters["x_requests"] = benchmark::Counter(requests, benchmark::Counter::kAvgIterations);
}

void BM_SwitchChoicesSteady(benchmark::State &state)
{
    const int count = int(state.range(0));
    const auto session = X11Session::shared();
    ClientProcesses clients(count);
    if (clients.placedWindows(*session).size() != std::size_t(count)) {
        state.SkipWithError("the window manager did not place the clients");
        return;
    }
    Services services(true);
    const ConfigItem item = switchItem();
    services.resolvers[1]->resolve(item);
    settle();
    double requests = 0;
    qsizetype choices = 0;
    Durations durations;
    for (auto _ : state) {
        durations.start();
        const unsigned int before = nextSequence(session->connection());
        const auto resolution = services.resolvers[1]->resolve(item);
        requests += double(nextSequence(session->connection()) - before - 1);
        durations.stop();
        choices = resolution ? resolution->choices.size() : 0;
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    durations.report(state);
    state.counters["choices"] = double(choices);
    state.counters["x_requests"] = benchmark::Counter(requests, benchmark::Counter::kAvgIterations);
}

void BM_SwitchChoicesAfterLaunch(benchmark::State &state)
{
    const int count = int(state.range(0));
    const auto session = X11Session::shared();
    const ConfigItem item = switchItem();
    double requests = 0;
    qsizetype choices = 0;
    Durations durations;
    for (auto _ : state) {
        state.PauseTiming();
        auto services = std::make_unique<Services>(true);
        services->resolvers[1]->resolve(item);
        auto clients = std::make_unique<ClientProcesses>(count);
        if (clients->placedWindows(*session).size() != std::size_t(count)) {
            state.SkipWithError("the window manager did not place the clients");
            return;
        }
        // The launches are a second old when the trigger comes.
        settle(1000);
        state.ResumeTiming();
        durations.start();
        const unsigned int before = nextSequence(session->connection());
        const auto resolution = services->resolvers[1]->resolve(item);
        requests += double(nextSequence(session->connection()) - before - 1);
        durations.stop();
        choices = resolution ? resolution->choices.size() : 0;
        state.PauseTiming();
        clients.reset();
        services.reset();
        state.ResumeTiming();
    }
    durations.report(state);
    state.counters["choices"] = double(choices);
    state.counters["x_requests"] = benchmark::Counter(requests, benchmark::Counter::kAvgIterations);
}

void BM_ActivateWindowChoice(benchmark::State &state)
{
    const int count = int(state.range(0));
    const auto session = X11Session::shared();
    ClientProcesses clients(count);
    const std::map<qint32, xcb_window_t> windows = clients.placedWindows(*session);
    if (windows.size() != std::size_t(count)) {
        state.SkipWithError("the window manager did not place the clients");
        return;
    }
    Services services(true);
    const ConfigItem item = switchItem();
    settle();
    const auto resolution = services.resolvers[1]->resolve(item);
    // Two choices whose windows lie on two different desktops other than the current one.
    std::vector<std::pair<PluginDynamicChoice, xcb_window_t>> targets;
    std::optional<quint32> firstDesktop;
    for (const PluginDynamicChoice &choice : resolution ? resolution->choices : QList<PluginDynamicChoice> {}) {
        for (const auto &[pid, window] : windows) {
            if (choice.id != QString::number(pid) + u':' + QString::number(window)
                && choice.id != QString::number(pid))
                continue;
            const auto desktop = session->windowDesktop(window);
            if (!desktop || desktop == session->currentDesktop() || desktop == firstDesktop)
                continue;
            if (targets.size() < 2) {
                targets.push_back({ choice, window });
                firstDesktop = desktop;
            }
        }
    }
    if (targets.size() < 2) {
        state.SkipWithError("no two choices on other desktops");
        return;
    }
    std::size_t next = 0;
    double failures = 0;
    double requests = 0;
    Durations durations;
    for (auto _ : state) {
        const auto &[choice, window] = targets[next];
        next = 1 - next;
        durations.start();
        const unsigned int before = nextSequence(session->connection());
        const auto message = services.resolvers[1]->activate(choice, item);
        const QDeadlineTimer deadline(5000);
        while (session->activeWindow() != window && !deadline.hasExpired())
            QThread::usleep(200);
        requests += double(nextSequence(session->connection()) - before - 1);
        durations.stop();
        if (!message || !message->startsWith(QStringLiteral("Activated: ")) || session->activeWindow() != window)
            ++failures;
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    durations.report(state);
    state.counters["failures"] = failures;
    state.counters["x_requests"] = benchmark::Counter(requests, benchmark::Counter::kAvgIterations);
}

/// What the window manager alone takes for the same activations: the desktop switch and the
/// activation request a pager sends, until the window manager names the window active.
void BM_WindowManagerActivation(benchmark::State &state)
{
    const int count = int(state.range(0));
    const auto session = X11Session::shared();
    ClientProcesses clients(count);
    const std::map<qint32, xcb_window_t> windows = clients.placedWindows(*session);
    if (windows.size() != std::size_t(count)) {
        state.SkipWithError("the window manager did not place the clients");
        return;
    }
    // Two windows on two different desktops other than the current one, as above.
    std::vector<std::pair<xcb_window_t, quint32>> targets;
    for (const auto &[pid, window] : windows) {
        const auto desktop = session->windowDesktop(window);
        if (!desktop || desktop == session->currentDesktop()
            || (!targets.empty() && targets.front().second == *desktop))
            continue;
        if (targets.size() < 2)
            targets.push_back({ window, *desktop });
    }
    if (targets.size() < 2) {
        state.SkipWithError("no two windows on other desktops");
        return;
    }
    xcb_ewmh_connection_t *ewmh = session->ewmh();
    std::size_t next = 0;
    double failures = 0;
    Durations durations;
    for (auto _ : state) {
        const auto &[window, desktop] = targets[next];
        next = 1 - next;
        durations.start();
        const xcb_timestamp_t time = session->serverTime();
        xcb_ewmh_request_change_current_desktop(ewmh, session->screenNumber(), desktop, time);
        xcb_ewmh_request_change_active_window(ewmh, session->screenNumber(), window,
            XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, time, session->activeWindow().value_or(XCB_NONE));
        xcb_flush(session->connection());
        const QDeadlineTimer deadline(5000);
        while (session->activeWindow() != window && !deadline.hasExpired())
            QThread::usleep(200);
        durations.stop();
        if (session->activeWindow() != window)
            ++failures;
    }
    durations.report(state);
    state.counters["failures"] = failures;
}

BENCHMARK(BM_SwitchChoicesFirst)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SwitchChoicesSteady)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SwitchChoicesAfterLaunch)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ActivateWindowChoice)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_WindowManagerActivation)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "window_registry needs an X display (run it inside tests/x11/with-display)\n");
        return 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "--bench-client") == 0)
        ClientProcesses::runClient(std::atoi(argv[2]));
    ClientProcesses::program() = argv[0];
    QApplication app(argc, argv);
    // The window server as the application sets it up: a chosen window is focused through it
    // first, and listings read desktops and titles through it.
    PrivateWindowServer::setSharedEnvironment(makeX11PrivateWindowServerEnvironment(X11Session::shared()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
