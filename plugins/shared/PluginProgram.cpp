/*
 * Runs the request and response exchange for plugin programs built on Qt, and wraps the Qt-free
 * command starter for them. The whole of standard input is read first, then the command word
 * decides whether the request is ignored, refused or parsed and executed. Inside the callback,
 * requestParams and textParam are meant to be chained to reach one text value, and runCommand
 * converts arguments and results between Qt and standard strings.
 */
#include "PluginProgram.h"

#include "CommandStart.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace pellix::plugin {

namespace {

QByteArray readStandardInput()
{
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(0, buffer, sizeof buffer);
        // A partial read is normal for a pipe, so chunks are gathered until read returns 0 or
        // fails for a reason other than EINTR.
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
    // Read even for "hook" and unknown commands, since exiting with the request unread could break
    // the pipe under the process writing it.
    const QByteArray input = readStandardInput();
    if (argument == u"hook")
        return 0;
    if (argument != u"execute") {
        std::fprintf(stderr, "Unknown command '%s'; expected 'execute' or 'hook'.\n", qPrintable(argument));
        return 2;
    }
    const DecodeResult<JSONValue> parsed = JSONValue::fromJsonText(input);
    ActionOutcome outcome;
    // The order matters: value() is reached only after parsing succeeded, and valid JSON that is
    // not an object is refused like broken JSON.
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
    std::vector<std::string> plain;
    // Arguments are passed on in the locale's 8-bit encoding, the same one used to read argv
    // above.
    for (const QString &argument : arguments)
        plain.push_back(argument.toLocal8Bit().toStdString());
    const CommandStart started = startCommand(plain, waitSeconds);
    CommandRun run;
    run.code = started.code;
    run.errorOutput = QString::fromStdString(started.errorOutput);
    // The two State enums are separate types, so each value is mapped by name; one without a case
    // here would leave the default, LaunchFailed.
    switch (started.state) {
    case CommandStart::State::Exited:
        run.state = CommandRun::State::Exited;
        break;
    case CommandStart::State::Signalled:
        run.state = CommandRun::State::Signalled;
        break;
    case CommandStart::State::StillRunning:
        run.state = CommandRun::State::StillRunning;
        break;
    case CommandStart::State::NotFound:
        run.state = CommandRun::State::NotFound;
        break;
    case CommandStart::State::LaunchFailed:
        run.state = CommandRun::State::LaunchFailed;
        break;
    }
    return run;
}

} // namespace pellix::plugin
