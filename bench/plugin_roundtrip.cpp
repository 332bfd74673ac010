// Round trip of one plugin action through the catalogue: spawn, request on standard input,
// response on standard output, decode. Each repetition is one run; the median over 200 runs is
// the figure to read (10 runs for the long command).

#include "commands/plugins/PluginManager.h"
#include "config/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

class EmptyUserDefaults final : public pellix::UserDefaults
{
public:
    std::optional<pellix::UserDefaultValue> value(const QString &) const override { return std::nullopt; }
    void setValue(const QString &, const pellix::UserDefaultValue &) override { }
    void remove(const QString &) override { }
    void removeAll() override { }
};

void runRoundTrips(benchmark::State &state, const QString &pluginsPath, const pellix::ConfigAction &action)
{
    EmptyUserDefaults defaults;
    QTemporaryDir userFolder;
    pellix::PluginManager::Dependencies dependencies;
    dependencies.userDefaults = &defaults;
    dependencies.bundledPluginsPath = pluginsPath;
    dependencies.userPluginsPath = userFolder.path();
    pellix::PluginManager manager(dependencies);
    if (!manager.registry().activePluginsByID.contains(action.pluginID)) {
        state.SkipWithError("plugin package not found");
        return;
    }
    for (auto _ : state) {
        const pellix::PluginExecutionResponse response
            = manager.executeActionResponse(action, u"/tmp/config.json"_s, {});
        benchmark::DoNotOptimize(response);
        if (!response.message) {
            state.SkipWithError("plugin gave no message");
            return;
        }
    }
}

// A shell script that reads the request and answers: the cost of the runner and protocol with the
// cheapest possible child.
void BM_PluginRoundTrip_ShellScript(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString package = folder.filePath(u"trivial"_s);
    QDir().mkpath(package);
    QFile manifest(package + u"/plugin.json"_s);
    manifest.open(QIODevice::WriteOnly);
    manifest.write(R"({"id":"bench.trivial","name":"Trivial","version":"1","executable":"run.sh",)"
                   R"("capabilities":["actions"],"actions":[{"id":"go","name":"Go","description":"d"}]})");
    manifest.close();
    QFile script(package + u"/run.sh"_s);
    script.open(QIODevice::WriteOnly);
    script.write("#!/bin/sh\ncat >/dev/null\necho '{\"success\":true,\"message\":\"ok\"}'\n");
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);

    runRoundTrips(state, folder.path(), pellix::ConfigAction { u"bench.trivial"_s, u"go"_s, {} });
}

// A bundled C++ plugin program (Qt Core + the project's JSON code).
void BM_PluginRoundTrip_BundledProgram(benchmark::State &state)
{
    runRoundTrips(state, QStringLiteral(PELLIX_PLUGIN_OUTPUT_DIR),
        pellix::ConfigAction { u"core.running-apps"_s, u"switch"_s, {} });
}

// The shell package with a command that keeps running: the answer comes once it has started, so
// the command queue is free again long before the command ends.
void BM_PluginRoundTrip_ShellLongCommand(benchmark::State &state)
{
    runRoundTrips(state, QStringLiteral(PELLIX_PLUGIN_OUTPUT_DIR),
        pellix::ConfigAction {
            u"core.shell"_s, u"run"_s, pellix::JSONObject { { u"command"_s, pellix::JSONValue(u"exec sleep 3"_s) } } });
}

BENCHMARK(BM_PluginRoundTrip_ShellScript)
    ->Iterations(1)
    ->Repetitions(200)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PluginRoundTrip_BundledProgram)
    ->Iterations(1)
    ->Repetitions(200)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PluginRoundTrip_ShellLongCommand)
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
