// Runs the "command" parameter as /bin/sh -c -- would, or in a terminal window through
// x-terminal-emulator -e when "openInTerminal" is true, and answers with a message. Built without
// Qt: the program starts on the key path of every shell action.

#include "CommandOutcome.h"
#include "CommandStart.h"
#include "PlainPluginProgram.h"

#include <cstdio>

using pellix::plugin::CommandStart;
using pellix::plugin::PlainOutcome;

namespace {

// Long enough for the shell to report a command it cannot find or run; a command still running
// then is reported as started and keeps running on its own, so the next action need not wait.
constexpr double kCommandWaitSeconds = 0.2;

PlainOutcome runInTerminal(const std::string &command)
{
    const CommandStart run
        = pellix::plugin::startCommand({ "x-terminal-emulator", "-e", "/bin/sh", "-c", "--", command }, 0.0);
    switch (run.state) {
    case CommandStart::State::NotFound:
        return { false, "No terminal found: x-terminal-emulator is not installed." };
    case CommandStart::State::LaunchFailed:
        return { false,
            "Could not open a terminal (" + pellix::plugin::startError(run.code)
                + ") for: " + pellix::plugin::shortenedCommand(command) };
    case CommandStart::State::Exited:
    case CommandStart::State::Signalled:
        if (run.state == CommandStart::State::Exited && run.code == 0)
            break;
        return { false, "The terminal closed at once: " + command };
    case CommandStart::State::StillRunning:
        break;
    }
    return { true, "Executed in terminal: " + command };
}

PlainOutcome runInBackground(const std::string &command)
{
    const CommandStart run = pellix::plugin::startShellCommand(command, kCommandWaitSeconds);
    // The answer shows one line; pellix logs what a plugin writes to standard error.
    if (const std::string log = pellix::plugin::commandErrorLog(command, run); !log.empty())
        std::fprintf(stderr, "%s\n", log.c_str());
    return pellix::plugin::commandOutcome(command, run);
}

} // namespace

int main(int argc, char **argv)
{
    return pellix::plugin::runPlainPluginProgram(argc, argv, [](const pellix::plugin::JsonValue &request) {
        const std::string command = pellix::plugin::requestText(request, "command");
        if (command.empty())
            return PlainOutcome { false, "No command to run: the \"command\" parameter is empty." };
        if (pellix::plugin::requestFlag(request, "openInTerminal", false))
            return runInTerminal(command);
        return runInBackground(command);
    });
}
