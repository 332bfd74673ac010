// From the start of pellix to its icon in the system tray: on a first start (a private HOME with no
// configuration, where pellix writes its examples after asking the desktop for its browser and
// file manager) and on a later start (the same HOME again). A tray host, trayer, runs on the display
// for the length of the benchmark; the icon counts as there once its window is mapped inside
// trayer's. Each round starts a fresh HOME.
// Needs a display and optimized trees:
//   tests/x11/with-display build-bench/bench/first_start_tray
// PELLIX_BEFORE_BINARY_DIR names another optimized tree (an earlier commit) whose pellix runs in
// turns with this tree's (or PELLIX_AFTER_BINARY_DIR's), so a change is compared with what it
// replaces in the same run. Counters: median and slowest of each start, in milliseconds.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kRounds = 5;
constexpr int kTrayTimeoutMs = 60'000;

qint64 monotonicNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

/// The display, asked about windows and their owners.
class Windows
{
public:
    Windows()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_pidAtom = atom("_NET_WM_PID");
    }
    ~Windows() { xcb_disconnect(m_connection); }

    bool isValid() const { return m_root != XCB_WINDOW_NONE; }

    /// Whether a window of the process `pid` is mapped inside a window of the process `host`.
    bool hasMappedWindowInside(qint64 host, qint64 pid) { return find(m_root, host, pid, false); }

private:
    xcb_atom_t atom(const char *name)
    {
        auto *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return found;
    }

    qint64 pidOf(xcb_window_t window)
    {
        auto *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        qint64 pid = -1;
        if (reply && xcb_get_property_value_length(reply) == 4)
            pid = *static_cast<const uint32_t *>(xcb_get_property_value(reply));
        std::free(reply);
        return pid;
    }

    bool isViewable(xcb_window_t window)
    {
        auto *reply = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }

    bool find(xcb_window_t under, qint64 host, qint64 pid, bool inside)
    {
        auto *tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, under), nullptr);
        if (!tree)
            return false;
        std::vector<xcb_window_t> children(
            xcb_query_tree_children(tree), xcb_query_tree_children(tree) + xcb_query_tree_children_length(tree));
        std::free(tree);
        for (const xcb_window_t child : children) {
            const qint64 owner = pidOf(child);
            if (inside && owner == pid && isViewable(child))
                return true;
            if (find(child, host, pid, inside || owner == host))
                return true;
        }
        return false;
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_atom_t m_pidAtom = XCB_NONE;
};

QProcessEnvironment privateHome(const QTemporaryDir &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, home.path());
    environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u".config"_s));
    environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u".local/share"_s));
    environment.insert(u"XDG_CACHE_HOME"_s, home.filePath(u".cache"_s));
    environment.insert(u"XDG_STATE_HOME"_s, home.filePath(u".local/state"_s));
    return environment;
}

void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

/// Seconds from the start of pellix to its icon in the tray, or nothing when it did not come.
std::optional<double> startToTray(Windows &windows, qint64 tray, QProcess &process, const QString &binaryDirectory)
{
    process.setProgram(binaryDirectory + u"/bin/pellix"_s);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    const qint64 started = monotonicNanoseconds();
    process.start();
    if (!process.waitForStarted(10'000))
        return std::nullopt;
    const qint64 pid = process.processId();
    const QDeadlineTimer deadline(kTrayTimeoutMs);
    while (!deadline.hasExpired()) {
        if (windows.hasMappedWindowInside(tray, pid))
            return double(monotonicNanoseconds() - started) / 1e9;
        if (process.state() == QProcess::NotRunning)
            return std::nullopt;
        QThread::msleep(10);
    }
    return std::nullopt;
}

struct Figures
{
    std::vector<double> first;
    std::vector<double> later;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_FirstStartToTray(benchmark::State &state, std::vector<std::pair<std::string, QString>> trees)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X display: tests/x11/with-display build-bench/bench/first_start_tray");
        return;
    }
    Windows windows;
    if (!windows.isValid()) {
        state.SkipWithError("no connection to the display");
        return;
    }
    QProcess trayer;
    trayer.setStandardOutputFile(QProcess::nullDevice());
    trayer.setStandardErrorFile(QProcess::nullDevice());
    trayer.start(u"trayer"_s,
        { u"--edge"_s, u"top"_s, u"--align"_s, u"right"_s, u"--widthtype"_s, u"request"_s, u"--height"_s, u"24"_s,
            u"--SetDockType"_s, u"true"_s, u"--transparent"_s, u"false"_s });
    if (!trayer.waitForStarted(5000)) {
        state.SkipWithError("trayer did not start");
        return;
    }
    const qint64 tray = trayer.processId();
    // The tray is there once trayer's panel shows.
    const auto panelShown = [] {
        QProcess search;
        search.start(u"xdotool"_s, { u"search"_s, u"--onlyvisible"_s, u"--class"_s, u"trayer"_s });
        search.waitForFinished(5000);
        return !search.readAllStandardOutput().trimmed().isEmpty();
    };
    const QDeadlineTimer trayerDeadline(10'000);
    while (!panelShown() && !trayerDeadline.hasExpired())
        QThread::msleep(50);

    std::vector<Figures> figures(trees.size());
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            for (std::size_t t = 0; t < trees.size(); ++t) {
                QTemporaryDir home;
                QProcess process;
                process.setProcessEnvironment(privateHome(home));
                const std::optional<double> first = startToTray(windows, tray, process, trees[t].second);
                // The next start is a later one once the first has written its configuration.
                const QString config = home.filePath(u".config/pellix/config.json"_s);
                const QDeadlineTimer written(kTrayTimeoutMs);
                while (!QFile::exists(config) && !written.hasExpired())
                    QThread::msleep(20);
                stop(process);
                const std::optional<double> later = startToTray(windows, tray, process, trees[t].second);
                stop(process);
                if (!first || !later) {
                    stop(trayer);
                    state.SkipWithError("the tray icon did not come within a minute");
                    return;
                }
                figures[t].first.push_back(*first);
                figures[t].later.push_back(*later);
            }
        }
    }
    stop(trayer);
    for (std::size_t t = 0; t < trees.size(); ++t) {
        const std::string &name = trees[t].first;
        state.counters[name + "first_median_ms"] = median(figures[t].first) * 1e3;
        state.counters[name + "first_max_ms"] = *std::max_element(figures[t].first.begin(), figures[t].first.end()) * 1e3;
        state.counters[name + "later_median_ms"] = median(figures[t].later) * 1e3;
        state.counters[name + "later_max_ms"] = *std::max_element(figures[t].later.begin(), figures[t].later.end()) * 1e3;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    std::vector<std::pair<std::string, QString>> trees {
        { "pellix_", qEnvironmentVariable("PELLIX_AFTER_BINARY_DIR", QStringLiteral(PELLIX_BINARY_DIR)) }
    };
    if (!qEnvironmentVariableIsEmpty("PELLIX_BEFORE_BINARY_DIR"))
        trees.insert(trees.begin(), { "pellix_before_", qEnvironmentVariable("PELLIX_BEFORE_BINARY_DIR") });
    benchmark::RegisterBenchmark("BM_FirstStartToTray",
        [trees](benchmark::State &state) { BM_FirstStartToTray(state, trees); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
