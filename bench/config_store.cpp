// The configuration store's load + apply and save (encode, safe write with backup) on a real file.

#include "config_bench_items.h"

#include "config/ConfigManager.h"
#include "config/LocalConfigStorageProvider.h"
#include "core/Log.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace pellix;

class MemoryUserDefaults final : public UserDefaults
{
public:
    std::optional<UserDefaultValue> value(const QString &key) const override
    {
        auto it = m_values.find(key);
        return it == m_values.end() ? std::nullopt : std::optional<UserDefaultValue>(*it);
    }
    void setValue(const QString &key, const UserDefaultValue &value) override { m_values.insert(key, value); }
    void remove(const QString &key) override { m_values.remove(key); }
    void removeAll() override { m_values.clear(); }

private:
    QHash<QString, UserDefaultValue> m_values;
};

/// Runs posted work and timers only when the measurement says the main thread gets to them.
class ManualMainExecutor final : public MainExecutor
{
public:
    void post(Task task) override { m_posted.push_back(std::move(task)); }
    void runOnMain(Task task) override { task(); }
    TimerHandle postAfter(double, Task task) override
    {
        m_timers.push_back(std::move(task));
        return {};
    }
    bool isMainThread() const override { return true; }

    void runPosted() { runAll(m_posted); }
    void runTimers() { runAll(m_timers); }

private:
    static void runAll(std::vector<Task> &tasks)
    {
        std::vector<Task> due;
        due.swap(tasks);
        for (Task &task : due)
            task();
    }

    std::vector<Task> m_posted;
    std::vector<Task> m_timers;
};

/// The load queue, run when the measurement says so (its thread's time is not the main thread's).
class ManualQueue final : public SerialExecutor
{
public:
    void post(Task task) override { m_tasks.push_back(std::move(task)); }

    void run()
    {
        std::vector<Task> due;
        due.swap(m_tasks);
        for (Task &task : due)
            task();
    }

private:
    std::vector<Task> m_tasks;
};

/// Keeps the per-load standard-output line out of the measurement's output.
class SilentSink final : public LogSink
{
public:
    void log(LogLevel, const QString &, const QString &) override { }
    void printLine(const QString &) override { }
};

struct Store
{
    explicit Store(int count)
    {
        setLogSink(&sink);
        const QString path = folder.filePath(u"config.json"_s);
        ConfigFileDocument document { bench::makeItems(count), {} };
        LocalConfigStorageProvider(defaults, path).write(document.encode().value());

        ConfigManagerDependencies dependencies;
        dependencies.storageProvider = std::make_unique<LocalConfigStorageProvider>(defaults, path);
        dependencies.mainExecutor = &executor;
        dependencies.loadQueue = loadQueue;
        manager = std::make_unique<ConfigManager>(std::move(dependencies));
    }
    ~Store() { setLogSink(nullptr); }

    SilentSink sink;
    QTemporaryDir folder;
    MemoryUserDefaults defaults;
    ManualMainExecutor executor;
    std::shared_ptr<ManualQueue> loadQueue = std::make_shared<ManualQueue>();
    std::unique_ptr<ConfigManager> manager;
};

void BM_LoadAndApply(benchmark::State &state)
{
    Store store(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        store.manager->loadConfig(false);
        benchmark::DoNotOptimize(store.manager->rootItems().size());
    }
    if (store.manager->rootItems().size() != state.range(0))
        state.SkipWithError("the configuration did not load");
}

/// How the file's ids relate to the items loaded before: an editor's save keeps them, a generated
/// file has new ones, a hand-written one none (each read gives fresh ones).
enum class ReloadIDs { Kept, New, Missing };

/// The main thread's time of the watcher's reload of the file after an outside edit: reading,
/// decoding and matching the items to the ones loaded before run on the load queue (its time is the
/// counter offMainMs), the main thread publishes what they give.
void BM_Reload(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    const auto ids = static_cast<ReloadIDs>(state.range(1));
    Store store(count);
    const QString path = store.folder.filePath(u"config.json"_s);
    const QList<ConfigItem> loaded = store.manager->rootItems();
    std::chrono::steady_clock::duration offMain {};
    for (auto _ : state) {
        state.PauseTiming();
        QList<ConfigItem> items = ids == ReloadIDs::Kept ? loaded : bench::makeItems(count);
        // One edit, so that the file is new content either way.
        items.first().name += u'!';
        QByteArray text = ConfigFileDocument { items, {} }.encode().value();
        if (ids == ReloadIDs::Missing) {
            static const QRegularExpression id(u"\\n *\"id\": \"[^\"]*\","_s);
            text = QString::fromUtf8(text).remove(id).toUtf8();
        }
        LocalConfigStorageProvider(store.defaults, path).write(text);
        store.manager->scheduleReload();
        state.ResumeTiming();
        // The debounce timer's turn on the main thread.
        store.executor.runTimers();
        state.PauseTiming();
        const auto read = std::chrono::steady_clock::now();
        store.loadQueue->run();
        offMain += std::chrono::steady_clock::now() - read;
        state.ResumeTiming();
        store.executor.runPosted();
        state.PauseTiming();
        if (store.manager->rootItems().size() != count)
            state.SkipWithError("the configuration did not load");
        // The old configuration is released where the application releases it, after the load.
        store.executor.runTimers();
        state.ResumeTiming();
    }
    state.counters["offMainMs"] = benchmark::Counter(
        std::chrono::duration<double, std::milli>(offMain).count(), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Reload)
    ->ArgsProduct({ { 10000 },
        { int(ReloadIDs::Kept), int(ReloadIDs::New), int(ReloadIDs::Missing) } })
    ->ArgNames({ "items", "ids" })
    ->Unit(benchmark::kMillisecond);

/// What handing the replaced configuration's memory back costs, paid once a burst of reloads is
/// over (outside BM_LoadAndApply).
void BM_ReleaseAfterReload(benchmark::State &state)
{
    Store store(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        store.manager->loadConfig(false);
        state.ResumeTiming();
        store.executor.runTimers();
    }
}

void BM_Save(benchmark::State &state)
{
    Store store(static_cast<int>(state.range(0)));
    const QList<ConfigItem> items = store.manager->rootItems();
    for (auto _ : state) {
        if (!store.manager->saveConfig(items, {}).isOk())
            state.SkipWithError("save failed");
    }
}

/// Resident memory of this process in MiB, as the kernel counts it.
double residentMiB()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

/// What the store holds for a configuration and whether reloads keep anything: resident memory
/// with an empty file, with the file at its first load, and after ten reloads of new content (an
/// editor's saves). A subscriber keeps the published items, as the engine and the list do.
void BM_ReloadMemory(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Store store(0);
        QList<ConfigItem> held;
        QObject::connect(store.manager.get(), &ConfigManager::rootItemsChanged, store.manager.get(),
            [&held](const QList<ConfigItem> &items) { held = items; });
        const double empty = residentMiB();
        const QString path = store.folder.filePath(u"config.json"_s);
        const auto rewrite = [&] {
            // Through another provider, as an outside editor: the store's own version check is not involved.
            LocalConfigStorageProvider(store.defaults, path).write(ConfigFileDocument { bench::makeItems(count), {} }.encode().value());
        };
        // Each load is followed by the idle time in which the application's timers run.
        const auto reload = [&] {
            rewrite();
            store.manager->loadConfig(false);
            store.executor.runTimers();
        };
        reload();
        const double first = residentMiB();
        for (int round = 0; round < 10; ++round)
            reload();
        const double last = residentMiB();
        if (held.size() != count)
            state.SkipWithError("the configuration did not load");
        state.counters["emptyMiB"] = empty;
        state.counters["firstMiB"] = first;
        state.counters["overEmptyMiB"] = first - empty;
        state.counters["after10MiB"] = last;
        state.counters["growthPct"] = (last - first) * 100.0 / first;
    }
}

BENCHMARK(BM_LoadAndApply)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReleaseAfterReload)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReloadMemory)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
