/*
 * Turns the result of a started shell command into the answer a plugin gives and, for some
 * failures, into text for the log. The state of the run picks the wording, and a failed command is
 * described by the last line of its error output that holds text. The log text compares the whole
 * output with that same line, so it is produced only when the answer left something out.
 */
#include "CommandOutcome.h"

#include "PlainText.h"

#include <cstring>
#include <string_view>

namespace pellix::plugin {

namespace {

// Lines end at a line feed or at a carriage return alone, which progress lines end with so that the
// next one overwrites them on a terminal.
std::string lastLineWithText(std::string_view text)
{
    // Works from the end: "a\nb\n" first gives an empty piece after the last break, is cut to
    // "a\nb", and then gives "b".
    while (!text.empty()) {
        const std::size_t lineStart = text.find_last_of("\n\r");
        const std::string line = trimmed(lineStart == std::string_view::npos ? text : text.substr(lineStart + 1));
        // Without a break left this is the first line, so it is the result even when empty.
        if (!line.empty() || lineStart == std::string_view::npos)
            return line;
        text = text.substr(0, lineStart);
    }
    return {};
}

} // namespace

PlainOutcome commandOutcome(const std::string &command, const CommandStart &run)
{
    switch (run.state) {
    case CommandStart::State::Exited: {
        if (run.code == 0)
            return { true, "Executed: " + command };
        const std::string line = lastLineWithText(run.errorOutput);
        if (line.empty())
            return { false, "Command failed with exit status " + std::to_string(run.code) + ": " + command };
        return { false, "Command failed: " + line };
    }
    case CommandStart::State::Signalled:
        return { false, "Command ended by signal " + std::to_string(run.code) + ": " + command };
    // No exit status exists yet, so a command that outlasts the wait counts as a success.
    case CommandStart::State::StillRunning:
        return { true, "Started: " + command };
    // Both states share the answer below, where the code is an error number of the start, not an
    // exit status.
    case CommandStart::State::NotFound:
    case CommandStart::State::LaunchFailed:
        break;
    }
    return { false, "Could not start /bin/sh (" + startError(run.code) + ") for: " + shortenedCommand(command) };
}

// Zero means no error number was recorded, as in a CommandStart left at its defaults.
std::string startError(int error) { return error > 0 ? std::strerror(error) : "unknown error"; }

std::string shortenedCommand(const std::string &command)
{
    constexpr std::size_t kShownCharacters = 200;
    std::size_t characters = 0;
    // The 200th character raises the count to 200 and the start of a 201st cuts there, so a
    // command of exactly 200 characters stays whole.
    for (std::size_t at = 0; at < command.size(); ++at) {
        // Counts the bytes that begin a UTF-8 sequence, so no character is cut.
        if ((static_cast<unsigned char>(command[at]) & 0xC0) != 0x80 && characters++ == kShownCharacters)
            return command.substr(0, at) + "…";
    }
    return command;
}

std::string commandErrorLog(const std::string &command, const CommandStart &run)
{
    // Empty error output equals its empty last line, so it gives no log text either.
    if (run.state != CommandStart::State::Exited || run.code == 0
        || run.errorOutput == lastLineWithText(run.errorOutput))
        return {};
    return "The error output of " + command + ":\n" + run.errorOutput;
}

} // namespace pellix::plugin
