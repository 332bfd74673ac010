#pragma once

#include "config/JSONValue.h"

#include <QStringList>

#include <functional>

namespace pellix::plugin {

/// The answer of one action.
struct ActionOutcome
{
    bool success = false;
    QString message;
};

/// The plugin side of the process protocol. "execute": reads one request object from standard
/// input, hands it to `execute` and writes one response object to standard output, exit status 0.
/// "hook": reads and ignores the request, exit status 0. Anything else: a message on standard
/// error and exit status 2.
int runPluginProgram(int argc, char **argv, const std::function<ActionOutcome(const JSONObject &request)> &execute);

/// The request's "params" object (empty when missing).
JSONObject requestParams(const JSONObject &request);

/// A text parameter, trimmed; empty when missing or not a text.
QString textParam(const JSONObject &params, const QString &key);

/// The result of a helper command started by a plugin program.
struct CommandRun
{
    enum class State { Exited, Signalled, StillRunning, NotFound, LaunchFailed };
    State state = State::LaunchFailed;
    int code = 0; // exit status or signal number
    /// The end of the command's standard error seen while waiting (at most the last 4 KiB, from the
    /// first whole line), trimmed.
    QString errorOutput;
};

/// `startCommand` (CommandStart.h) for Qt callers.
CommandRun runCommand(const QStringList &arguments, double waitSeconds);

} // namespace pellix::plugin
