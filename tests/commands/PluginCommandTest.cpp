// A plugin action's result as the user gets it and as the log keeps it.

#include "commands/PluginCommand.h"
#include "fakes/FakePluginActionExecutor.h"
#include "fakes/RecordingLogSink.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// The user gets the plain text, while the log gets one line under "Commands". For a failure that
// line also names the action and the item, since text such as "Command exited with status 127"
// does not say which action failed: the log adds (core.shell/run of "Build"). Successes are logged
// without this addition.
TEST(PluginCommandTest, EveryResultIsOneLogLineAndFailuresAreWarnings)
{
    const struct
    {
        const char *name;
        PluginActionResult result;
        QString message;
        LogLevel level;
        // Equal to the message for successes; for failures it is the message followed by the
        // bracketed detail.
        QString logged;
    } rows[] = {
        { "success with a message", { true, u"Opened 3 windows"_s }, u"Opened 3 windows"_s, LogLevel::Info,
            u"Opened 3 windows"_s },
        { "success without a message", { true, std::nullopt }, u"Executed: Build"_s, LogLevel::Info,
            u"Executed: Build"_s },
        { "failure with the plugin's text", { false, u"Command exited with status 127"_s },
            u"Command exited with status 127"_s, LogLevel::Warning,
            u"Command exited with status 127 (core.shell/run of \"Build\")"_s },
        { "failure without a text", { false, std::nullopt }, u"Failed to execute action: Build"_s, LogLevel::Warning,
            u"Failed to execute action: Build (core.shell/run of \"Build\")"_s },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Declared inside the loop, before the command runs, so it holds this row's entry alone.
        test::RecordingLogSink log;
        auto plugins = std::make_shared<test::FakePluginActionExecutor>();
        plugins->answer = row.result;
        const PluginCommand command(u"Build"_s, ConfigAction { u"core.shell"_s, u"run"_s, {} }, u"/c.json"_s, {}, plugins);
        EXPECT_EQ(command.execute(), row.message);
        const auto entries = log.entries();
        // Fatal, because the checks below read the first entry.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].category, u"Commands"_s);
        EXPECT_EQ(entries[0].level, row.level);
        EXPECT_EQ(entries[0].message, row.logged);
    }
}

} // namespace
} // namespace pellix
