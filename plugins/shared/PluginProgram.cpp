#include "PluginProgram.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace Qt::StringLiterals;

namespace pellix::plugin {

namespace {

QByteArray readStandardInput()
{
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(0, buffer, sizeof buffer);
        if (count > 0)
            data.append(buffer, count);
        else if (count < 0 && errno == EINTR)
            continue;
        else
            return data;
    }
}

void writeStandardOutput(const QByteArray &data)
{
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t count = ::write(1, data.constData() + written, static_cast<size_t>(data.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        written += count;
    }
}

} // namespace

JSONObject requestParams(const JSONObject &request)
{
    return request.value(u"params"_s).toObject();
}

QString textParam(const JSONObject &params, const QString &key)
{
    return params.value(key).toString().trimmed();
}

int runPluginProgram(int argc, char **argv, const std::function<ActionOutcome(const JSONObject &request)> &execute)
{
    const QString argument = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const QByteArray input = readStandardInput();
    if (argument == u"hook")
        return 0;
    if (argument != u"execute") {
        std::fprintf(stderr, "Unknown command '%s'; expected 'execute' or 'hook'.\n", qPrintable(argument));
        return 2;
    }
    const DecodeResult<JSONValue> parsed = JSONValue::fromJsonText(input);
    ActionOutcome outcome;
    if (!parsed || !parsed.value().isObject())
        outcome = { false, u"The plugin received an unreadable request."_s };
    else
        outcome = execute(parsed.value().toObject());
    JSONObject response { { u"success"_s, JSONValue(outcome.success) }, { u"message"_s, JSONValue(outcome.message) } };
    writeStandardOutput(JSONValue(response).toJsonText() + '\n');
    return 0;
}

CommandRun runCommand(const QStringList &arguments, double waitSeconds)
{
    CommandRun run;
    // The error output goes to an unlinked temporary file rather than a pipe: a command left running
    // must not die of SIGPIPE once this program has exited.
    FILE *errorFile = std::tmpfile();
    if (!errorFile)
        return run;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fileno(errorFile), 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    std::vector<QByteArray> storage;
    for (const QString &argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error) {
        std::fclose(errorFile);
        run.state = error == ENOENT ? CommandRun::State::NotFound : CommandRun::State::LaunchFailed;
        run.code = error;
        return run;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(waitSeconds);
    int status = 0;
    pid_t answered = 0;
    while ((answered = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    if (answered == pid) {
        run.state = WIFEXITED(status) ? CommandRun::State::Exited : CommandRun::State::Signalled;
        run.code = WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status);
        std::rewind(errorFile);
        char buffer[4096];
        const size_t count = std::fread(buffer, 1, sizeof buffer, errorFile);
        run.errorOutput = QString::fromUtf8(buffer, static_cast<qsizetype>(count)).trimmed();
    } else {
        run.state = CommandRun::State::StillRunning;
    }
    std::fclose(errorFile);
    return run;
}

} // namespace pellix::plugin
