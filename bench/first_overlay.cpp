// From the first step of a sequence (ctrl+J), injected with XTest, to the suggestion overlay's window
// being mapped: the first time after pellix has settled in the tray (the first overlay pays for
// everything pellix leaves unloaded while it waits, fonts included), and a later time in the same
// process for comparison. Each run starts a fresh pellix in a private HOME, on a later start (the
// first start, which shows the main window, is made and quit before).
// Needs a display and optimized trees:
//   tests/x11/with-display build-bench/bench/first_overlay
// With PELLIX_BEFORE_BINARY_DIR naming another optimized tree (an earlier commit), its pellix runs
// in turns with this tree's, so a change is compared with what it replaces in the same run.
// Counters: the medians and the slowest of the first and the later overlay, in milliseconds.

#include "config/ConfigFileDocument.h"
#include "config/ConfigItem.h"
#include "display_bench.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <poll.h>

using namespace Qt::StringLiterals;
using namespace pellix;

namespace {

using bench::Display;
using bench::kControlL;
using bench::kEscape;
using bench::kJ;
using bench::monotonicNanoseconds;

constexpr int kRounds = 7;
// pellix gives its start code back after half a second of quiet; the first trigger comes later, as
// a user's does.
constexpr unsigned long kSettleMs = 2000;

/// A one-group configuration: ctrl+J opens a group with one action.
QList<ConfigItem> oneGroup()
{
    ConfigItem root;
    root.id = QUuid::createUuid();
    root.name = u"Root"_s;
    root.keys = { u"ctrl+j"_s };
    root.type = ItemType::Group;
    ConfigItem leaf;
    leaf.id = QUuid::createUuid();
    leaf.name = u"Leaf"_s;
    leaf.keys = { u"ctrl+j"_s, u"x"_s };
    leaf.type = ItemType::Action;
    leaf.action = ConfigAction { u"core.shell"_s, u"run"_s, JSONObject { { u"command"_s, JSONValue(u"true"_s) } } };
    return { root, leaf };
}

/// Seconds from the press of J (ctrl held) to the overlay's map, or nothing when it did not show
/// within 5 s. The sequence is closed with Escape afterwards.
std::optional<double> openOverlay(Display &display, qint64 pid)
{
    display.press(kControlL);
    display.sync();
    display.dropEvents();
    const qint64 pressed = monotonicNanoseconds();
    display.press(kJ);
    const std::optional<qint64> mapped = display.waitForWindow(pid, true, 5000);
    display.release(kJ);
    display.release(kControlL);
    display.press(kEscape);
    display.release(kEscape);
    display.sync();
    if (mapped)
        display.waitForWindow(pid, false, 3000);
    if (!mapped)
        return std::nullopt;
    return double(*mapped - pressed) / 1e9;
}

// The trees in turns, one fresh process each per round, so a load that comes and goes falls on all
// of them alike (they cannot run at once: they grab the same chord).
void BM_FirstOverlay(benchmark::State &state, const std::vector<std::pair<std::string, QString>> &trees)
{
    Display display;
    if (!bench::hasDisplay(state, "first_overlay", display))
        return;
    std::vector<bench::FirstAndLater> figures(trees.size());
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            for (std::size_t t = 0; t < trees.size(); ++t) {
                bench::PellixProcess setup(trees[t].second, oneGroup());
                if (!setup.start()) {
                    state.SkipWithError("pellix did not start");
                    return;
                }
                QThread::msleep(kSettleMs);
                const std::optional<double> first = openOverlay(display, setup.pid());
                const std::optional<double> later = openOverlay(display, setup.pid());
                if (!first || !later) {
                    state.SkipWithError("the overlay did not show within 5 s");
                    return;
                }
                figures[t].first.push_back(*first);
                figures[t].later.push_back(*later);
            }
        }
    }
    for (std::size_t t = 0; t < trees.size(); ++t)
        figures[t].report(state, trees[t].first);
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runOverComparedTrees(
        argc, argv, "BM_FirstOverlay", QStringLiteral(PELLIX_BINARY_DIR), BM_FirstOverlay);
}
