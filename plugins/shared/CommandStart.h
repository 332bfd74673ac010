#pragma once

// Starting a helper command from a plugin program, without Qt.

#include <string>
#include <vector>

namespace pellix::plugin {

/// The result of a helper command started by a plugin program.
struct CommandStart
{
    enum class State { Exited, Signalled, StillRunning, NotFound, LaunchFailed };
    State state = State::LaunchFailed;
    int code = 0; // exit status, signal number or the launch error
    /// The end of the command's standard error seen while waiting (at most the last 4 KiB, from the
    /// first whole line), trimmed, valid UTF-8.
    std::string errorOutput;
};

/// Starts `arguments` (looked up in PATH) in a session of its own, with standard input and output
/// on /dev/null and no descriptor of this program but 0–2, and waits up to `waitSeconds` for it to
/// exit. A command still running then is left running on its own; the plugin's process group can
/// be killed without taking it along. Its standard error goes on into a small process that reads
/// and drops it until the command closes it, so it neither fills a file nor dies of SIGPIPE.
CommandStart startCommand(const std::vector<std::string> &arguments, double waitSeconds);

/// Runs `command` as `startCommand({ "/bin/sh", "-c", "--", command }, waitSeconds)` does. A command
/// the shell would only split into words (plainShellWords) has its program started without the
/// shell, with the arguments, environment and folder the shell would have given it, looked up with
/// the PATH the shell would search, in a new session and process group that it does not lead: a
/// child of this program leads them and stays the program's parent until the program ends, then
/// ends as the shell would, so the end is reported in the shell's terms. Should that program not
/// start, the shell runs the command after all and reports why in its own words.
CommandStart startShellCommand(const std::string &command, double waitSeconds);

} // namespace pellix::plugin
