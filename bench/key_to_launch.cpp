// From the last key of a sequence, injected with XTest, to the first instruction of the program the
// action starts, for
// - a one-chord desktop-entry launch (ctrl+F9, core.application "open"), and
// - a two-step shell action (ctrl+J, then X; core.shell "run"), reported net of the designed 0.1 s
//   pressed-row pause before a last step's action runs;
// each for the pellix executable of this tree and for a minimal one-process chain daemon
// (key_to_launch/ChainDaemon.cpp) that forks on the key event. The launched program is
// key_to_launch/LaunchProbe.cpp, which records the monotonic clock first thing.
// Needs a display, and an optimized tree for figures that mean anything:
//   tests/x11/with-display build-bench/bench/key_to_launch
// With PELLIX_BEFORE_BINARY_DIR naming another optimized tree (an earlier commit), its pellix runs
// too, so a change is compared with what it replaces and with the chain daemon in the same run.
// The time of each iteration is the latency; counters give the median and the slowest.
// With PELLIX_BENCH_TRACE set, BM_KeyTrace runs each pellix with PELLIX_KEY_TRACE and prints, per
// hop of the key path, the median time from the key press to it and from the hop before it.

#include "config/ConfigFileDocument.h"
#include "config/ConfigItem.h"
#include "display_bench.h"

#include <QCoreApplication>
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
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace pellix;

namespace {

// Keycodes of the evdev keymap Xvfb starts with, besides the shared ones.
constexpr xcb_keycode_t kF9 = 75;
constexpr xcb_keycode_t kX = 53;

constexpr double kPressedRowPause = 0.1;
constexpr int kIterations = 25;
constexpr int kWarmUpRuns = 3;

using Keyboard = bench::XTestKeyboard;
using bench::kControlL;
using bench::kJ;
using bench::monotonicNanoseconds;

enum class Target { Pellix, PellixBefore, ChainDaemon };
enum class Path { DesktopEntry, ShellTwoSteps };

/// A private HOME with the probe's desktop entry and a pellix configuration, and the program
/// under test started in it.
class Setup
{
public:
    explicit Setup(Target target)
    {
        m_output = m_home.filePath(u"probe.out"_s);
        const QString probe = QStringLiteral(PELLIX_BENCH_HELPERS_DIR "/launch-probe");
        const QString applications = m_home.filePath(u".local/share/applications"_s);
        QDir().mkpath(applications);
        m_entry = applications + u"/pellix-launch-probe.desktop"_s;
        QFile entry(m_entry);
        entry.open(QIODevice::WriteOnly);
        entry.write("[Desktop Entry]\nType=Application\nName=Launch Probe\nExec=" + probe.toUtf8() + ' '
            + m_output.toUtf8() + '\n');
        entry.close();
        writeConfiguration(probe);

        QProcessEnvironment environment = bench::privateHomeEnvironment(m_home);
        m_trace = m_home.filePath(u"key.trace"_s);
        if (target != Target::ChainDaemon && !qEnvironmentVariableIsEmpty("PELLIX_BENCH_TRACE"))
            environment.insert(u"PELLIX_KEY_TRACE"_s, m_trace);
        m_process.setProcessEnvironment(environment);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        if (target != Target::ChainDaemon) {
            const QString binaryDirectory = target == Target::Pellix ? QStringLiteral(PELLIX_BINARY_DIR)
                                                                     : qEnvironmentVariable("PELLIX_BEFORE_BINARY_DIR");
            m_process.setProgram(binaryDirectory + u"/bin/pellix"_s);
            m_readyLine = "HotkeyManager: Global monitoring started: true, AX: true";
        } else {
            m_process.setProgram(QStringLiteral(PELLIX_BENCH_HELPERS_DIR "/chain-daemon"));
            m_process.setArguments({ probe, m_output });
            m_readyLine = "ready";
        }
    }

    ~Setup()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    bool start()
    {
        m_process.start();
        QByteArray seen;
        const QDeadlineTimer deadline(15'000);
        while (!seen.contains(m_readyLine)) {
            if (deadline.hasExpired())
                return false;
            if (!m_process.waitForReadyRead(100) && m_process.state() == QProcess::NotRunning)
                return false;
            seen += m_process.readAllStandardOutput();
        }
        m_watch = inotify_init1(IN_CLOEXEC);
        inotify_add_watch(m_watch, QFile::encodeName(m_home.path()).constData(), IN_MOVED_TO);
        return true;
    }

    /// Types the path's keys; answers the latency in seconds from the last key to the probe's first
    /// instruction, or a negative value when the probe did not run within 5 s.
    double run(Keyboard &keyboard, Path path)
    {
        QFile::remove(m_output);
        const xcb_keycode_t last = path == Path::DesktopEntry ? kF9 : kX;
        if (path == Path::ShellTwoSteps) {
            keyboard.press(kControlL);
            keyboard.press(kJ);
            keyboard.release(kJ);
            keyboard.release(kControlL);
            keyboard.sync();
            // A second step typed a moment later, as a user does once the first one is down.
            QThread::msleep(150);
        } else {
            keyboard.press(kControlL);
            keyboard.sync();
        }
        QFile(m_trace).resize(0);
        const qint64 pressed = monotonicNanoseconds();
        keyboard.press(last);
        const qint64 started = waitForProbe();
        m_hops.clear();
        if (started >= 0) {
            // Each hop's first time stamp after the key, in milliseconds from it; the probe's last.
            QFile trace(m_trace);
            if (trace.open(QIODevice::ReadOnly)) {
                for (const QByteArray &line : trace.readAll().split('\n')) {
                    const QList<QByteArray> fields = line.split(' ');
                    if (fields.size() != 2 || fields[1].toLongLong() < pressed)
                        continue;
                    const std::string hop = fields[0].toStdString();
                    if (std::none_of(m_hops.begin(), m_hops.end(), [&](const auto &h) { return h.first == hop; }))
                        m_hops.emplace_back(hop, double(fields[1].toLongLong() - pressed) / 1e6);
                }
            }
            std::stable_sort(m_hops.begin(), m_hops.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
            m_hops.emplace_back("probe", double(started - pressed) / 1e6);
        }
        keyboard.release(last);
        if (path == Path::DesktopEntry)
            keyboard.release(kControlL);
        keyboard.sync();
        // Let the action finish before the next one.
        QThread::msleep(300);
        return started < 0 ? -1.0 : double(started - pressed) / 1e9;
    }

    /// The hops of the last run with tracing, in order, in milliseconds from the key.
    const std::vector<std::pair<std::string, double>> &hops() const { return m_hops; }

    Setup(const Setup &) = delete;
    Setup &operator=(const Setup &) = delete;

private:
    void writeConfiguration(const QString &probe)
    {
        const auto item = [](const QString &name, const QStringList &keys, std::optional<ConfigAction> action) {
            ConfigItem result;
            result.id = QUuid::createUuid();
            result.name = name;
            result.keys = keys;
            result.type = action ? ItemType::Action : ItemType::Group;
            result.action = std::move(action);
            return result;
        };
        ConfigFileDocument document;
        document.items = {
            item(u"Probe entry"_s, { u"ctrl+f9"_s },
                ConfigAction { u"core.application"_s, u"open"_s, JSONObject { { u"path"_s, JSONValue(m_entry) } } }),
            item(u"Root"_s, { u"ctrl+j"_s }, std::nullopt),
            item(u"Probe shell"_s, { u"ctrl+j"_s, u"x"_s },
                ConfigAction { u"core.shell"_s, u"run"_s,
                    JSONObject { { u"command"_s, JSONValue(u"'"_s + probe + u"' '"_s + m_output + u"'"_s) } } }),
        };
        const QString folder = m_home.filePath(u".config/pellix"_s);
        QDir().mkpath(folder);
        QFile file(folder + u"/config.json"_s);
        file.open(QIODevice::WriteOnly);
        file.write(document.encode().value());
    }

    // The probe's clock reading once its output has been renamed into place.
    qint64 waitForProbe()
    {
        const QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            QFile file(m_output);
            if (file.open(QIODevice::ReadOnly))
                return file.readAll().trimmed().toLongLong();
            pollfd watched { m_watch, POLLIN, 0 };
            if (poll(&watched, 1, int(std::max<qint64>(1, deadline.remainingTime()))) > 0) {
                char events[4096];
                [[maybe_unused]] const ssize_t ignored = ::read(m_watch, events, sizeof events);
            }
        }
        return -1;
    }

    QTemporaryDir m_home;
    QString m_trace;
    std::vector<std::pair<std::string, double>> m_hops;
    QString m_output;
    QString m_entry;
    QProcess m_process;
    QByteArray m_readyLine;
    int m_watch = -1;
};

void BM_KeyToLaunch(benchmark::State &state, Target target, Path path)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X display: tests/x11/with-display build-bench/bench/key_to_launch");
        return;
    }
    Keyboard keyboard;
    Setup setup(target);
    if (!keyboard.isValid() || !setup.start()) {
        state.SkipWithError("the program under test did not start");
        return;
    }
    // The pressed-row pause is part of the design, not of the path.
    const double designedPause = target != Target::ChainDaemon && path == Path::ShellTwoSteps ? kPressedRowPause : 0.0;
    for (int i = 0; i < kWarmUpRuns; ++i)
        setup.run(keyboard, path);

    std::vector<double> latencies;
    for (auto _ : state) {
        const double latency = setup.run(keyboard, path);
        if (latency < 0) {
            state.SkipWithError("the probe did not run");
            return;
        }
        latencies.push_back(latency - designedPause);
        state.SetIterationTime(latency - designedPause);
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["median_ms"] = latencies[latencies.size() / 2] * 1e3;
    state.counters["max_ms"] = latencies.back() * 1e3;
}

// The programs in turns, a few runs each per round, so a load that comes and goes falls on all of
// them alike (they cannot run at once: they grab the same chords). Counters: each one's median and
// pellix's medians over the chain daemon's.
void BM_KeyToLaunchInTurns(benchmark::State &state, Path path, std::vector<std::pair<Target, std::string>> targets)
{
    constexpr int kRounds = 5;
    constexpr int kRunsPerRound = 5;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X display: tests/x11/with-display build-bench/bench/key_to_launch");
        return;
    }
    Keyboard keyboard;
    std::vector<std::vector<double>> latencies(targets.size());
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            for (std::size_t t = 0; t < targets.size(); ++t) {
                const Target target = targets[t].first;
                Setup setup(target);
                if (!keyboard.isValid() || !setup.start()) {
                    state.SkipWithError("the program under test did not start");
                    return;
                }
                const double designedPause
                    = target != Target::ChainDaemon && path == Path::ShellTwoSteps ? kPressedRowPause : 0.0;
                setup.run(keyboard, path);
                for (int run = 0; run < kRunsPerRound; ++run) {
                    const double latency = setup.run(keyboard, path);
                    if (latency < 0) {
                        state.SkipWithError("the probe did not run");
                        return;
                    }
                    latencies[t].push_back(latency - designedPause);
                }
            }
        }
    }
    double daemonMedian = 0;
    for (std::size_t t = 0; t < targets.size(); ++t) {
        std::sort(latencies[t].begin(), latencies[t].end());
        const double median = latencies[t][latencies[t].size() / 2] * 1e3;
        state.counters[targets[t].second + "median_ms"] = median;
        if (targets[t].first == Target::ChainDaemon)
            daemonMedian = median;
        else if (daemonMedian > 0)
            state.counters[targets[t].second + "vs_daemon"] = median / daemonMedian;
    }
}

// Where the milliseconds go: each traced pellix in turns, every hop's median time from the key and
// the median of its step from the hop before it (per run, so the steps are of the same runs).
void BM_KeyTrace(benchmark::State &state, Path path, std::vector<std::pair<Target, std::string>> targets)
{
    constexpr int kRounds = 5;
    constexpr int kRunsPerRound = 6;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X display: tests/x11/with-display build-bench/bench/key_to_launch");
        return;
    }
    Keyboard keyboard;
    struct Hop
    {
        std::vector<double> at;
        std::vector<double> step;
        double order = 0;
    };
    std::vector<std::map<std::string, Hop>> hops(targets.size());
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            for (std::size_t t = 0; t < targets.size(); ++t) {
                Setup setup(targets[t].first);
                if (!keyboard.isValid() || !setup.start()) {
                    state.SkipWithError("the program under test did not start");
                    return;
                }
                setup.run(keyboard, path);
                for (int run = 0; run < kRunsPerRound; ++run) {
                    if (setup.run(keyboard, path) < 0) {
                        state.SkipWithError("the probe did not run");
                        return;
                    }
                    double previous = 0;
                    for (std::size_t i = 0; i < setup.hops().size(); ++i) {
                        const auto &[name, at] = setup.hops()[i];
                        Hop &hop = hops[t][name];
                        hop.at.push_back(at);
                        hop.step.push_back(at - previous);
                        hop.order += double(i);
                        previous = at;
                    }
                }
            }
        }
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    for (std::size_t t = 0; t < targets.size(); ++t) {
        std::vector<std::pair<double, std::string>> order;
        for (const auto &[name, hop] : hops[t])
            order.emplace_back(hop.order / double(hop.at.size()), name);
        std::sort(order.begin(), order.end());
        std::printf("\n%s%s: hop, runs, median ms from the key, median ms from the hop before\n",
            targets[t].second.c_str(), path == Path::ShellTwoSteps ? "shell_two_steps" : "desktop_entry");
        for (const auto &[rank, name] : order) {
            const Hop &hop = hops[t][name];
            std::printf("  %-24s %3zu %9.3f %9.3f\n", name.c_str(), hop.at.size(), median(hop.at), median(hop.step));
        }
    }
    std::fflush(stdout);
}

void registerBenchmarks()
{
    const bool withBefore = !qEnvironmentVariableIsEmpty("PELLIX_BEFORE_BINARY_DIR");
    for (const auto &[path, pathName] : { std::pair { Path::DesktopEntry, "desktop_entry" },
             std::pair { Path::ShellTwoSteps, "shell_two_steps" } }) {
        const std::string suffix = path == Path::ShellTwoSteps ? "_net" : "";
        std::vector<std::pair<Target, std::string>> targets { { Target::ChainDaemon, "chain_daemon_" },
            { Target::Pellix, "pellix_" } };
        if (withBefore)
            targets.insert(targets.begin() + 1, { Target::PellixBefore, "pellix_before_" });
        for (const auto &entry : targets) {
            const Target target = entry.first;
            const Path measured = path;
            const std::string name = "BM_KeyToLaunch/" + entry.second + pathName
                + (target == Target::ChainDaemon ? std::string() : suffix);
            benchmark::RegisterBenchmark(name.c_str(), [target, measured](benchmark::State &state) {
                BM_KeyToLaunch(state, target, measured);
            })
                ->Iterations(kIterations)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
        if (!qEnvironmentVariableIsEmpty("PELLIX_BENCH_TRACE")) {
            std::vector<std::pair<Target, std::string>> traced;
            for (const auto &entry : targets)
                if (entry.first != Target::ChainDaemon)
                    traced.push_back(entry);
            const Path measured = path;
            benchmark::RegisterBenchmark((std::string("BM_KeyTrace/") + pathName).c_str(),
                [measured, traced](benchmark::State &state) { BM_KeyTrace(state, measured, traced); })
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
        const std::string name = std::string("BM_KeyToLaunchInTurns/") + pathName;
        const Path measured = path;
        benchmark::RegisterBenchmark(name.c_str(), [measured, targets](benchmark::State &state) {
            BM_KeyToLaunchInTurns(state, measured, targets);
        })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    registerBenchmarks();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
