// Runs one AeroSpace operation through the window manager's command-line tool "aerospace".

#include "PluginProgram.h"

#include <optional>

using namespace Qt::StringLiterals;
using pellix::plugin::ActionOutcome;
using pellix::plugin::CommandRun;

namespace {

// Translates a plugin request into a command line, runs it and answers with a success flag and one
// message. The handler in main reads the parameters, argumentsFor maps the operation to arguments,
// and the handler then turns the result of the run into the answer. A missing mandatory parameter
// ends the request before anything is started. The constant limits the wait in seconds; a tool
// that has not finished by then is reported as a failure.
constexpr double kCommandWaitSeconds = 4.0;

// The command-line arguments of an operation, or the message that tells what is missing.
struct Arguments
{
    // Holds no tool name, which main puts in front, and stays empty when a message is set.
    QStringList arguments;
    // Empty means the arguments can be used; otherwise this is the complete message for the
    // answer.
    QString missing;
};

// An empty value is replaced by the fallback; without a fallback the caller gets an empty string
// and can treat it as missing.
QString param(const pellix::JSONObject &params, const QString &key, const QString &fallback = {})
{
    const QString value = pellix::plugin::textParam(params, key);
    return value.isEmpty() ? fallback : value;
}

// Compares the operation with exact identifiers and returns at the first match. An identifier that
// no branch knows becomes the tool's subcommand unchanged, so a new operation needs a branch only
// when its command line differs from its identifier.
Arguments argumentsFor(const QString &operation, const pellix::JSONObject &params)
{
    static const QStringList directions { u"left"_s, u"right"_s, u"up"_s, u"down"_s };
    static const QStringList monitorTargets { u"left"_s, u"right"_s, u"up"_s, u"down"_s, u"next"_s, u"prev"_s };
    // The part after the last hyphen, or the whole identifier when it has none: "focus-dfs-next"
    // gives "next", "close" gives "close".
    const QString last = operation.section(u'-', -1);
    const QString boundaries = param(params, u"boundariesAction"_s);
    // Places the option between the verb and its target: with the boundaries action "stop", "focus
    // left" becomes "focus --boundaries-action stop left". The list must already hold the verb,
    // since the inserts go to positions 1 and 2.
    const auto withBoundaries = [&](QStringList arguments) {
        if (!boundaries.isEmpty())
            arguments.insert(1, u"--boundaries-action"_s), arguments.insert(2, boundaries);
        return Arguments { arguments, {} };
    };
    // Appends the value after the verb: "workspace-name" with the workspace "3" gives "workspace
    // 3". An empty value gives a message built from the description and the operation instead.
    const auto required = [&](const QString &key, const QString &what, QStringList arguments) {
        const QString value = param(params, key);
        if (value.isEmpty())
            return Arguments { {}, u"Enter "_s + what + u" for the operation \""_s + operation + u"\"."_s };
        arguments.append(value);
        return Arguments { arguments, {} };
    };

    for (const QString &verb : { u"focus"_s, u"move"_s }) {
        // Comparing the rebuilt identifier keeps longer ones out: "focus-monitor-left" also ends
        // in "left" but differs from "focus-left", so it goes on to the monitor branch.
        if (operation == verb + u'-' + last && directions.contains(last))
            return withBoundaries({ verb, last });
    }
    if (operation == u"focus-dfs-next" || operation == u"focus-dfs-prev")
        return withBoundaries({ u"focus"_s, u"dfs-"_s + last });
    if (operation == u"swap-dfs-next" || operation == u"swap-dfs-prev")
        return { { u"swap"_s, u"dfs-"_s + last }, {} };
    for (const QString &verb : { u"swap"_s, u"join-with"_s }) {
        if (operation == verb + u'-' + last && directions.contains(last))
            return { { verb, last }, {} };
    }
    for (const QString &verb : { u"focus-monitor"_s, u"move-node-to-monitor"_s, u"move-workspace-to-monitor"_s }) {
        if (operation == verb + u"-pattern")
            return required(u"monitorPattern"_s, u"a monitor pattern"_s, { verb });
        if (operation == verb + u'-' + last && monitorTargets.contains(last))
            return { { verb, last }, {} };
    }
    if (operation == u"workspace-name")
        return required(u"workspace"_s, u"a workspace"_s, { u"workspace"_s });
    if (operation == u"workspace-next" || operation == u"workspace-prev")
        return { { u"workspace"_s, last }, {} };
    if (operation == u"summon-workspace")
        return required(u"workspace"_s, u"a workspace"_s, { u"summon-workspace"_s });
    if (operation == u"move-node-to-workspace-name")
        return required(u"workspace"_s, u"a workspace"_s, { u"move-node-to-workspace"_s });
    if (operation == u"move-node-to-workspace-next" || operation == u"move-node-to-workspace-prev")
        return { { u"move-node-to-workspace"_s, last }, {} };
    if (operation == u"enable")
        return { { u"enable"_s, param(params, u"enableState"_s, u"toggle"_s) }, {} };
    if (operation == u"macos-native-fullscreen")
        return { { u"macos-native-fullscreen"_s, u"toggle"_s }, {} };
    if (operation == u"layout-set")
        return { { u"layout"_s, param(params, u"layout"_s, u"tiles"_s) }, {} };
    if (operation == u"layout-toggle-floating-tiling")
        return { { u"layout"_s, u"floating"_s, u"tiling"_s }, {} };
    if (operation == u"layout-toggle-tiles-accordion")
        return { { u"layout"_s, u"tiles"_s, u"accordion"_s }, {} };
    if (operation == u"layout-toggle-orientation")
        return { { u"layout"_s, u"horizontal"_s, u"vertical"_s }, {} };
    // With neither parameter set the command is "resize smart +50".
    if (operation == u"resize")
        return { { u"resize"_s, param(params, u"resizeDimension"_s, u"smart"_s),
                     param(params, u"resizeAmount"_s, u"+50"_s) },
            {} };
    if (operation == u"split")
        return { { u"split"_s, param(params, u"splitOrientation"_s, u"vertical"_s) }, {} };
    if (operation == u"mode")
        return { { u"mode"_s, param(params, u"mode"_s, u"main"_s) }, {} };
    if (operation == u"trigger-binding")
        return required(u"binding"_s, u"a binding"_s, { u"trigger-binding"_s });
    if (operation == u"move-mouse")
        return { { u"move-mouse"_s, param(params, u"mouseTarget"_s, u"monitor-force-center"_s) }, {} };
    // Operations without arguments are the tool's command names themselves (close, balance-sizes,
    // focus-back-and-forth, fullscreen, reload-config, ...).
    return { { operation }, {} };
}

} // namespace

int main(int argc, char **argv)
{
    return pellix::plugin::runPluginProgram(argc, argv, [](const pellix::JSONObject &request) {
        const pellix::JSONObject params = pellix::plugin::requestParams(request);
        const QString operation = param(params, u"operation"_s, u"focus-left"_s);
        const Arguments arguments = argumentsFor(operation, params);
        if (!arguments.missing.isEmpty())
            return ActionOutcome { false, arguments.missing };

        const QStringList commandLine = QStringList { u"aerospace"_s } + arguments.arguments;
        // Used in messages only; it has no quoting, so an argument with spaces looks like several
        // here, while runCommand gets the list itself.
        const QString shown = commandLine.join(u' ');
        const CommandRun run = pellix::plugin::runCommand(commandLine, kCommandWaitSeconds);
        switch (run.state) {
        case CommandRun::State::NotFound:
            return ActionOutcome { false,
                u"AeroSpace is not installed: the command-line tool \"aerospace\" was not found."_s };
        case CommandRun::State::LaunchFailed:
            return ActionOutcome { false, u"Could not start: "_s + shown };
        case CommandRun::State::StillRunning:
            return ActionOutcome { false, u"AeroSpace did not answer in time: "_s + shown };
        case CommandRun::State::Signalled:
            return ActionOutcome { false,
                u"AeroSpace ended by signal "_s + QString::number(run.code) + u": "_s + shown };
        case CommandRun::State::Exited:
            break;
        }
        if (run.code != 0) {
            // If the first line of the error output is blank, the message shows the command
            // instead, even when later lines hold text.
            const QString reason = run.errorOutput.section(u'\n', 0, 0).trimmed();
            return ActionOutcome { false,
                reason.isEmpty() ? u"AeroSpace failed: "_s + shown : u"AeroSpace failed: "_s + reason };
        }
        return ActionOutcome { true, u"Executed: "_s + shown };
    });
}
