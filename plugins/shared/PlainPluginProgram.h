#pragma once

// The plugin side of the process protocol for programs that run without Qt: they start in a
// fraction of the time a Qt program needs, which the key path pays on every action.

#include "PlainJson.h"

#include <functional>
#include <string>

namespace pellix::plugin {

/// The answer of one action; the message is UTF-8.
struct PlainOutcome
{
    bool success = false;
    std::string message;
};

/// "execute": reads one request object from standard input, hands it to `execute` and writes one
/// response object to standard output, exit status 0. "hook": reads and ignores the request, exit
/// status 0. Anything else: a message on standard error and exit status 2.
int runPlainPluginProgram(int argc, char **argv, const std::function<PlainOutcome(const JsonValue &request)> &execute);

/// A text parameter of the request's "params" object, trimmed; empty when missing or not a text.
std::string requestText(const JsonValue &request, std::string_view key);

/// A Boolean parameter of the request's "params" object; `fallback` when missing or not a Boolean.
bool requestFlag(const JsonValue &request, std::string_view key, bool fallback);

} // namespace pellix::plugin
