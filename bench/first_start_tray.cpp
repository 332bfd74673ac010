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

#include "display_bench.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;
using namespace pellix;

namespace {

constexpr int kRounds = 5;
constexpr int kTrayTimeoutMs = 60'000;

/// The display, asked about windows and their owners.
class Windows : public bench::XTestKeyboard
{
public:
    Windows()
        : m_root(isValid() ? root() : XCB_WINDOW_NONE)
    { }

    /// Whether a window of the process `pid` is mapped inside a window of the process `host`.
    bool hasMappedWindowInside(qint64 host, qint64 pid) { return find(m_root, host, pid, false); }

private:
    bool isViewable(xcb_window_t window)
    {
        auto *reply
            = xcb_get_window_attributes_reply(connection(), xcb_get_window_attributes(connection(), window), nullptr);
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }

    bool find(xcb_window_t under, qint64 host, qint64 pid, bool inside)
    {
        auto *tree = xcb_query_tree_reply(connection(), xcb_query_tree(connection(), under), nullptr);
        if (!tree)
            return false;
        std::vector<xcb_window_t> children(
            xcb_query_tree_children(tree), xcb_query_tree_children(tree) + xcb_query_tree_children_length(tree));
        std::free(tree);
        for (const xcb_window_t child : children) {
            const qint64 owner = windowPid(child);
            if (inside && owner == pid && isViewable(child))
                return true;
            if (find(child, host, pid, inside || owner == host))
                return true;
        }
        return false;
    }

    xcb_window_t m_root;
};

void stop(QProcess &process)
{
    bench::stopProcess(process, 5000);
}

/// Seconds from the start of pellix to its icon in the tray, or nothing when it did not come.
std::optional<double> startToTray(Windows &windows, qint64 tray, QProcess &process, const QString &binaryDirectory)
{
    process.setProgram(binaryDirectory + u"/bin/pellix"_s);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    const qint64 started = bench::monotonicNanoseconds();
    process.start();
    if (!process.waitForStarted(10'000))
        return std::nullopt;
    const qint64 pid = process.processId();
    const QDeadlineTimer deadline(kTrayTimeoutMs);
    while (!deadline.hasExpired()) {
        if (windows.hasMappedWindowInside(tray, pid))
            return double(bench::monotonicNanoseconds() - started) / 1e9;
        if (process.state() == QProcess::NotRunning)
            return std::nullopt;
        QThread::msleep(10);
    }
    return std::nullopt;
}

void BM_FirstStartToTray(benchmark::State &state, const std::vector<std::pair<std::string, QString>> &trees)
{
    Windows windows;
    if (!bench::hasDisplay(state, "first_start_tray", windows))
        return;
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

    std::vector<bench::FirstAndLater> figures(trees.size());
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            for (std::size_t t = 0; t < trees.size(); ++t) {
                QTemporaryDir home;
                QProcess process;
                process.setProcessEnvironment(bench::privateHomeEnvironment(home));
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
        figures[t].report(state, trees[t].first);
        state.counters[trees[t].first + "later_max_ms"]
            = *std::max_element(figures[t].later.begin(), figures[t].later.end()) * 1e3;
    }
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runOverComparedTrees(argc, argv, "BM_FirstStartToTray",
        qEnvironmentVariable("PELLIX_AFTER_BINARY_DIR", QStringLiteral(PELLIX_BINARY_DIR)), BM_FirstStartToTray);
}
