/*
 * Serves one plugin request per process over the standard streams with plain POSIX reads and
 * writes. Input is drained to its end before the command word is looked at, then parsed, passed to
 * the callback and answered with one line of JSON. The callback can use the two parameter lookups
 * on the request it is given; they fall back to a default instead of reporting an error.
 */
#include "PlainPluginProgram.h"

#include "PlainText.h"

#include "core/KeyTrace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace pellix::plugin {

namespace {

std::string readStandardInput()
{
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(0, buffer, sizeof buffer);
        // Both end of input and an error other than EINTR end the loop with what has arrived so
        // far; a request cut off that way then fails in parseJson.
        if (count > 0)
            data.append(buffer, static_cast<std::size_t>(count));
        else if (count < 0 && errno == EINTR)
            continue;
        else
            return data;
    }
}

void writeStandardOutput(const std::string &data)
{
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t count = ::write(1, data.data() + written, data.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        // A pipe may accept only part of the data, so the next round continues after the bytes
        // already taken.
        written += static_cast<std::size_t>(count);
    }
}

const JsonValue *requestParam(const JsonValue &request, std::string_view key)
{
    const JsonValue *params = request.member("params");
    return params ? params->member(key) : nullptr;
}

} // namespace

int runPlainPluginProgram(int argc, char **argv, const std::function<PlainOutcome(const JsonValue &request)> &execute)
{
    const std::string argument = argc > 1 ? argv[1] : "";
    const std::string input = readStandardInput();
    pellix::keytrace::mark("plugin.request-read");
    if (argument == "hook")
        return 0;
    if (argument != "execute") {
        std::fprintf(stderr, "Unknown command '%s'; expected 'execute' or 'hook'.\n", argument.c_str());
        return 2;
    }
    const std::optional<JsonValue> request = parseJson(input);
    PlainOutcome outcome;
    if (!request || request->type != JsonValue::Type::Object)
        outcome = { false, "The plugin received an unreadable request." };
    else
        outcome = execute(*request);
    writeStandardOutput(std::string("{\"success\":") + (outcome.success ? "true" : "false")
        + ",\"message\":" + jsonString(outcome.message) + "}\n");
    // A failed action also exits with 0; only the success field tells the caller about it.
    return 0;
}

std::string requestText(const JsonValue &request, std::string_view key)
{
    const JsonValue *value = requestParam(request, key);
    return value && value->type == JsonValue::Type::String ? trimmed(value->string) : std::string();
}

bool requestFlag(const JsonValue &request, std::string_view key, bool fallback)
{
    const JsonValue *value = requestParam(request, key);
    return value && value->type == JsonValue::Type::Boolean ? value->boolean : fallback;
}

} // namespace pellix::plugin
