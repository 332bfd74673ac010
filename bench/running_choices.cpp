// Choosing a window among running applications, on the shipped pellix at a real display with 10
// and 50 client windows over 4 desktops (one process each, one window class, one desktop entry, as
// terminals run), keys injected with XTest as a user types them:
// - choices_visible: from the press of the switch's trigger (ctrl+J) until the overlay shows the
//   choices: its window is shown at the size it settles at and the bottom of its panel is painted
//   as it stays;
// - label_to_active: from the press of a window's label (two letters) until the window manager
//   names that window active (_NET_ACTIVE_WINDOW), alternating between windows on two desktops, so
//   each choice switches the desktop. It includes the designed 0.1 s that the chosen row is shown
//   pressed before the activation starts;
// - window_manager: the same activations asked of the window manager directly, as a pager asks:
//   the desktop switch and the activation request with the server's time, until the window is
//   active. The floor for label_to_active.
// - label_cpu: the CPU time of all of pellix's threads from a typed label until pellix is idle
//   again after the window became active (the label's repaint, the pressed row, the activation
//   and what the window manager's changes make pellix read); the keyboard grabber is not counted.
// BM_FirstChoicesAfterLaunch: choices_visible for the first listing after 40 new clients started
// (10 ran already), a fresh pellix each round.
// Needs a display (Xvfb + openbox) and an optimized tree:
//   tests/x11/with-display build-bench/bench/running_choices
// With PELLIX_BEFORE_BINARY_DIR naming another optimized tree (an earlier commit), its pellix runs
// in turns with this tree's, so a change is compared with what it replaces in the same run.
// Counters: medians and the slowest in milliseconds; failures counts choices that did not show or
// activate within 5 s.

#include "bench_clients.h"
#include "core/KeyTrace.h"
#include "display_bench.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSize>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;
using namespace pellix;

namespace {

using bench::ClientProcesses;
using bench::kControlL;
using bench::kEscape;
using bench::kJ;
using bench::monotonicNanoseconds;

constexpr int kRounds = 4;
constexpr int kOpeningsPerRound = 6;
constexpr int kLaunchRounds = 6;
// The overlay is taken as settled once its size and panel stayed the same this long.
constexpr qint64 kSettledNanoseconds = 400'000'000;
// A user looks at the chosen window before the next trigger; by then pellix has finished the
// activation, whose end holds keys typed meanwhile, so that end is not counted as the listing's.
constexpr unsigned long kLookingMs = 250;

/// The trees whose pellix runs, each with the prefix of its counters.
using Trees = std::vector<std::pair<std::string, QString>>;

/// The running-applications switch on ctrl+J: a one-chord trigger lists the choices at once (a
/// step of a longer sequence would show its row pressed for the designed 0.1 s first).
QList<ConfigItem> switchItems()
{
    ConfigItem item;
    item.id = QUuid::createUuid();
    item.name = u"Switch"_s;
    item.keys = { u"ctrl+j"_s };
    item.action = ConfigAction { u"core.running-apps"_s, u"switch"_s, {} };
    return { item };
}

/// A pellix of a tree with the switch, and the clients' desktop entry in its private HOME, so the
/// clients are one application whose windows are offered by title.
class Pellix : public bench::PellixProcess
{
public:
    explicit Pellix(const QString &binaryDirectory)
        : PellixProcess(binaryDirectory, switchItems())
    {
        const QString folder = homePath(u".local/share/applications"_s);
        QDir().mkpath(folder);
        QFile entry(folder + u"/benchterm.desktop"_s);
        entry.open(QIODevice::WriteOnly);
        entry.write(
            QByteArray("[Desktop Entry]\nType=Application\nName=Bench Terminal\nStartupWMClass=BenchTerm\nExec=")
            + ClientProcesses::program() + " --bench-client 0\n");
    }
};

/// Keys, the overlay's picture and the active window, watched on a connection of our own.
class Display : public bench::Display
{
public:
    Display()
    {
        if (isValid())
            m_activeAtom = atom("_NET_ACTIVE_WINDOW");
    }

    void tap(xcb_keycode_t key)
    {
        press(key);
        release(key);
    }

    /// Types ctrl+J and answers pellix's overlay window once it is shown, or XCB_NONE after 5 s.
    /// The window of a pellix not seen before is the first one it maps.
    xcb_window_t trigger(qint64 pid)
    {
        const bool known = m_overlay != XCB_NONE && m_overlayOf == pid;
        if (!known)
            dropEvents();
        press(kControlL);
        tap(kJ);
        release(kControlL);
        if (!known) {
            m_overlay = waitForMappedWindow(pid, 5000);
            m_overlayOf = pid;
        }
        const QDeadlineTimer deadline(5000);
        while (m_overlay != XCB_NONE && !deadline.hasExpired()) {
            if (isViewable(m_overlay))
                return m_overlay;
            QThread::usleep(500);
        }
        return XCB_NONE;
    }

    /// Nanoseconds from `since` until the overlay shows the picture it settles at, or nothing when
    /// it did not settle within 5 s.
    std::optional<qint64> waitUntilSettled(xcb_window_t overlay, qint64 since)
    {
        struct Sample
        {
            qint64 time;
            QSize size;
            QByteArray bottom;
        };
        std::vector<Sample> samples;
        const QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            const QSize size = windowSize(overlay);
            Sample sample { monotonicNanoseconds(), size, panelBottom(overlay, size) };
            if (samples.empty() || samples.back().size != sample.size || samples.back().bottom != sample.bottom)
                samples.push_back(std::move(sample));
            else if (sample.time - samples.back().time >= kSettledNanoseconds)
                return samples.back().time - since;
            QThread::usleep(1000);
        }
        return std::nullopt;
    }

    std::optional<xcb_window_t> activeWindow()
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            connection(), xcb_get_property(connection(), 0, root(), m_activeAtom, XCB_ATOM_WINDOW, 0, 1), nullptr);
        std::optional<xcb_window_t> active;
        if (reply && xcb_get_property_value_length(reply) == 4)
            active = *static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
        std::free(reply);
        return active;
    }

    /// Nanoseconds from `since` until the window is active, or nothing within 5 s.
    std::optional<qint64> waitUntilActive(xcb_window_t window, qint64 since)
    {
        const QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            if (activeWindow() == window)
                return monotonicNanoseconds() - since;
            QThread::usleep(500);
        }
        return std::nullopt;
    }

    bool waitUntilHidden(xcb_window_t overlay)
    {
        const QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            if (!isViewable(overlay))
                return true;
            QThread::usleep(500);
        }
        return false;
    }

private:
    bool isViewable(xcb_window_t window)
    {
        xcb_get_window_attributes_reply_t *attributes
            = xcb_get_window_attributes_reply(connection(), xcb_get_window_attributes(connection(), window), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        return viewable;
    }

    QSize windowSize(xcb_window_t window)
    {
        xcb_get_geometry_reply_t *geometry
            = xcb_get_geometry_reply(connection(), xcb_get_geometry(connection(), window), nullptr);
        const QSize size = geometry ? QSize(geometry->width, geometry->height) : QSize();
        std::free(geometry);
        return size;
    }

    /// The pixels of the panel's bottom rows, across its middle half: what a window of a new
    /// size shows there before it is painted differs from what it shows once it is.
    QByteArray panelBottom(xcb_window_t window, QSize size)
    {
        if (size.width() < 8 || size.height() < 8)
            return {};
        xcb_get_image_reply_t *image = xcb_get_image_reply(connection(),
            xcb_get_image(connection(), XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(size.width() / 4),
                int16_t(size.height() - 6), uint16_t(size.width() / 2), 4, ~0u),
            nullptr);
        if (!image)
            return {};
        QByteArray pixels(reinterpret_cast<const char *>(xcb_get_image_data(image)), xcb_get_image_data_length(image));
        std::free(image);
        return pixels;
    }

    xcb_atom_t m_activeAtom = XCB_NONE;
    xcb_window_t m_overlay = XCB_NONE;
    qint64 m_overlayOf = -1;
};

/// CPU time of all the process's threads so far, in nanoseconds (their scheduler statistics).
qint64 cpuNanoseconds(qint64 pid)
{
    qint64 total = 0;
    const QDir tasks(u"/proc/%1/task"_s.arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(task + u"/schedstat"_s));
        if (stat.open(QIODevice::ReadOnly))
            total += stat.readAll().split(' ').value(0).toLongLong();
    }
    return total;
}

/// CPU nanoseconds the process used since `since`, once it used none for 20 ms in a row.
qint64 cpuUntilIdle(qint64 pid, qint64 since)
{
    qint64 last = cpuNanoseconds(pid);
    const QDeadlineTimer deadline(3000);
    while (!deadline.hasExpired()) {
        QThread::msleep(20);
        const qint64 now = cpuNanoseconds(pid);
        if (now == last)
            break;
        last = now;
    }
    return last - since;
}

struct Figures
{
    std::vector<double> visible;
    std::vector<double> active;
    std::vector<double> cpu;
    int failures = 0;
};

void report(benchmark::State &state, const std::string &name, const std::vector<double> &milliseconds)
{
    if (milliseconds.empty())
        return;
    std::vector<double> sorted = milliseconds;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    state.counters[name + "_median_ms"] = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    state.counters[name + "_max_ms"] = sorted.back();
}

/// Opens the switch's choices; answers the overlay window, or XCB_NONE when they did not show.
xcb_window_t openChoices(Display &display, qint64 pid, Figures &figures)
{
    const qint64 pressed = monotonicNanoseconds();
    keytrace::mark("bench.trigger");
    const xcb_window_t overlay = display.trigger(pid);
    const std::optional<qint64> visible
        = overlay == XCB_NONE ? std::nullopt : display.waitUntilSettled(overlay, pressed);

    if (!visible) {
        ++figures.failures;
        return XCB_NONE;
    }
    figures.visible.push_back(double(*visible) / 1e6);
    return overlay;
}

/// Two clients on two desktops other than the first, with the labels their titles give.
std::vector<std::pair<int, xcb_window_t>> targetsOf(const std::map<qint32, xcb_window_t> &windows, X11Session &session)
{
    std::vector<std::pair<int, xcb_window_t>> targets;
    for (const int index : { 1, 2 }) {
        for (const auto &[pid, window] : windows) {
            if (session.windowTitle(window) == QString::fromStdString(ClientProcesses::clientTitle(index)))
                targets.push_back({ index, window });
        }
    }
    return targets;
}

void BM_ChooseWindow(benchmark::State &state, const Trees &trees)
{
    const int count = int(state.range(0));
    const auto session = X11Session::shared();
    Display display;
    if (!session->isValid() || !display.isValid()) {
        state.SkipWithError("needs an X display: tests/x11/with-display build-bench/bench/running_choices");
        return;
    }
    ClientProcesses clients(count);
    const auto targets = targetsOf(clients.placedWindows(*session), *session);
    if (targets.size() != 2) {
        state.SkipWithError("the window manager did not place the clients");
        return;
    }
    std::vector<Figures> figures(trees.size());
    std::vector<double> windowManager;
    int windowManagerFailures = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            for (std::size_t t = 0; t < trees.size(); ++t) {
                Pellix pellix(trees[t].second);
                if (!pellix.start()) {
                    state.SkipWithError("pellix did not start");
                    return;
                }
                for (int opening = 0; opening < kOpeningsPerRound; ++opening) {
                    const xcb_window_t overlay = openChoices(display, pellix.pid(), figures[t]);
                    if (overlay == XCB_NONE) {
                        display.tap(kEscape);
                        continue;
                    }
                    const auto &[index, window] = targets[next];
                    next = 1 - next;
                    const std::string label = ClientProcesses::clientTitle(index).substr(0, 2);
                    const qint64 cpuBefore = cpuNanoseconds(pellix.pid());
                    const qint64 typed = monotonicNanoseconds();
                    keytrace::mark("bench.label");
                    for (const char letter : label)
                        display.tap(bench::letterKeycode(letter));
                    const std::optional<qint64> active = display.waitUntilActive(window, typed);
                    keytrace::mark("bench.active");
                    if (active)
                        figures[t].active.push_back(double(*active) / 1e6);
                    else
                        ++figures[t].failures;
                    if (!display.waitUntilHidden(overlay))
                        display.tap(kEscape);
                    if (active)
                        figures[t].cpu.push_back(double(cpuUntilIdle(pellix.pid(), cpuBefore)) / 1e6);
                    QThread::msleep(kLookingMs);
                }
            }
            for (int activation = 0; activation < kOpeningsPerRound; ++activation) {
                const xcb_window_t window = targets[next].second;
                next = 1 - next;
                const qint64 asked = monotonicNanoseconds();
                const xcb_timestamp_t time = session->serverTime();
                xcb_ewmh_request_change_current_desktop(
                    session->ewmh(), session->screenNumber(), session->windowDesktop(window).value_or(0), time);
                xcb_ewmh_request_change_active_window(session->ewmh(), session->screenNumber(), window,
                    XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, time, session->activeWindow().value_or(XCB_NONE));
                xcb_flush(session->connection());
                if (const std::optional<qint64> active = display.waitUntilActive(window, asked))
                    windowManager.push_back(double(*active) / 1e6);
                else
                    ++windowManagerFailures;
            }
        }
    }
    for (std::size_t t = 0; t < trees.size(); ++t) {
        report(state, trees[t].first + "choices_visible", figures[t].visible);
        report(state, trees[t].first + "label_to_active", figures[t].active);
        report(state, trees[t].first + "label_cpu", figures[t].cpu);
        state.counters[trees[t].first + "failures"] = figures[t].failures;
    }
    report(state, "window_manager", windowManager);
    state.counters["window_manager_failures"] = windowManagerFailures;
}

void BM_FirstChoicesAfterLaunch(benchmark::State &state, const Trees &trees)
{
    const auto session = X11Session::shared();
    Display display;
    if (!session->isValid() || !display.isValid()) {
        state.SkipWithError("needs an X display: tests/x11/with-display build-bench/bench/running_choices");
        return;
    }
    ClientProcesses running(10);
    if (running.placedWindows(*session).size() != 10) {
        state.SkipWithError("the window manager did not place the clients");
        return;
    }
    std::vector<Figures> figures(trees.size());
    for (auto _ : state) {
        for (int round = 0; round < kLaunchRounds; ++round) {
            for (std::size_t t = 0; t < trees.size(); ++t) {
                Pellix pellix(trees[t].second);
                if (!pellix.start()) {
                    state.SkipWithError("pellix did not start");
                    return;
                }
                // A user's trigger comes a while after the start, and the launches a second before it.
                QThread::msleep(1000);
                ClientProcesses launched(40, 10);
                if (launched.placedWindows(*session).size() != 40) {
                    state.SkipWithError("the window manager did not place the new clients");
                    return;
                }
                QThread::msleep(1000);
                const xcb_window_t overlay = openChoices(display, pellix.pid(), figures[t]);
                display.tap(kEscape);
                if (overlay != XCB_NONE)
                    display.waitUntilHidden(overlay);
            }
        }
    }
    for (std::size_t t = 0; t < trees.size(); ++t) {
        report(state, trees[t].first + "choices_visible", figures[t].visible);
        state.counters[trees[t].first + "failures"] = figures[t].failures;
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--bench-client") == 0)
        ClientProcesses::runClient(std::atoi(argv[2]));
    ClientProcesses::program() = argv[0];
    QCoreApplication application(argc, argv);
    // The clients' desktops, as the window manager may start with fewer.
    if (const auto session = X11Session::shared(); session->isValid()) {
        xcb_ewmh_request_change_number_of_desktops(session->ewmh(), session->screenNumber(), bench::kClientDesktops);
        xcb_flush(session->connection());
        const QDeadlineTimer deadline(5000);
        while (session->numberOfDesktops() != bench::kClientDesktops && !deadline.hasExpired())
            QThread::msleep(20);
    }
    const Trees trees = bench::comparedTrees(QStringLiteral(PELLIX_BINARY_DIR));
    for (const int count : { 10, 50 })
        bench::registerOverTrees("BM_ChooseWindow", BM_ChooseWindow, trees)->Arg(count);
    bench::registerOverTrees("BM_FirstChoicesAfterLaunch", BM_FirstChoicesAfterLaunch, trees);
    return bench::runRegisteredBenchmarks(argc, argv);
}
