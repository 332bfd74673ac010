// The whole application reloading a large configuration that an editor or a script rewrites: pellix
// starts in a private HOME on a file of 10,000 items, shows its main window once (a second launch
// asks for it), left shown or minimised (the argument `window`), and its overlay once; then the
// file is replaced ten times with new content: with the ids it had, with new ids, or without ids
// (the argument `ids`), with one item renamed, as an editor's save would, or every one (`names`).
// Half of the reloads are met by the trigger (ctrl+J) pressed 0.55 s after the save, when the
// watcher's reload starts; during the other half the main window is pinged without pause for 2.5 s,
// from the save until after the freed memory was handed back, and the slowest answer is how long
// the main thread was busy at a stretch.
// Needs a display and optimized trees:
//   tests/x11/with-display build-bench/bench/app_reload
// With PELLIX_BEFORE_BINARY_DIR naming another optimized tree (an earlier commit), its pellix runs
// in turns with this tree's, so a change is compared with what it replaces in the same run.
// Counters, per tree: resident memory with the first load settled and after the ten reloads (MiB),
// the growth in percent of the first, the slowest press-to-overlay time during a reload (ms; 5000
// when an overlay did not show), how many of the five presses showed no overlay, and the longest
// the main thread was busy during a reload (ms).

#include "config_bench_items.h"
#include "display_bench.h"

#include "config/ConfigFileDocument.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;
using namespace pellix;

namespace {

constexpr int kItems = 10000;
constexpr int kReloads = 10;
using bench::kEscape;

/// How the file's ids relate to the items loaded before: an editor's save keeps them, a generated
/// file has new ones, a hand-written one none.
enum class ReloadIDs { Kept, New, Missing };
/// An editor's save renames one item; a script that writes the file anew may change every name.
enum class ReloadNames { OneChanged, AllChanged };
/// Minimised, the trigger goes to the session; shown, pellix's own window has the keyboard and
/// repaints the list at every reload.
enum class MainWindow { Minimised, Shown };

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

/// The items of the benchmark's configuration, without passthrough groups: one on ctrl+J would
/// hand the trigger to the session instead of opening the overlay.
QList<ConfigItem> makeItems()
{
    QList<ConfigItem> items = bench::makeItems(kItems);
    for (ConfigItem &item : items)
        item.allowsPassthroughPrefix.reset();
    return items;
}

/// A pellix started in a private HOME (whose configuration the benchmark writes first), with what
/// it prints on standard output.
class ReloadedPellix
{
public:
    explicit ReloadedPellix(const QString &binaryDirectory)
    {
        m_process.setProcessEnvironment(bench::privateHomeEnvironment(m_home));
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.setProgram(binaryDirectory + u"/bin/pellix"_s);
    }
    ~ReloadedPellix() { stop(); }

    ReloadedPellix(const ReloadedPellix &) = delete;
    ReloadedPellix &operator=(const ReloadedPellix &) = delete;

    /// The configuration file pellix reads.
    QString configPath() const { return m_home.filePath(u".config/pellix/config.json"_s); }
    const QTemporaryDir &home() const { return m_home; }
    QProcess &process() { return m_process; }
    qint64 pid() const { return m_process.processId(); }

    /// Starts it and waits for its keyboard monitoring to run.
    bool start()
    {
        m_output.clear();
        m_process.start();
        return waitForOutput(
            [this] { return m_output.contains("HotkeyManager: Global monitoring started: true"); }, 30'000);
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    /// What it printed since it started.
    const QByteArray &output() const { return m_output; }

    /// Reads its output until `done` holds; false when it did not within the time given or pellix ended.
    template <typename Done> bool waitForOutput(Done done, int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            m_output += m_process.readAllStandardOutput();
            if (done())
                return true;
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(100);
        }
    }

private:
    QTemporaryDir m_home;
    QProcess m_process;
    QByteArray m_output;
};

struct Figures
{
    double firstMiB = 0;
    double afterMiB = 0;
    double slowestTriggerMs = 0;
    int lostTriggers = 0;
    double longestBusyMs = 0;
};

class Run
{
public:
    Run(const QString &binaryDirectory, ReloadIDs ids, ReloadNames names, MainWindow window)
        : m_pellix(binaryDirectory)
        , m_ids(ids)
        , m_names(names)
        , m_window(window)
        , m_items(makeItems())
    {
        QDir().mkpath(QFileInfo(m_pellix.configPath()).absolutePath());
    }

    /// Nothing when a step did not happen in time.
    std::optional<Figures> measure(bench::Display &display)
    {
        Figures figures;
        writeConfiguration(0);
        if (!m_pellix.start())
            return fail("start");
        const std::optional<xcb_window_t> window = showMainWindow();
        if (!window)
            return fail("main window");
        // The overlay too is shown once before the first figure: what its first showing keeps
        // (fonts, its window) is the application's, not the reloads'.
        if (triggerMs(display) >= 5000)
            return fail("overlay");
        figures.firstMiB = settledResidentMiB(m_pellix.pid());

        for (int reload = 1; reload <= kReloads; ++reload) {
            const int loads = loadCount();
            writeConfiguration(reload);
            if (reload % 2 == 0) {
                const std::optional<double> busy = longestBusy(display, *window, 2500);
                if (!busy)
                    return fail("answer to a ping");
                figures.longestBusyMs = std::max(figures.longestBusyMs, *busy);
            } else {
                // The watcher reloads half a second after the last change.
                QThread::msleep(550);
                const double pressed = triggerMs(display);
                figures.slowestTriggerMs = std::max(figures.slowestTriggerMs, pressed);
                if (pressed >= 5000)
                    ++figures.lostTriggers;
            }
            if (!m_pellix.waitForOutput([&] { return loadCount() > loads; }, 30000))
                return fail("reload");
        }
        figures.afterMiB = settledResidentMiB(m_pellix.pid());
        return figures;
    }

private:
    static std::optional<Figures> fail(const char *step)
    {
        std::fprintf(stderr, "app_reload: no %s in time\n", step);
        return std::nullopt;
    }

    /// The file as the `edit`-th save leaves it: one item renamed, so that every save is new content,
    /// or every one.
    void writeConfiguration(int edit)
    {
        QList<ConfigItem> items = m_ids == ReloadIDs::New && edit > 0 ? makeItems() : m_items;
        items.first().name = u"Edit "_s + QString::number(edit);
        if (m_names == ReloadNames::AllChanged)
            for (ConfigItem &item : items)
                item.name += u" ("_s + QString::number(edit) + u')';
        QByteArray text = ConfigFileDocument { items, {} }.encode().value();
        if (m_ids == ReloadIDs::Missing && edit > 0) {
            static const QRegularExpression id(u"\\n *\"id\": \"[^\"]*\","_s);
            text = QString::fromUtf8(text).remove(id).toUtf8();
        }
        QSaveFile file(m_pellix.configPath());
        file.open(QIODevice::WriteOnly);
        file.write(text);
        file.commit();
    }

    int loadCount() const
    {
        const QByteArray line = "Loaded " + QByteArray::number(kItems) + " root items from config";
        return int(m_pellix.output().count(line));
    }

    /// A second launch forwards "reopen" to the running one, which shows its main window; its id.
    std::optional<xcb_window_t> showMainWindow()
    {
        QProcess second;
        second.setProcessEnvironment(m_pellix.process().processEnvironment());
        second.setStandardOutputFile(QProcess::nullDevice());
        second.setStandardErrorFile(QProcess::nullDevice());
        second.start(m_pellix.process().program());
        if (!second.waitForFinished(15000) || second.exitCode() != 0)
            return std::nullopt;
        const QString pid = QString::number(m_pellix.pid());
        QProcess search;
        const QDeadlineTimer deadline(10000);
        QByteArray found;
        while (found.isEmpty() && !deadline.hasExpired()) {
            search.start(u"xdotool"_s, { u"search"_s, u"--onlyvisible"_s, u"--pid"_s, pid });
            search.waitForFinished(5000);
            found = search.readAllStandardOutput().trimmed();
            if (found.isEmpty())
                QThread::msleep(100);
        }
        if (found.isEmpty())
            return std::nullopt;
        const QList<QByteArray> windows = found.split('\n');
        // Minimised once it is shown, so the trigger goes to the session, not to pellix's window.
        // One call per window: this xdotool's windowminimize takes no chained window list.
        if (m_window == MainWindow::Minimised)
            for (const QByteArray &window : windows)
                QProcess::execute(u"xdotool"_s, { u"windowminimize"_s, QString::fromLatin1(window.trimmed()) });
        return xcb_window_t(windows.first().toULong());
    }

    /// From the press of J (ctrl held) to the overlay's map, in ms; 5000 when it did not show.
    double triggerMs(bench::Display &display)
    {
        display.press(bench::kControlL);
        display.sync();
        display.dropEvents();
        const qint64 pressed = bench::monotonicNanoseconds();
        display.press(bench::kJ);
        const std::optional<qint64> mapped = display.waitForWindow(m_pellix.pid(), true, 5000);
        display.release(bench::kJ);
        display.release(bench::kControlL);
        display.press(kEscape);
        display.release(kEscape);
        display.sync();
        return mapped ? double(*mapped - pressed) / 1e6 : 5000.0;
    }

    /// The slowest answer to pings sent one after the other for `durationMs`, in ms.
    static std::optional<double> longestBusy(bench::Display &display, xcb_window_t window, int durationMs)
    {
        double longest = 0;
        const QDeadlineTimer deadline(durationMs);
        while (!deadline.hasExpired()) {
            const std::optional<double> answered = display.ping(window, 10000);
            if (!answered)
                return std::nullopt;
            longest = std::max(longest, *answered);
        }
        return longest;
    }

    ReloadedPellix m_pellix;
    ReloadIDs m_ids;
    ReloadNames m_names;
    MainWindow m_window;
    QList<ConfigItem> m_items;
};

void BM_AppReload(benchmark::State &state, const std::vector<std::pair<std::string, QString>> &trees)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X display: tests/x11/with-display build-bench/bench/app_reload");
        return;
    }
    bench::Display display;
    if (!display.isValid()) {
        state.SkipWithError("no connection to the display");
        return;
    }
    const auto ids = static_cast<ReloadIDs>(state.range(0));
    const auto names = static_cast<ReloadNames>(state.range(1));
    const auto window = static_cast<MainWindow>(state.range(2));
    for (auto _ : state) {
        // One after the other: they grab the same chord.
        for (const auto &[name, directory] : trees) {
            Run run(directory, ids, names, window);
            const std::optional<Figures> figures = run.measure(display);
            if (!figures) {
                state.SkipWithError("pellix did not start, show its window, answer or reload in time");
                return;
            }
            state.counters[name + "firstMiB"] = figures->firstMiB;
            state.counters[name + "after10MiB"] = figures->afterMiB;
            state.counters[name + "growthPct"] = (figures->afterMiB - figures->firstMiB) * 100.0 / figures->firstMiB;
            state.counters[name + "slowestTriggerMs"] = figures->slowestTriggerMs;
            state.counters[name + "lostTriggers"] = figures->lostTriggers;
            state.counters[name + "mainBusyMs"] = figures->longestBusyMs;
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    bench::registerOverTrees("BM_AppReload", BM_AppReload, bench::comparedTrees(QStringLiteral(PELLIX_BINARY_DIR)))
        ->ArgNames({ "ids", "names", "window" })
        ->ArgsProduct({ { int(ReloadIDs::Kept), int(ReloadIDs::New), int(ReloadIDs::Missing) },
            { int(ReloadNames::OneChanged), int(ReloadNames::AllChanged) },
            { int(MainWindow::Minimised), int(MainWindow::Shown) } });
    return bench::runRegisteredBenchmarks(argc, argv);
}
