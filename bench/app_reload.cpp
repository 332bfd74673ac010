// The whole application reloading a large configuration that an editor rewrites: pellix starts in a
// private HOME on a file of 10,000 items, shows its main window once (a second launch asks for it),
// minimised, and then the file is replaced ten times with new content, as an editor's saves would.
// Every reload is met by the trigger (ctrl+J) pressed 0.55 s after the save, when the watcher's
// reload starts.
// Needs a display and optimized trees:
//   tests/x11/with-display build-bench/bench/app_reload
// With PELLIX_BEFORE_BINARY_DIR naming another optimized tree (an earlier commit), its pellix runs
// in turns with this tree's, so a change is compared with what it replaces in the same run.
// Counters, per tree: resident memory with the first load settled and after the ten reloads (MiB),
// the growth in percent of the first, and the slowest press-to-overlay time during a reload (ms;
// 5000 when an overlay did not show).

#include "config_bench_items.h"
#include "display_bench.h"

#include "config/ConfigFileDocument.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <poll.h>

using namespace Qt::StringLiterals;
using namespace pellix;

namespace {

constexpr int kItems = 10000;
constexpr int kReloads = 10;
using bench::kEscape;

/// Resident memory of a process in MiB.
double residentMiB(qint64 pid)
{
    QFile status(u"/proc/"_s + QString::number(pid) + u"/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

/// Waits until the resident memory has not changed for two seconds (pellix hands freed memory
/// back a second after a reload), at most 20 s; returns it.
double settledResidentMiB(qint64 pid)
{
    double last = -1;
    QDeadlineTimer steady(2000);
    const QDeadlineTimer limit(20000);
    while (!limit.hasExpired()) {
        const double now = residentMiB(pid);
        if (now != last) {
            last = now;
            steady.setRemainingTime(2000);
        } else if (steady.hasExpired()) {
            break;
        }
        QThread::msleep(100);
    }
    return last;
}

/// Map notifications of the root window's children, to see the overlay appear.
class Display : public bench::XTestKeyboard
{
public:
    Display()
        : m_connection(connection())
    {
        if (!isValid())
            return;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, root, XCB_CW_EVENT_MASK, &mask);
        sync();
    }

    void dropEvents()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
            std::free(event);
    }

    /// The monotonic time of the next map of any top-level window within the time given.
    std::optional<qint64> waitForMap(int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            xcb_generic_event_t *event = xcb_poll_for_event(m_connection);
            if (!event) {
                pollfd watched { xcb_get_file_descriptor(m_connection), POLLIN, 0 };
                poll(&watched, 1, int(std::max<qint64>(1, deadline.remainingTime())));
                continue;
            }
            const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
            std::free(event);
            if (mapped)
                return bench::monotonicNanoseconds();
        }
        return std::nullopt;
    }

private:
    xcb_connection_t *m_connection;
};

struct Figures
{
    double firstMiB = 0;
    double afterMiB = 0;
    double slowestTriggerMs = 0;
};

class Run
{
public:
    explicit Run(const QString &binaryDirectory)
        : m_program(binaryDirectory + u"/bin/pellix"_s)
    {
        m_process.setProcessEnvironment(bench::privateHomeEnvironment(m_home));
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.setProgram(m_program);
        m_path = m_home.filePath(u".config/pellix/config.json"_s);
        QDir().mkpath(QFileInfo(m_path).absolutePath());
    }

    ~Run()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

    /// Nothing when a step did not happen in time.
    std::optional<Figures> measure(Display &display)
    {
        Figures figures;
        writeConfiguration();
        m_process.start();
        if (!waitForOutput("HotkeyManager: Global monitoring started: true", 30000))
            return std::nullopt;
        if (!showMainWindow())
            return std::nullopt;
        figures.firstMiB = settledResidentMiB(m_process.processId());

        for (int reload = 0; reload < kReloads; ++reload) {
            writeConfiguration();
            const int loads = m_loads;
            // The watcher reloads half a second after the last change.
            QThread::msleep(550);
            display.press(bench::kControlL);
            display.sync();
            display.dropEvents();
            const qint64 pressed = bench::monotonicNanoseconds();
            display.press(bench::kJ);
            const std::optional<qint64> mapped = display.waitForMap(5000);
            display.release(bench::kJ);
            display.release(bench::kControlL);
            display.press(kEscape);
            display.release(kEscape);
            display.sync();
            figures.slowestTriggerMs
                = std::max(figures.slowestTriggerMs, mapped ? double(*mapped - pressed) / 1e6 : 5000.0);
            if (!waitForLoads(loads + 1, 30000))
                return std::nullopt;
        }
        figures.afterMiB = settledResidentMiB(m_process.processId());
        return figures;
    }

private:
    void writeConfiguration()
    {
        QSaveFile file(m_path);
        file.open(QIODevice::WriteOnly);
        file.write(ConfigFileDocument { bench::makeItems(kItems), {} }.encode().value());
        file.commit();
    }

    /// A second launch forwards "reopen" to the running one, which shows its main window.
    bool showMainWindow()
    {
        QProcess second;
        second.setProcessEnvironment(m_process.processEnvironment());
        second.setStandardOutputFile(QProcess::nullDevice());
        second.setStandardErrorFile(QProcess::nullDevice());
        second.start(m_program);
        if (!second.waitForFinished(15000) || second.exitCode() != 0)
            return false;
        // Minimised once it is shown, so the trigger goes to the session, not to pellix's window.
        // Best effort: the figures of memory do not depend on it.
        QProcess::execute(u"xdotool"_s,
            { u"search"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(m_process.processId()),
                u"windowminimize"_s, u"%@"_s });
        return true;
    }

    void readOutput()
    {
        m_output += m_process.readAllStandardOutput();
        const QByteArray line = "Loaded " + QByteArray::number(kItems) + " root items from config";
        qsizetype at = 0;
        while ((at = m_output.indexOf(line, at)) >= 0) {
            ++m_loads;
            at += line.size();
            m_output.remove(0, at);
            at = 0;
        }
    }

    bool waitForOutput(const QByteArray &text, int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!m_seen.contains(text)) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(100);
            const QByteArray more = m_process.readAllStandardOutput();
            m_seen += more;
            m_output += more;
            readOutput();
        }
        return true;
    }

    bool waitForLoads(int count, int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (m_loads < count) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(100);
            readOutput();
        }
        return true;
    }

    QTemporaryDir m_home;
    QString m_program;
    QString m_path;
    QProcess m_process;
    QByteArray m_seen;
    QByteArray m_output;
    int m_loads = 0;
};

void BM_AppReload(benchmark::State &state, std::vector<std::pair<std::string, QString>> trees)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X display: tests/x11/with-display build-bench/bench/app_reload");
        return;
    }
    Display display;
    if (!display.isValid()) {
        state.SkipWithError("no connection to the display");
        return;
    }
    for (auto _ : state) {
        // One after the other: they grab the same chord.
        for (const auto &[name, directory] : trees) {
            Run run(directory);
            const std::optional<Figures> figures = run.measure(display);
            if (!figures) {
                state.SkipWithError("pellix did not start, show its window or reload in time");
                return;
            }
            state.counters[name + "firstMiB"] = figures->firstMiB;
            state.counters[name + "after10MiB"] = figures->afterMiB;
            state.counters[name + "growthPct"] = (figures->afterMiB - figures->firstMiB) * 100.0 / figures->firstMiB;
            state.counters[name + "slowestTriggerMs"] = figures->slowestTriggerMs;
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    std::vector<std::pair<std::string, QString>> trees { { "pellix_", QStringLiteral(PELLIX_BINARY_DIR) } };
    if (!qEnvironmentVariableIsEmpty("PELLIX_BEFORE_BINARY_DIR"))
        trees.insert(trees.begin(), { "pellix_before_", qEnvironmentVariable("PELLIX_BEFORE_BINARY_DIR") });
    benchmark::RegisterBenchmark("BM_AppReload", [trees](benchmark::State &state) { BM_AppReload(state, trees); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
