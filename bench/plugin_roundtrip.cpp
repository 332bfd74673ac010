// Round trip of one plugin action through the catalogue: spawn, request on standard input,
// response on standard output, decode. Each repetition is one run; the median over 200 runs is
// the figure to read (10 runs for the long command). The "versus bare spawn" benchmarks also run each
// program bare, in turns with the catalogue: spawned with the same three pipes, handed the same
// request and read to its end by the least code that can, which is the floor the round trip is
// compared with.

#include "commands/plugins/PluginManager.h"
#include "commands/plugins/PluginMessages.h"
#include "config/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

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

// The catalogue over one plugin folder, with nothing stored and an empty user folder.
class Catalogue
{
public:
    explicit Catalogue(const QString &pluginsPath)
        : manager(dependenciesFor(pluginsPath))
    {
    }

    bool offers(const pellix::ConfigAction &action) const
    {
        return manager.registry().activePluginsByID.contains(action.pluginID);
    }

private:
    pellix::PluginManager::Dependencies dependenciesFor(const QString &pluginsPath)
    {
        pellix::PluginManager::Dependencies dependencies;
        dependencies.userDefaults = &m_defaults;
        dependencies.bundledPluginsPath = pluginsPath;
        dependencies.userPluginsPath = m_userFolder.path();
        return dependencies;
    }

    EmptyUserDefaults m_defaults;
    QTemporaryDir m_userFolder;

public:
    pellix::PluginManager manager;
};

void runRoundTrips(benchmark::State &state, const QString &pluginsPath, const pellix::ConfigAction &action)
{
    Catalogue plugins(pluginsPath);
    pellix::PluginManager &manager = plugins.manager;
    if (!plugins.offers(action)) {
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

// The request the catalogue sends for the action, encoded the same way.
QByteArray requestFor(const pellix::ConfigAction &action)
{
    pellix::PluginExecutionRequest request;
    request.pluginID = action.pluginID;
    request.actionID = action.actionID;
    request.params = action.params;
    request.context.configPath = u"/tmp/config.json"_s;
    request.context.timestamp = pellix::pluginTimestamp(QDateTime::currentDateTime());
    return request.encoded().value();
}

// One bare run: three pipes, posix_spawn, the request written and closed, both streams read to
// their end, the exit reaped. Answers false when something failed.
bool spawnBare(const QByteArray &program, const QByteArray &request)
{
    int input[2], output[2], error[2];
    if (pipe2(input, O_CLOEXEC) || pipe2(output, O_CLOEXEC) || pipe2(error, O_CLOEXEC))
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, error[1], 2);
    QByteArray path = program;
    QByteArray argument = "execute";
    char *const argv[] = { path.data(), argument.data(), nullptr };
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    ::close(error[1]);
    if (spawned != 0) {
        ::close(input[1]);
        ::close(output[0]);
        ::close(error[0]);
        return false;
    }
    const bool written = ::write(input[1], request.constData(), size_t(request.size())) == request.size();
    ::close(input[1]);
    QByteArray answer;
    char buffer[65536];
    pollfd streams[2] = { { output[0], POLLIN, 0 }, { error[0], POLLIN, 0 } };
    int open = 2;
    while (open > 0) {
        if (poll(streams, 2, -1) < 0 && errno != EINTR)
            break;
        for (pollfd &stream : streams) {
            if (stream.fd < 0 || stream.revents == 0)
                continue;
            const ssize_t count = ::read(stream.fd, buffer, sizeof buffer);
            if (count > 0) {
                if (stream.fd == output[0])
                    answer.append(buffer, count);
                continue;
            }
            ::close(stream.fd);
            stream.fd = -1;
            --open;
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return written && !answer.isEmpty();
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The catalogue's round trip and the bare run of the same program, taken in turns (which goes first
// alternates), so both see the same load. The iteration time is the catalogue's; the counters give
// both medians and their ratio.
void runVersusBare(benchmark::State &state, const QString &program, const pellix::ConfigAction &action)
{
    std::signal(SIGPIPE, SIG_IGN);
    Catalogue plugins(QStringLiteral(PELLIX_PLUGIN_OUTPUT_DIR));
    pellix::PluginManager &manager = plugins.manager;
    if (!plugins.offers(action)) {
        state.SkipWithError("plugin package not found");
        return;
    }
    const QByteArray path = QFile::encodeName(program);
    const QByteArray request = requestFor(action);
    std::vector<double> catalogue;
    std::vector<double> bare;
    bool catalogueFirst = true;
    for (auto _ : state) {
        double catalogueSeconds = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const auto start = std::chrono::steady_clock::now();
            if ((turn == 0) == catalogueFirst) {
                const pellix::PluginExecutionResponse response
                    = manager.executeActionResponse(action, u"/tmp/config.json"_s, {});
                catalogueSeconds = secondsSince(start);
                if (!response.message) {
                    state.SkipWithError("plugin gave no message");
                    return;
                }
            } else {
                if (!spawnBare(path, request)) {
                    state.SkipWithError("the program did not answer");
                    return;
                }
                bare.push_back(secondsSince(start));
            }
        }
        catalogue.push_back(catalogueSeconds);
        catalogueFirst = !catalogueFirst;
        state.SetIterationTime(catalogueSeconds);
    }
    const double catalogueMedian = median(catalogue);
    const double bareMedian = median(bare);
    state.counters["catalogue_median_ms"] = catalogueMedian * 1e3;
    state.counters["bare_median_ms"] = bareMedian * 1e3;
    state.counters["ratio"] = catalogueMedian / bareMedian;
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

// The bundled program against its bare run.
void BM_PluginRoundTripVersusBareSpawn_BundledProgram(benchmark::State &state)
{
    runVersusBare(state, QStringLiteral(PELLIX_PLUGIN_OUTPUT_DIR "/core.running-apps/builtin-plugin"),
        pellix::ConfigAction { u"core.running-apps"_s, u"switch"_s, {} });
}

// The shell package running a command that ends at once, against its bare run.
void BM_PluginRoundTripVersusBareSpawn_ShellCommand(benchmark::State &state)
{
    runVersusBare(state, QStringLiteral(PELLIX_PLUGIN_OUTPUT_DIR "/core.shell/shell-plugin"),
        pellix::ConfigAction {
            u"core.shell"_s, u"run"_s, pellix::JSONObject { { u"command"_s, pellix::JSONValue(u"true"_s) } } });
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
BENCHMARK(BM_PluginRoundTripVersusBareSpawn_BundledProgram)
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PluginRoundTripVersusBareSpawn_ShellCommand)
    ->Iterations(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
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
