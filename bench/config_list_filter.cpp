// One keystroke in the list's search over a large configuration: the cached tree filtered and
// flattened, the selection reconciled, the row hints made again, and the shown list view's rows
// rebuilt; with the second argument 1 the visible rows are also painted (offscreen). The goal is
// one frame, 16 ms, at 10,000 items.

#include "config/ConfigManager.h"
#include "config/LocalConfigStorageProvider.h"
#include "core/Log.h"
#include "core/QtMainExecutor.h"
#include "navigation/AppActionRegistry.h"
#include "ui/list/widgets/ConfigListContent.h"
#include "ui/list/widgets/ConfigListView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHash>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

using namespace pellix;

// Times a search on a real ConfigManager and ConfigListView, with settings held in memory and
// engine, clipboard and log replaced by classes that do nothing. Screen puts these together once
// per benchmark run, before the timed loop. BM_FilterKeystroke then hands the view's model one
// search text per iteration, going round the list of keystrokes, and reads back the rows that
// remain.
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

class NoSuspension final : public EngineSuspending
{
public:
    void addSuspensionReason(const QString &) override { }
    void removeSuspensionReason(const QString &) override { }
};

// Writes report success and reads find nothing, so the list runs without touching the desktop's
// clipboard.
class NoClipboard final : public ConfigClipboardWriting
{
public:
    int clearContents() override { return 1; }
    bool setData(const QByteArray &, const QString &) override { return true; }
    bool setString(const QString &, const QString &) override { return true; }
    std::optional<QString> string(const QString &) const override { return std::nullopt; }
    std::optional<QByteArray> data(const QString &) const override { return std::nullopt; }
};

class SilentSink final : public LogSink
{
public:
    void log(LogLevel, const QString &, const QString &) override { }
    void printLine(const QString &) override { }
};

QString letter(int index)
{
    // Wraps after z: 25 gives "z", 26 gives "a" again. The index must not be negative.
    return QString(QChar(u'a' + index % 26));
}

/// Distinct four-step triggers, so every item is a row: a group every tenth item, actions else.
QList<ConfigItem> makeItems(int count)
{
    QList<ConfigItem> items;
    items.reserve(count);
    for (int i = 0; i < count; ++i) {
        ConfigItem item;
        item.id = QUuid::createUuid();
        item.name = u"Item "_s + QString::number(i);
        // The last three keys are the index in base 26: item 703 gets b, b, b (703 = 676 + 26 +
        // 1). They stay distinct up to 17,576 items; from there on the triggers repeat.
        item.keys = { u"ctrl+j"_s, letter(i / 676), letter(i / 26), letter(i) };
        item.type = i % 10 == 0 ? ItemType::Group : ItemType::Action;
        if (item.type == ItemType::Action)
            item.action = ConfigAction { u"core.application"_s, u"open"_s,
                JSONObject { { u"path"_s, QString(u"/usr/share/applications/app"_s + QString::number(i)) } } };
        items.append(item);
    }
    return items;
}

// The manager and the view get raw pointers to the members declared above them. Members are
// destroyed in reverse order, so those must stay declared first to outlive their users.
struct Screen
{
    explicit Screen(int count)
    {
        // Installed before the manager exists, so that nothing logged while it is built or filled
        // reaches the benchmark's output.
        setLogSink(&sink);
        ConfigManagerDependencies dependencies;
        dependencies.storageProvider
            = std::make_unique<LocalConfigStorageProvider>(defaults, folder.filePath(u"config.json"_s));
        dependencies.mainExecutor = &QtMainExecutor::shared();
        manager = std::make_unique<ConfigManager>(std::move(dependencies));
        manager->applyDocument(makeItems(count), {});

        ConfigListViewDependencies deps;
        deps.model.configManager = manager.get();
        deps.model.registry = &registry;
        deps.model.engine = &engine;
        deps.model.clipboard = &clipboard;
        deps.model.executor = &QtMainExecutor::shared();
        deps.userDefaults = &defaults;
        view = std::make_unique<ConfigListView>(std::move(deps));
        view->resize(900, 700);
        view->show();
        view->appear();
        // Works off the events that showing the view queued, so they are not left for the
        // measurement.
        QApplication::processEvents();
    }
    ~Screen()
    {
        // The view goes first, while the manager and the silent sink are still in place; the sink
        // is then uninstalled before it is destroyed, so no dangling pointer stays behind.
        view.reset();
        setLogSink(nullptr);
    }

    SilentSink sink;
    QTemporaryDir folder;
    MemoryUserDefaults defaults;
    AppActionRegistry registry;
    NoSuspension engine;
    NoClipboard clipboard;
    std::unique_ptr<ConfigManager> manager;
    std::unique_ptr<ConfigListView> view;
};

/// What a user types: "item 1" one character at a time, then clears the field again.
const QStringList kKeystrokes { u"i"_s, u"it"_s, u"ite"_s, u"item"_s, u"item "_s, u"item 1"_s, u"item 12"_s,
    u"item 1"_s, u"item "_s, u""_s };

void BM_FilterKeystroke(benchmark::State &state)
{
    Screen screen(static_cast<int>(state.range(0)));
    // Filtering a list that never got its rows would look very fast, so fewer rows than items ends
    // the run with an error.
    if (screen.view->model().flatHierarchy().size() < state.range(0)) {
        state.SkipWithError("the rows were not built");
        return;
    }
    qsizetype keystroke = 0;
    qsizetype rows = 0;
    for (auto _ : state) {
        screen.view->model().setSearchText(kKeystrokes.at(keystroke++ % kKeystrokes.size()));
        // repaint() paints before it returns, where update() would only queue the painting and
        // leave it out of the iteration's time.
        if (state.range(1))
            screen.view->content()->viewport()->repaint();
        rows += screen.view->model().flatHierarchy().size();
    }
    state.counters["rows/keystroke"] = benchmark::Counter(double(rows) / double(state.iterations()));
}

// The two runs at 10,000 items differ only in painting, so their difference is what painting the
// visible rows costs.
BENCHMARK(BM_FilterKeystroke)->Args({ 1000, 1 })->Args({ 10000, 0 })->Args({ 10000, 1 })
    ->ArgNames({ "items", "paint" })
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this has to be set
    // before; no display is needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
