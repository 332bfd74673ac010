/*
 * Checks how CommandFactory turns a ConfigItem, a configuration path and plugin settings into a
 * concrete command, and what that command then calls itself and reports. Each test hands the
 * factory a bundle of fake services, asks makeCommand for a command and finds its concrete type
 * with dynamic_cast before reading its accessors. The item type and the exact plugin and action
 * pair pick the command class; the later tests cover the parameters and the fallback names used in
 * messages. The last test skips the factory and builds a PluginCommand directly. Log checks need a
 * RecordingLogSink alive before execute is called, because nothing passes it to the command.
 */
#include "commands/CommandFactory.h"
#include "commands/ApplicationCommand.h"
#include "commands/CommandExecutor.h"
#include "commands/KeyboardShortcutCommand.h"
#include "commands/PluginCommand.h"
#include "fakes/FakePluginActionExecutor.h"
#include "fakes/ManualExecutor.h"
#include "fakes/RecordingLogSink.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// Keeps only the address of the executor, so the caller's executor has to outlive the services and
// what is built from them. Tests that make no plugin command leave the plugin manager null.
CommandFactory::Services servicesWith(MainExecutor &executor, std::shared_ptr<PluginActionExecuting> plugins = nullptr)
{
    CommandFactory::Services services;
    services.mainExecutor = &executor;
    services.pluginManager = std::move(plugins);
    return services;
}

enum class Kind { None, Application, Shortcut, Plugin };

struct FactoryRow
{
    const char *name;
    ItemType type;
    // Empty stands for an item that has no action at all, which is different from an action with
    // an unknown plugin.
    std::optional<ConfigAction> action;
    Kind expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FactoryRow. Without it a failing row would be printed as raw bytes.
void PrintTo(const FactoryRow &row, std::ostream *os)
{
    *os << row.name;
}

class CommandFactoryTableTest : public testing::TestWithParam<FactoryRow>
{
};

// Runs once for each row of the Pairs table. The settings and path are filled for every row, but
// only the plugin case reads them back, since that is where the command is expected to carry them
// along unchanged.
TEST_P(CommandFactoryTableTest, MakesTheCommandOfThePair)
{
    const FactoryRow &row = GetParam();
    test::ManualExecutor executor;
    auto plugins = std::make_shared<test::FakePluginActionExecutor>();
    CommandFactory factory(servicesWith(executor, plugins));

    ConfigItem item;
    item.id = QUuid::createUuid();
    item.name = u"Item"_s;
    item.type = row.type;
    item.action = row.action;
    PluginSettings settings;
    // A non-empty entry makes the later comparison meaningful: a command that dropped its settings
    // would hold an empty object and fail.
    settings.insert(u"com.example.p"_s, JSONObject { { u"k"_s, JSONValue(1) } });

    const auto command = factory.makeCommand(item, u"/home/u/.config/pellix/config.json"_s, settings);
    switch (row.expected) {
    case Kind::None:
        EXPECT_EQ(command, nullptr);
        break;
    case Kind::Application:
        // A dynamic_cast of a null pointer is null, so this also fails when the factory made no
        // command.
        EXPECT_NE(dynamic_cast<const ApplicationCommand *>(command.get()), nullptr);
        break;
    case Kind::Shortcut:
        EXPECT_NE(dynamic_cast<const KeyboardShortcutCommand *>(command.get()), nullptr);
        break;
    case Kind::Plugin: {
        const auto *plugin = dynamic_cast<const PluginCommand *>(command.get());
        // The fatal form leaves the test here, so the accessors below are not reached through a
        // null pointer.
        ASSERT_NE(plugin, nullptr);
        // Dereferences the row's action, so a row that expects a plugin command must have one.
        EXPECT_EQ(plugin->action(), *row.action);
        EXPECT_EQ(plugin->configPath(), u"/home/u/.config/pellix/config.json"_s);
        EXPECT_EQ(plugin->pluginSettings(), settings);
        // Compares the shared pointers, so the command must hold the very executor given to the
        // services and not another one.
        EXPECT_EQ(plugin->pluginManager(), plugins);
        break;
    }
    }
}

ConfigAction pair(const QString &plugin, const QString &action, JSONObject params = {})
{
    return ConfigAction { plugin, action, std::move(params) };
}

// The group row uses the pair that gives an application command for an action item, which shows
// that the type is decisive there. The two rows in other case differ from the built-in pairs by
// letter case alone and become plugin commands, so the match is case-sensitive. A plugin nobody
// knows still gets a command; the factory does not turn it away.
INSTANTIATE_TEST_SUITE_P(Pairs, CommandFactoryTableTest,
    testing::Values(FactoryRow { "group", ItemType::Group, pair(u"core.application"_s, u"open"_s), Kind::None },
        FactoryRow { "action without action", ItemType::Action, std::nullopt, Kind::None },
        FactoryRow { "shortcut", ItemType::Action, pair(u"core.shortcut"_s, u"press"_s), Kind::Shortcut },
        FactoryRow { "application", ItemType::Action, pair(u"core.application"_s, u"open"_s), Kind::Application },
        FactoryRow {
            "shortcut pair in other case", ItemType::Action, pair(u"Core.Shortcut"_s, u"press"_s), Kind::Plugin },
        FactoryRow {
            "application pair in other case", ItemType::Action, pair(u"core.application"_s, u"Open"_s), Kind::Plugin },
        FactoryRow { "running apps is a plugin pair", ItemType::Action, pair(u"core.running-apps"_s, u"switch"_s),
            Kind::Plugin },
        FactoryRow { "unknown plugin", ItemType::Action,
            pair(u"com.example.missing"_s, u"run"_s, { { u"x"_s, JSONValue(u"y"_s) } }), Kind::Plugin }),
    [](const testing::TestParamInfo<FactoryRow> &info) {
        // GoogleTest accepts only letters, digits and underscores here, so "unknown plugin"
        // becomes "unknown_plugin". Row names have to remain unique after the replacement.
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// A shortcut that is not text becomes an empty string, while the delivery mode is handed on as
// whatever JSON value was stored. For example, a shortcut of 5 with a null mode gives an empty
// token and a JSON null, leaving the judgement of the mode to the command.
TEST(CommandFactoryTest, ShortcutParametersAreTakenAsStored)
{
    test::ManualExecutor executor;
    CommandFactory factory(servicesWith(executor));
    struct Row
    {
        const char *name;
        JSONObject params;
        QString shortcut;
        // Keeps an absent mode apart from a stored JSON null: the first is an empty optional, the
        // second an optional that holds a null value.
        std::optional<JSONValue> deliveryMode;
    };
    const std::vector<Row> rows = {
        { "no parameters", {}, QString(), std::nullopt },
        { "text shortcut and mode",
            { { u"shortcut"_s, JSONValue(u"ctrl+j"_s) }, { u"deliveryMode"_s, JSONValue(u"local"_s) } }, u"ctrl+j"_s,
            JSONValue(u"local"_s) },
        { "non-text shortcut is empty, any mode kept",
            { { u"shortcut"_s, JSONValue(5) }, { u"deliveryMode"_s, JSONValue(nullptr) } }, QString(),
            JSONValue(nullptr) },
        { "boolean shortcut", { { u"shortcut"_s, JSONValue(true) }, { u"deliveryMode"_s, JSONValue(3) } }, QString(),
            JSONValue(3) },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The item type is left at its default here and in the tests below, which therefore relies
        // on that default yielding a command.
        ConfigItem item;
        item.name = u"Press"_s;
        item.action = ConfigAction { u"core.shortcut"_s, u"press"_s, row.params };
        const auto command = factory.makeCommand(item, {}, {});
        const auto *shortcut = dynamic_cast<const KeyboardShortcutCommand *>(command.get());
        ASSERT_NE(shortcut, nullptr);
        EXPECT_EQ(shortcut->shortcutToken(), row.shortcut);
        EXPECT_EQ(shortcut->deliveryMode(), row.deliveryMode);
        EXPECT_EQ(shortcut->displayName(), u"Press"_s);
    }
}

// The number 7 as a path must neither be converted to "7" nor stop the command from being made; it
// gives an application command with an empty path.
TEST(CommandFactoryTest, ApplicationPathMustBeText)
{
    test::ManualExecutor executor;
    CommandFactory factory(servicesWith(executor));
    for (const auto &[value, expected] : std::vector<std::pair<JSONValue, QString>> {
             { JSONValue(u"/usr/share/applications/x.desktop"_s), u"/usr/share/applications/x.desktop"_s },
             { JSONValue(7), QString() } }) {
        ConfigItem item;
        item.action = ConfigAction { u"core.application"_s, u"open"_s, { { u"path"_s, value } } };
        const auto command = factory.makeCommand(item, {}, {});
        const auto *application = dynamic_cast<const ApplicationCommand *>(command.get());
        ASSERT_NE(application, nullptr);
        EXPECT_EQ(application->applicationPath(), expected);
        // Without a path the run has nothing to report.
        if (expected.isEmpty()) {
            // Only the row without a path is executed; the other one is checked through its
            // accessor alone.
            EXPECT_EQ(application->execute(), std::nullopt);
        }
    }
}

// The display name falls back in steps: the item's own name unless it is blank, then the name the
// lookup gives for the path, then the last part of the path. So "/opt/tools/gedit-argdump", which
// the lookup does not know, is shown as "gedit-argdump".
TEST(CommandFactoryTest, AnUnnamedApplicationItemIsNamedInItsMessagesAsItsEntryNamesItself)
{
    test::ManualExecutor executor;
    CommandFactory::Services services = servicesWith(executor);
    // Knows a single path and answers nothing for others, so the last row has to go on to the file
    // name.
    services.applicationNames = [](const QString &path) -> std::optional<QString> {
        if (path == u"/usr/share/applications/fc.desktop")
            return u"Fixture Calculator"_s;
        return std::nullopt;
    };
    CommandFactory factory(services);
    struct Row
    {
        const char *name;
        QString itemName;
        QString path;
        QString displayName;
    };
    const Row rows[] = {
        { "unnamed: the entry's name", QString(), u"/usr/share/applications/fc.desktop"_s, u"Fixture Calculator"_s },
        { "blank: the entry's name", u"  "_s, u"/usr/share/applications/fc.desktop"_s, u"Fixture Calculator"_s },
        { "named: its own name", u"Calc"_s, u"/usr/share/applications/fc.desktop"_s, u"Calc"_s },
        { "no entry to read: the file's name", QString(), u"/opt/tools/gedit-argdump"_s, u"gedit-argdump"_s },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ConfigItem item;
        item.name = row.itemName;
        item.action = ConfigAction { u"core.application"_s, u"open"_s, { { u"path"_s, JSONValue(row.path) } } };
        const auto command = factory.makeCommand(item, {}, {});
        const auto *application = dynamic_cast<const ApplicationCommand *>(command.get());
        ASSERT_NE(application, nullptr);
        EXPECT_EQ(application->displayName(), row.displayName);
    }
}

// A failed action without a name is told by its action, as the list and the overlay show it, not
// as `of ""`.
TEST(CommandFactoryTest, AnUnnamedActionIsNamedInItsMessagesByItsAction)
{
    test::ManualExecutor executor;
    auto plugins = std::make_shared<test::FakePluginActionExecutor>();
    // A failure without a message makes the command compose its own text, which is where the
    // display name becomes visible.
    plugins->answer = { false, std::nullopt };
    CommandFactory::Services services = servicesWith(executor, plugins);
    services.actionSummaries = [](const ConfigAction &action) -> std::optional<QString> {
        // The summary ends in a space that the expected messages lack, so the rows also show that
        // the name is trimmed.
        if (action.pluginID == u"core.aerospace")
            return u"Switch to workspace \u2022 3 "_s;
        return std::nullopt;
    };
    CommandFactory factory(services);
    const ConfigAction workspace { u"core.aerospace"_s, u"workspace"_s,
        { { u"operation"_s, JSONValue(u"workspace-name"_s) }, { u"workspace"_s, JSONValue(u"3"_s) } } };
    // The summary lookup has no answer for this plugin, so the name stays empty and the message
    // ends right after the colon and space.
    const ConfigAction unknown { u"com.example.gone"_s, u"run"_s, {} };
    struct Row
    {
        const char *name;
        QString itemName;
        ConfigAction action;
        QString message;
        QString detail;
    };
    const Row rows[] = {
        { "unnamed: its action", QString(), workspace, u"Failed to execute action: Switch to workspace \u2022 3"_s,
            u"core.aerospace/workspace of \"Switch to workspace \u2022 3\""_s },
        { "blank: its action", u" "_s, workspace, u"Failed to execute action: Switch to workspace \u2022 3"_s,
            u"core.aerospace/workspace of \"Switch to workspace \u2022 3\""_s },
        { "named: its own name", u"Three"_s, workspace, u"Failed to execute action: Three"_s,
            u"core.aerospace/workspace of \"Three\""_s },
        { "nothing known of the action: unnamed", QString(), unknown, u"Failed to execute action: "_s,
            u"com.example.gone/run of \"\""_s },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new sink for each row keeps the count below to the entry of this row's run.
        test::RecordingLogSink log;
        ConfigItem item;
        item.name = row.itemName;
        item.action = row.action;
        const auto command = factory.makeCommand(item, {}, {});
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->execute(), row.message);
        const std::vector<test::RecordingLogSink::Entry> entries = log.entries();
        ASSERT_EQ(entries.size(), 1u);
        // The user's text comes first and the detail follows in brackets, as in: Failed to execute
        // action: Three (core.aerospace/workspace of "Three").
        EXPECT_EQ(entries.front().message, row.message + u" ("_s + row.detail + u')');
    }
}

// Compares addresses, so the executor must refer to the factory it was given and not to a copy.
// The factory is declared first and so outlives the executor.
TEST(CommandFactoryTest, ExecutorReachesItsFactory)
{
    test::ManualExecutor executor;
    CommandFactory factory(servicesWith(executor));
    CommandExecutor commandExecutor(factory);
    EXPECT_EQ(&commandExecutor.factory(), &factory);
}

// A message in the answer is returned as it is, even when empty; the success flag only picks
// between the two built-in texts when there is no message. With "Tile left" these are "Executed:
// Tile left" and "Failed to execute action: Tile left".
TEST(PluginCommandTest, MessageComesFromTheResponse)
{
    struct Row
    {
        const char *name;
        PluginActionResult answer;
        QString expected;
    };
    const std::vector<Row> rows = {
        { "message wins", { true, u"Moved window"_s }, u"Moved window"_s },
        { "empty message stays empty", { true, QString() }, QString() },
        { "failure message", { false, u"Plugin not available: x"_s }, u"Plugin not available: x"_s },
        { "success without message", { true, std::nullopt }, u"Executed: Tile left"_s },
        { "failure without message", { false, std::nullopt }, u"Failed to execute action: Tile left"_s },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        auto plugins = std::make_shared<test::FakePluginActionExecutor>();
        plugins->answer = row.answer;
        const ConfigAction action { u"com.example.wm"_s, u"tile"_s, {} };
        PluginCommand command(u"Tile left"_s, action, u"/c.json"_s, {}, plugins);
        EXPECT_EQ(command.execute(), row.expected);
        // One execute must lead to exactly one plugin call. The check is fatal because the next
        // line indexes the list.
        ASSERT_EQ(plugins->calls.size(), 1);
        EXPECT_EQ(plugins->calls[0].action, action);
    }
}

} // namespace
} // namespace pellix
