#pragma once

// What a shell action answers once its command has started, without Qt.

#include "CommandStart.h"
#include "PlainPluginProgram.h"

#include <string>

namespace pellix::plugin {

/// The answer for `command` run in the background as `run` tells: "Executed: " or "Started: " and
/// the command; for a failure "Command failed: " and the line of the error output that names the
/// error (its last line with more than white space, where programs and every traceback put it),
/// or the exit status and the command when there was no error output; for a command that did not
/// start, why and the command shortened.
PlainOutcome commandOutcome(const std::string &command, const CommandStart &run);

/// The text of a start's error number.
std::string startError(int error);

/// A command as a message shows it whole where it may be too long to read: its first 200 characters
/// and "…".
std::string shortenedCommand(const std::string &command);

/// For a failed command whose error output holds more than the line its answer shows, that output
/// whole, named after the command, for the log; otherwise nothing.
std::string commandErrorLog(const std::string &command, const CommandStart &run);

} // namespace pellix::plugin
