// Cost of one key press in the trigger engine: handleKeyToken (which builds and presents the
// overlay rows) and makeOverlayState alone, over 10,000 items with a 500-row level.

#include "engine/HotkeyManager.h"
#include "engine/SuggestionOverlayPresenting.h"
#include "fakes/FakeDebugUIVisibility.h"
#include "fakes/FakeKeyboardMonitor.h"
#include "fakes/InMemoryUserDefaults.h"
#include "fakes/ManualExecutor.h"
#include "fakes/RecordingLogSink.h"
#include "windows/PluginDynamicChoiceRegistry.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;
using namespace pellix;

namespace {

class NullPresenter final : public SuggestionOverlayPresenting
{
public:
    void present(const SuggestionOverlayState &state) override { benchmark::DoNotOptimize(state.options.size()); }
    void presentInteractive(const SuggestionOverlayState &state) override
    {
        benchmark::DoNotOptimize(state.options.size());
    }
    void hide() override { }
};

ConfigItem item(const QString &name, const QStringList &keys, ItemType type)
{
    ConfigItem result;
    result.id = QUuid::createUuid();
    result.name = name;
    result.keys = keys;
    result.type = type;
    if (type == ItemType::Action)
        result.action = ConfigAction { u"core.application"_s, u"open"_s,
            JSONObject { { u"path"_s, JSONValue(u"/usr/share/applications/%1.desktop"_s.arg(name)) } } };
    return result;
}

/// 10,000 items: the group "ctrl+j" with 500 groups under it ("k0".."k499" as key tokens), each with
/// 19 actions below it, plus the root group itself.
QList<ConfigItem> largeConfiguration()
{
    QList<ConfigItem> items;
    items.append(item(u"Root"_s, { u"ctrl+j"_s }, ItemType::Group));
    for (int g = 0; g < 500; ++g) {
        const QString groupKey = u"k%1"_s.arg(g);
        items.append(item(u"Group %1"_s.arg(g), { u"ctrl+j"_s, groupKey }, ItemType::Group));
        for (int a = 0; a < 19 && items.size() < 10000; ++a)
            items.append(
                item(u"Action %1-%2"_s.arg(g).arg(a), { u"ctrl+j"_s, groupKey, u"x%1"_s.arg(a) }, ItemType::Action));
    }
    return items;
}

struct Engine
{
    Engine()
        : registry(PluginDynamicChoiceRegistry::Resolvers {})
        , manager(HotkeyManagerDependencies {
              .mainExecutor = executor,
              .clock = executor,
              .commandQueue = executor.serial(),
              .keyboardMonitorFactory = monitors,
              .overlayPresenter = presenter,
              .dynamicChoiceRegistry = registry,
              .debugUIVisibility = debugUI,
              .userDefaults = defaults,
              .commandMaker = {},
              .applicationStatusResolver = RunningApplicationResolver(),
              .actionSummaryProvider = {},
              .configPathProvider = {},
              .pluginSettingsProvider = {},
              .accessibilityTrustedProvider = {},
          })
    {
        manager.setRootItems(largeConfiguration());
        manager.startMonitoring();
    }

    test::ManualExecutor executor;
    test::FakeKeyboardMonitorFactory monitors;
    NullPresenter presenter;
    PluginDynamicChoiceRegistry registry;
    test::FakeDebugUIVisibility debugUI;
    test::InMemoryUserDefaults defaults;
    HotkeyManager manager;
};

/// First key of the big level: 500 rows are built, sorted and presented.
void BM_HandleFirstKeyWith500Rows(benchmark::State &state)
{
    Engine engine;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.manager.handleKeyToken(u"ctrl+j"_s));
        state.PauseTiming();
        engine.manager.reset(true);
        state.ResumeTiming();
    }
    state.SetLabel("10,000 items, 500-row level");
}
BENCHMARK(BM_HandleFirstKeyWith500Rows)->Unit(benchmark::kMicrosecond);

/// Second key (one of 500 rows): selection feedback, then the 19-row level once the feedback ends.
void BM_HandleSecondKey(benchmark::State &state)
{
    Engine engine;
    for (auto _ : state) {
        state.PauseTiming();
        engine.manager.reset(true);
        engine.manager.handleKeyToken(u"ctrl+j"_s);
        state.ResumeTiming();
        benchmark::DoNotOptimize(engine.manager.handleKeyToken(u"k250"_s));
        engine.executor.advance(0.1);
    }
}
BENCHMARK(BM_HandleSecondKey)->Unit(benchmark::kMicrosecond);

/// A key that starts nothing: the common case for every key press of the session.
void BM_HandleUnrelatedKey(benchmark::State &state)
{
    Engine engine;
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.manager.handleKeyToken(u"q"_s));
}
BENCHMARK(BM_HandleUnrelatedKey)->Unit(benchmark::kNanosecond);

void BM_MakeOverlayStateWith500Rows(benchmark::State &state)
{
    Engine engine;
    engine.manager.handleKeyToken(u"ctrl+j"_s);
    for (auto _ : state) {
        std::optional<SuggestionOverlayState> overlay = engine.manager.makeOverlayState();
        benchmark::DoNotOptimize(overlay);
    }
}
BENCHMARK(BM_MakeOverlayStateWith500Rows)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    test::RecordingLogSink quiet; // the engine's start-up line
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
