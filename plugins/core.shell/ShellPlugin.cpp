// Runs the "command" parameter with /bin/sh -c, or in a terminal window through
// x-terminal-emulator -e when "openInTerminal" is true, and answers with a message.

#include "PluginProgram.h"

using namespace Qt::StringLiterals;
using pellix::plugin::ActionOutcome;
using pellix::plugin::CommandRun;

namespace {

// Long enough for the shell to report a command it cannot find or run; a command still running
// then is reported as started and keeps running on its own, so the next action need not wait.
constexpr double kCommandWaitSeconds = 0.2;

ActionOutcome runInTerminal(const QString &command)
{
    const CommandRun run
        = pellix::plugin::runCommand({ u"x-terminal-emulator"_s, u"-e"_s, u"/bin/sh"_s, u"-c"_s, command }, 0.0);
    switch (run.state) {
    case CommandRun::State::NotFound:
        return { false, u"No terminal found: x-terminal-emulator is not installed."_s };
    case CommandRun::State::LaunchFailed:
        return { false, u"Could not open a terminal for: "_s + command };
    case CommandRun::State::Exited:
    case CommandRun::State::Signalled:
        if (run.state == CommandRun::State::Exited && run.code == 0)
            break;
        return { false, u"The terminal closed at once: "_s + command };
    case CommandRun::State::StillRunning:
        break;
    }
    return { true, u"Executed in terminal: "_s + command };
}

ActionOutcome runInBackground(const QString &command)
{
    const CommandRun run = pellix::plugin::runCommand({ u"/bin/sh"_s, u"-c"_s, command }, kCommandWaitSeconds);
    const QString firstErrorLine = run.errorOutput.section(u'\n', 0, 0).trimmed();
    switch (run.state) {
    case CommandRun::State::Exited:
        if (run.code == 0)
            return { true, u"Executed: "_s + command };
        if (!firstErrorLine.isEmpty())
            return { false, u"Command failed: "_s + firstErrorLine };
        return { false, u"Command failed with exit status "_s + QString::number(run.code) + u": "_s + command };
    case CommandRun::State::Signalled:
        return { false, u"Command ended by signal "_s + QString::number(run.code) + u": "_s + command };
    case CommandRun::State::StillRunning:
        return { true, u"Started: "_s + command };
    case CommandRun::State::NotFound:
    case CommandRun::State::LaunchFailed:
        break;
    }
    return { false, u"Could not start /bin/sh for: "_s + command };
}

} // namespace

int main(int argc, char **argv)
{
    return pellix::plugin::runPluginProgram(argc, argv, [](const pellix::JSONObject &request) {
        const pellix::JSONObject params = pellix::plugin::requestParams(request);
        const QString command = pellix::plugin::textParam(params, u"command"_s);
        if (command.isEmpty())
            return ActionOutcome { false, u"No command to run: the \"command\" parameter is empty."_s };
        if (params.value(u"openInTerminal"_s).toBool(false))
            return runInTerminal(command);
        return runInBackground(command);
    });
}
