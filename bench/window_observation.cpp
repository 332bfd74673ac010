// Throughput of the window observation path: a client retitles its window in a loop; every
// PropertyNotify is read on the main thread by the observation connection, becomes an
// "AXTitleChanged" notification and a window read into the observed-window store.
// Run it on a display with a window manager: tests/x11/with-display build-bench/bench/window_observation
// RetitleEvents: each iteration asks the client for 100 titles at once and runs the main loop
// until all 100 are handled. Reports events per second and the main thread's wall time per event
// (the client only queues property changes, so the main thread is the bottleneck).
// RetitleCpu: the client retitles itself 100 times a second, one title every 10 ms by its own
// clock, while 10 or 50 windows of the client are open over 4 desktops; each iteration is one
// second of that, and cpu_percent is this process's CPU time over the wall time. This process
// only sleeps in its event loop meanwhile, so the figure is what observing the titles costs.

#include "core/Clock.h"
#include "core/QtMainExecutor.h"
#include "platform/x11/X11AccessibilityBackend.h"
#include "platform/x11/X11RunningApplicationService.h"
#include "platform/x11/X11Session.h"
#include "platform/x11/X11WindowObservation.h"
#include "windows/AccessibilityWindowNumberProvider.h"
#include "windows/ObservedWindowStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <xcb/xcb.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace pellix;

namespace {

constexpr int kEventsPerIteration = 100;
/// Asks the client for one second of titles, one every 10 ms.
constexpr int kPacedSecond = std::numeric_limits<int>::max();

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    const auto cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

/// The child: a managed window that renames itself whenever the parent asks for a burst of
/// titles on the pipe. Bursts keep the client from running ahead of the observer without bound
/// (the server drops a connection whose unread events pile up). A negative request -k makes the
/// client keep k further titled windows open, spread over 4 desktops.
[[noreturn]] void runRetitlingClient(int requests)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        _exit(1);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 50, 50, 300, 200, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const xcb_atom_t name = internAtom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = internAtom(connection, "UTF8_STRING");
    const xcb_atom_t pidAtom = internAtom(connection, "_NET_WM_PID");
    const uint32_t pid = uint32_t(getpid());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, pidAtom, XCB_ATOM_CARDINAL, 32, 1, &pid);
    const char wmClass[] = "retitler\0Retitler";
    xcb_change_property(
        connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof(wmClass), wmClass);
    xcb_map_window(connection, window);
    xcb_flush(connection);
    const xcb_atom_t desktopAtom = internAtom(connection, "_NET_WM_DESKTOP");
    std::vector<xcb_window_t> extra;
    quint64 n = 0;
    int burst = 0;
    while (read(requests, &burst, sizeof burst) == sizeof burst) {
        if (burst < 0) {
            const std::size_t wanted = std::size_t(-burst);
            while (extra.size() > wanted) {
                xcb_destroy_window(connection, extra.back());
                extra.pop_back();
            }
            while (extra.size() < wanted) {
                const xcb_window_t other = xcb_generate_id(connection);
                xcb_create_window(connection, XCB_COPY_FROM_PARENT, other, screen->root, 60, 60, 300, 200, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
                const std::string title = "other " + std::to_string(extra.size());
                xcb_change_property(
                    connection, XCB_PROP_MODE_REPLACE, other, name, utf8, 8, uint32_t(title.size()), title.data());
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, other, pidAtom, XCB_ATOM_CARDINAL, 32, 1, &pid);
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, other, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                    sizeof(wmClass), wmClass);
                const uint32_t desktop = uint32_t(extra.size() % 4);
                xcb_change_property(
                    connection, XCB_PROP_MODE_REPLACE, other, desktopAtom, XCB_ATOM_CARDINAL, 32, 1, &desktop);
                xcb_map_window(connection, other);
                extra.push_back(other);
            }
            xcb_flush(connection);
            continue;
        }
        if (burst == kPacedSecond) {
            timespec next {};
            clock_gettime(CLOCK_MONOTONIC, &next);
            for (int i = 0; i < 100; ++i, ++n) {
                const std::string title = "retitled " + std::to_string(n);
                xcb_change_property(
                    connection, XCB_PROP_MODE_REPLACE, window, name, utf8, 8, uint32_t(title.size()), title.data());
                xcb_flush(connection);
                next.tv_nsec += 10'000'000;
                if (next.tv_nsec >= 1'000'000'000) {
                    next.tv_nsec -= 1'000'000'000;
                    ++next.tv_sec;
                }
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            }
            continue;
        }
        for (int i = 0; i < burst; ++i, ++n) {
            const std::string title = "retitled " + std::to_string(n);
            xcb_change_property(
                connection, XCB_PROP_MODE_REPLACE, window, name, utf8, 8, uint32_t(title.size()), title.data());
        }
        xcb_flush(connection);
    }
    _exit(0);
}

X11WindowObservation *g_observation = nullptr;
ObservedWindowStore *g_store = nullptr;
qint32 g_client = 0;
int g_requests = -1;

void BM_RetitleEvents(benchmark::State &state)
{
    quint64 events = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const quint64 target = g_observation->handledEvents() + kEventsPerIteration;
        const int burst = kEventsPerIteration;
        if (write(g_requests, &burst, sizeof burst) != sizeof burst)
            state.SkipWithError("the retitling client is gone");
        while (g_observation->handledEvents() < target)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        events += kEventsPerIteration;
    }
    state.counters["events_per_second"] = benchmark::Counter(double(events) / seconds);
    state.counters["main_thread_us_per_event"] = benchmark::Counter(seconds * 1e6 / double(events));
    const auto records = g_store->observedWindows(g_client);
    if (records.isEmpty() || !records.first().title || !records.first().title->startsWith(u"retitled "_s))
        state.SkipWithError("the store did not follow the titles");
}

BENCHMARK(BM_RetitleEvents)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

double processCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void BM_RetitleCpu(benchmark::State &state)
{
    const int windows = int(state.range(0));
    const int keep = -(windows - 1);
    if (write(g_requests, &keep, sizeof keep) != sizeof keep) {
        state.SkipWithError("the retitling client is gone");
        return;
    }
    // Let the new windows be managed and observed before measuring.
    const QDeadlineTimer settled(1500);
    while (!settled.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    double cpu = 0;
    double wall = 0;
    quint64 handled = 0;
    for (auto _ : state) {
        const quint64 before = g_observation->handledEvents();
        const double cpuStart = processCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        if (write(g_requests, &kPacedSecond, sizeof kPacedSecond) != sizeof kPacedSecond) {
            state.SkipWithError("the retitling client is gone");
            return;
        }
        // An event loop that sleeps between events: processEvents with a time limit returns at
        // once when nothing is pending, so looping on it would measure its own spinning.
        QEventLoop second;
        QTimer::singleShot(1000, Qt::PreciseTimer, &second, &QEventLoop::quit);
        second.exec();
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += processCpuSeconds() - cpuStart;
        handled += g_observation->handledEvents() - before;
    }
    state.counters["cpu_percent"] = benchmark::Counter(100.0 * cpu / wall);
    state.counters["events_per_second"] = benchmark::Counter(double(handled) / wall);
    const int none = 0;
    if (write(g_requests, &none, sizeof none) != sizeof none)
        state.SkipWithError("the retitling client is gone");
}

BENCHMARK(BM_RetitleCpu)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(3);

bool waitFor(const std::function<bool()> &condition)
{
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (condition())
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "window_observation needs an X display (run it inside tests/x11/with-display)\n");
        return 1;
    }
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return 1;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[1]);
        runRetitlingClient(pipeEnds[0]);
    }
    close(pipeEnds[0]);
    g_requests = pipeEnds[1];
    g_client = qint32(child);

    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    auto session = X11Session::shared();
    auto applications = std::make_shared<X11RunningApplicationService>(session);
    auto observation = X11WindowObservation::create(session, applications, applications->ownProcessIdentifier());
    auto backend = std::make_shared<X11AccessibilityBackend>(session);
    ObservedWindowStore::Dependencies dependencies;
    dependencies.backend = backend;
    dependencies.observerFactory = observation;
    dependencies.workspace = observation;
    dependencies.windowNumberProvider = std::make_shared<AccessibilityWindowNumberProvider>(nullptr, backend);
    dependencies.runningApplications = applications;
    dependencies.mainExecutor = &QtMainExecutor::shared();
    dependencies.clock = &SteadyClock::shared();
    ObservedWindowStore store(std::move(dependencies));
    g_observation = observation.get();
    g_store = &store;

    int status = 0;
    if (!observation->isValid() || !backend->isProcessTrusted()) {
        std::fprintf(stderr, "window_observation: no observation connection or no XTEST on this display\n");
        status = 1;
    } else {
        store.start();
        if (!waitFor([] { return g_store->hasObserver(g_client) && !g_store->observedWindows(g_client).isEmpty(); })) {
            std::fprintf(stderr, "window_observation: the retitling client was never observed (no window manager?)\n");
            status = 1;
        } else {
            benchmark::RunSpecifiedBenchmarks();
        }
    }
    close(g_requests);
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    benchmark::Shutdown();
    return status;
}
