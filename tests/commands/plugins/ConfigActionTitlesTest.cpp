/*
 * Pins the texts that stand for an action wherever it is listed: its title, its summary and the
 * name of a configured item. The cases build up from small parts, the name taken from an
 * application path and the AeroSpace detail, to titles and summaries with and without a
 * descriptor, and then to displayName, where an item's own name comes first. The last test gets
 * its descriptors from a live PluginManager through the summary provider, and then destroys the
 * manager to check the fallback.
 */
#include "commands/plugins/ConfigActionTitles.h"

#include "PluginSchemaJSON.h"
#include "PluginTestPackages.h"
#include "commands/plugins/PluginManager.h"
#include "fakes/InMemoryUserDefaults.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

using test::actionFromJson;

// The parameters default to an empty object, which the rows use for actions whose main parameter
// is absent.
ConfigAction makeAction(const QString &pluginID, const QString &actionID, const JSONObject &params = {})
{
    return ConfigAction { pluginID, actionID, params };
}

// Builds parameters with a single string entry. A null QString still produces the key, so it
// stands for a value present but blank, unlike leaving the parameters out.
JSONObject text(const QString &key, const QString &value)
{
    return JSONObject { { key, JSONValue(value) } };
}

// The name is the last path component after trimming, without an ".app" or ".desktop" ending. For
// "/Applications/My App.app/" the closing slash is ignored and "My App" is left.
TEST(ConfigActionTitlesTest, ApplicationNameFromPath)
{
    struct Row
    {
        std::optional<QString> path;
        std::optional<QString> expected;
    };
    // Only the final ending goes: "org.gnome.Terminal.desktop" keeps its inner dots, and ".hidden"
    // is not taken for a bare extension. A path with no component left, such as "/" or blanks,
    // gives nullopt rather than an empty name, so callers can choose their own text.
    const std::vector<Row> rows {
        { u"/System/Applications/Utilities/Terminal.app"_s, u"Terminal"_s },
        { u"/Applications/My App.app/"_s, u"My App"_s },
        { u"  /Applications/Safari.app \n"_s, u"Safari"_s },
        { u"/usr/share/applications/org.gnome.Terminal.desktop"_s, u"org.gnome.Terminal"_s },
        { u"/home/u/.local/share/applications/firefox.desktop"_s, u"firefox"_s },
        { u"/usr/bin/xterm"_s, u"xterm"_s },
        { u"relative/Name.app"_s, u"Name"_s },
        { u"/opt/.hidden"_s, u".hidden"_s },
        { u"/"_s, std::nullopt },
        { u"  "_s, std::nullopt },
        { QString(), std::nullopt },
        { std::nullopt, std::nullopt },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path.value_or(u"<none>"_s).toStdString());
        EXPECT_EQ(applicationNameFromPath(row.path), row.expected);
    }
}

// An unnamed application item is known by the name its desktop entry gives, in the list, the
// overlay and its messages alike; the file name only where the file names nothing.
TEST(ConfigActionTitlesTest, AnUnnamedApplicationItemTakesTheNameItsDesktopEntryGives)
{
    // Records each path the reader is asked for; the reader captures it by reference, so it
    // collects over all rows and is checked once at the end.
    QStringList asked;
    // Takes the place of reading real desktop entries and gives the three possible answers: a name
    // with spaces around it, a blank name, and nothing.
    const ApplicationNameReading names = [&asked](const QString &path) -> std::optional<QString> {
        asked.append(path);
        // An exact comparison. The row's path has spaces around it, so this matches only if the
        // path is trimmed before the lookup.
        if (path == u"/usr/share/applications/fc.desktop")
            return u" Fixture Calculator "_s;
        // A blank name must count as no name, so the title falls back to "blank", taken from the
        // file.
        if (path == u"/usr/share/applications/blank.desktop")
            return u"  "_s;
        return std::nullopt;
    };
    struct Row
    {
        const char *name;
        QString path;
        QString title;
    };
    const Row rows[] = {
        { "the entry's name, trimmed", u"  /usr/share/applications/fc.desktop "_s, u"Fixture Calculator"_s },
        { "a blank name: the file's", u"/usr/share/applications/blank.desktop"_s, u"blank"_s },
        { "no name to read: the file's", u"/usr/bin/xterm"_s, u"xterm"_s },
        { "no path: the fixed text", QString(), u"Application"_s },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new item for each row, so the name "Mine" set at the end of one pass does not hide the
        // title checked in the next.
        ConfigItem item;
        item.type = ItemType::Action;
        item.action = makeAction(u"core.application"_s, u"open"_s, text(u"path"_s, row.path));
        EXPECT_EQ(displayName(item, std::nullopt, names), row.title);
        // The provider is made without a manager, so no descriptor can help; the name reader alone
        // must lead to the same text as displayName.
        EXPECT_EQ(makeActionSummaryProvider({}, names)(*item.action), row.title);
        // Set only after the unnamed checks. The same reader is passed again, to show that it
        // cannot override the item's own name.
        item.name = u"Mine"_s;
        EXPECT_EQ(displayName(item, std::nullopt, names), u"Mine"_s) << "a name of the item's own wins";
    }
    // A null QString equals any empty one, so this covers both. It holds for the last row only if
    // the lookup is skipped when there is no path.
    EXPECT_FALSE(asked.contains(QString())) << "a blank path is never looked up";
}

// The detail is the one parameter that tells two uses of the same operation apart: the workspace
// for three operations, the monitor pattern for three others. It is trimmed, and a blank or
// non-string value gives nullopt, so no empty detail reaches a summary.
TEST(ConfigActionTitlesTest, AerospaceActionDetail)
{
    // Both values are JSONValue, so a row can pass a number for the operation or for the detail.
    const auto params = [](const JSONValue &operation, const QString &key, const JSONValue &value) {
        return JSONObject { { u"operation"_s, operation }, { key, value } };
    };
    const QString aerospace = u"core.aerospace"_s;
    struct Row
    {
        const char *name;
        QString pluginID;
        JSONObject params;
        std::optional<QString> expected;
    };
    // Each operation reads only its own key: "workspace-name" ignores a monitor pattern, and
    // "workspace-next" has no detail even when a workspace is given. The detail is trimmed but the
    // operation is not, so " workspace-name" matches nothing.
    const std::vector<Row> rows {
        { "workspace-name", aerospace, params(u"workspace-name"_s, u"workspace"_s, u" 3 "_s), u"3"_s },
        { "summon-workspace", aerospace, params(u"summon-workspace"_s, u"workspace"_s, u"mail"_s), u"mail"_s },
        { "move-node-to-workspace-name", aerospace, params(u"move-node-to-workspace-name"_s, u"workspace"_s, u"2"_s),
            u"2"_s },
        { "focus-monitor-pattern", aerospace, params(u"focus-monitor-pattern"_s, u"monitorPattern"_s, u"main"_s),
            u"main"_s },
        { "move-node-to-monitor-pattern", aerospace,
            params(u"move-node-to-monitor-pattern"_s, u"monitorPattern"_s, u"^dell"_s), u"^dell"_s },
        { "move-workspace-to-monitor-pattern", aerospace,
            params(u"move-workspace-to-monitor-pattern"_s, u"monitorPattern"_s, u"2"_s), u"2"_s },
        { "the other key is not read", aerospace, params(u"workspace-name"_s, u"monitorPattern"_s, u"main"_s),
            std::nullopt },
        { "operation without detail", aerospace, params(u"workspace-next"_s, u"workspace"_s, u"3"_s), std::nullopt },
        { "blank detail", aerospace, params(u"workspace-name"_s, u"workspace"_s, u" \n"_s), std::nullopt },
        { "number detail", aerospace, params(u"workspace-name"_s, u"workspace"_s, 3), std::nullopt },
        { "operation is not trimmed", aerospace, params(u" workspace-name"_s, u"workspace"_s, u"3"_s), std::nullopt },
        { "number operation", aerospace, params(1, u"workspace"_s, u"3"_s), std::nullopt },
        { "another plugin", u"core.other"_s, params(u"workspace-name"_s, u"workspace"_s, u"3"_s), std::nullopt },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(aerospaceActionDetail(row.pluginID, row.params), row.expected);
    }
}

TEST(ConfigActionTitlesTest, TitlesAndSummaries)
{
    // Has a name and no fields, so a title of "Described" shows that the descriptor's name was
    // used as the fallback.
    const PluginActionDescriptor named = actionFromJson(R"({"id":"x","name":"Described"})");
    // The second option has the number 2 as its value. A parameter with the text "2" must not
    // match it, so the title stays "2" instead of "Number".
    const PluginActionDescriptor arrange = actionFromJson(R"({"id":"arrange","name":"Arrange",
        "parametersSchema":[{"key":"arrangement","type":"enum","options":[
          {"label":"Left Half","value":"leftHalf"},{"label":"Number","value":2}]}]})");
    // A window-manager style action: its main element is the chosen operation.
    const PluginActionDescriptor command = actionFromJson(R"({"id":"command","name":"AeroSpace Command",
        "mainElementKey":"operation","parametersSchema":[
          {"key":"operation","type":"enum","options":[{"label":"Summon workspace","value":"summon-workspace"},
            {"label":"Close window","value":"close"}]},
          {"key":"workspace","type":"string","dependsOn":"operation","visibleWhen":["summon-workspace"]}]})");
    // The main element "kind" is visible only while "mode" is "b", and "mode" defaults to "a".
    // With just kind "k" the title is therefore the action's name, "Hidden"; adding mode "b"
    // brings in the option label "K".
    const PluginActionDescriptor hiddenMain = actionFromJson(R"({"id":"h","name":"Hidden","mainElementKey":"kind",
        "parametersSchema":[{"key":"mode","type":"enum","default":"a"},
          {"key":"kind","type":"enum","dependsOn":"mode","visibleWhen":["b"],"options":[{"label":"K","value":"k"}]}]})");
    // A main element that is a plain string field has no option labels, so its value "v" is not
    // used and the title is the action's name.
    const PluginActionDescriptor textMain = actionFromJson(R"({"id":"t","name":"Text main","mainElementKey":"value",
        "parametersSchema":[{"key":"value","type":"string"}]})");
    // The outer main element "none" names no field; the form carries its own, "pick". The value
    // "p" must be found through the form and give "Picked".
    const PluginActionDescriptor formMain = actionFromJson(R"({"id":"f","name":"Forms","mainElementKey":"none",
        "forms":[{"id":"one","mainElementKey":"pick","parametersSchema":[
          {"key":"pick","type":"enum","options":[{"label":"Picked","value":"p"}]}]}]})");
    // Stays empty; it is the descriptor for actions whose plugin is not known. Built-in kinds then
    // use a set text such as "Shell command", and others show "plugin / action".
    const std::optional<PluginActionDescriptor> none;
    const QString aerospace = u"core.aerospace"_s;

    struct Row
    {
        const char *name;
        ConfigAction action;
        std::optional<PluginActionDescriptor> descriptor;
        QString title;
        QString summary;
    };
    // For a shell command the outer blanks go first and then the first line is taken, so "\n  make
    // all \nmake test" gives the title "make all " with its trailing space, while the summary is
    // "make all". In shortcuts "cmd" is shown as "super". An application path or a shell command
    // wins over a descriptor; the descriptor's name is used only when that parameter is blank or
    // absent.
    const std::vector<Row> rows {
        { "application",
            makeAction(
                u"core.application"_s, u"open"_s, text(u"path"_s, u"/System/Applications/Utilities/Terminal.app"_s)),
            none, u"Terminal"_s, u"Terminal"_s },
        { "application, desktop entry",
            makeAction(u"core.application"_s, u"open"_s, text(u"path"_s, u"/usr/share/applications/xterm.desktop"_s)),
            named, u"xterm"_s, u"xterm"_s },
        { "application without path", makeAction(u"core.application"_s, u"open"_s, text(u"path"_s, QString())), none,
            u"Application"_s, u"Application"_s },
        { "application without path, described", makeAction(u"core.application"_s, u"open"_s), named, u"Described"_s,
            u"Described"_s },
        { "application path not a string",
            makeAction(u"core.application"_s, u"open"_s, JSONObject { { u"path"_s, JSONValue(1) } }), none,
            u"Application"_s, u"Application"_s },
        { "shell, two lines", makeAction(u"core.shell"_s, u"run"_s, text(u"command"_s, u"\n  make all \nmake test"_s)),
            none, u"make all "_s, u"make all"_s },
        { "shell, CR LF", makeAction(u"core.shell"_s, u"run"_s, text(u"command"_s, u"first\r\nsecond"_s)), none,
            u"first"_s, u"first"_s },
        { "shell, blank", makeAction(u"core.shell"_s, u"run"_s, text(u"command"_s, u" \n "_s)), none,
            u"Shell command"_s, u"Shell command"_s },
        { "shell, blank, described", makeAction(u"core.shell"_s, u"run"_s), named, u"Described"_s, u"Described"_s },
        { "arrangement", makeAction(u"core.window"_s, u"arrange"_s, text(u"arrangement"_s, u" leftHalf "_s)), none,
            u"leftHalf"_s, u"leftHalf"_s },
        { "arrangement with its option label",
            makeAction(u"core.window"_s, u"arrange"_s, text(u"arrangement"_s, u" leftHalf "_s)), arrange,
            u"Left Half"_s, u"Left Half"_s },
        { "arrangement without an option",
            makeAction(u"core.window"_s, u"arrange"_s, text(u"arrangement"_s, u"center"_s)), arrange, u"center"_s,
            u"center"_s },
        { "arrangement matches string options only",
            makeAction(u"core.window"_s, u"arrange"_s, text(u"arrangement"_s, u"2"_s)), arrange, u"2"_s, u"2"_s },
        { "arrangement blank", makeAction(u"core.window"_s, u"arrange"_s), none, u"Window arrangement"_s,
            u"Window arrangement"_s },
        { "shortcut", makeAction(u"core.shortcut"_s, u"press"_s, text(u"shortcut"_s, u" cmd+shift+4 "_s)), none,
            u"super+shift+4"_s, u"super+shift+4"_s },
        { "shortcut without the Super key",
            makeAction(u"core.shortcut"_s, u"press"_s, text(u"shortcut"_s, u"ctrl+j"_s)), none, u"ctrl+j"_s,
            u"ctrl+j"_s },
        { "shortcut blank", makeAction(u"core.shortcut"_s, u"press"_s), none, u"Keyboard shortcut"_s,
            u"Keyboard shortcut"_s },
        { "other without descriptor", makeAction(u"acme.tools"_s, u"do"_s), none, u"acme.tools / do"_s,
            u"acme.tools / do"_s },
        { "other: the label of the chosen operation",
            makeAction(aerospace, u"command"_s, text(u"operation"_s, u"close"_s)), command, u"Close window"_s,
            u"Close window"_s },
        { "summary with the workspace",
            makeAction(aerospace, u"command"_s,
                JSONObject {
                    { u"operation"_s, JSONValue(u"summon-workspace"_s) }, { u"workspace"_s, JSONValue(u" 3 "_s) } }),
            command, u"Summon workspace"_s, u"Summon workspace \u2022 3"_s },
        { "summary with the workspace, without descriptor",
            makeAction(aerospace, u"command"_s,
                JSONObject {
                    { u"operation"_s, JSONValue(u"summon-workspace"_s) }, { u"workspace"_s, JSONValue(u"3"_s) } }),
            none, u"core.aerospace / command"_s, u"core.aerospace / command \u2022 3"_s },
        { "other: unknown option value", makeAction(aerospace, u"command"_s, text(u"operation"_s, u"nope"_s)), command,
            u"AeroSpace Command"_s, u"AeroSpace Command"_s },
        { "other: the option value is trimmed", makeAction(aerospace, u"command"_s, text(u"operation"_s, u" close "_s)),
            command, u"Close window"_s, u"Close window"_s },
        { "other: empty operation", makeAction(aerospace, u"command"_s, text(u"operation"_s, QString())), command,
            u"AeroSpace Command"_s, u"AeroSpace Command"_s },
        { "other: main element hidden", makeAction(u"p"_s, u"h"_s, text(u"kind"_s, u"k"_s)), hiddenMain, u"Hidden"_s,
            u"Hidden"_s },
        { "other: main element shown",
            makeAction(
                u"p"_s, u"h"_s, JSONObject { { u"kind"_s, JSONValue(u"k"_s) }, { u"mode"_s, JSONValue(u"b"_s) } }),
            hiddenMain, u"K"_s, u"K"_s },
        { "other: main element not a choice", makeAction(u"p"_s, u"t"_s, text(u"value"_s, u"v"_s)), textMain,
            u"Text main"_s, u"Text main"_s },
        { "other: no main element", makeAction(u"p"_s, u"x"_s), named, u"Described"_s, u"Described"_s },
        { "other: the form's main element", makeAction(u"p"_s, u"f"_s, text(u"pick"_s, u"p"_s)), formMain, u"Picked"_s,
            u"Picked"_s },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The title comes from the action and the descriptor alone, so a workspace or monitor
        // detail must not appear in it.
        EXPECT_EQ(displayTitle(row.action, row.descriptor), row.title);
        EXPECT_EQ(summary(row.action, row.descriptor), row.summary);
    }
}

// An item's own name wins once trimmed, and a blank one falls back to the action's summary. The
// same item is changed step by step, so the order of the steps matters.
TEST(ConfigActionTitlesTest, DisplayName)
{
    ConfigItem item;
    item.type = ItemType::Action;
    item.name = u"  Work mail \n"_s;
    item.action = makeAction(u"core.shell"_s, u"run"_s, text(u"command"_s, u"mutt"_s));
    EXPECT_EQ(displayName(item, std::nullopt), u"Work mail"_s);

    // Blanks alone do not count as a name, so the shell command's first line takes over.
    item.name = u"   "_s;
    EXPECT_EQ(displayName(item, std::nullopt), u"mutt"_s);

    item.action = makeAction(u"core.aerospace"_s, u"command"_s,
        JSONObject { { u"operation"_s, JSONValue(u"workspace-name"_s) }, { u"workspace"_s, JSONValue(u"3"_s) } });
    // The descriptor has no fields, so the title is just "T"; the added workspace shows that
    // displayName uses the summary and not the bare title.
    EXPECT_EQ(displayName(item, actionFromJson(R"({"id":"command","name":"T"})")), u"T \u2022 3"_s);

    // The name is still blank from the step above. With no action either, nothing is left to show
    // and the result is empty.
    item.action.reset();
    EXPECT_EQ(displayName(item, std::nullopt), QString());

    ConfigItem group;
    group.type = ItemType::Group;
    group.name = QString();
    // The group is given an action on purpose: only an item of type Action may borrow a name from
    // it, so the unnamed group must stay empty and not become "mutt".
    group.action = makeAction(u"core.shell"_s, u"run"_s, text(u"command"_s, u"mutt"_s));
    EXPECT_EQ(displayName(group, std::nullopt), QString());
    group.name = u" Work "_s;
    EXPECT_EQ(displayName(group, std::nullopt), u"Work"_s);
}

} // namespace
} // namespace pellix

namespace pellix {
namespace {

// The summary that names unnamed overlay rows, with the manifests of the bundled packages.
TEST(ActionSummaryProviderTest, UsesTheActivePluginsDescriptors)
{
    // Declared before the manager, so it outlives it; the manager is given only a pointer.
    test::InMemoryUserDefaults defaults;
    PluginManager::Dependencies dependencies;
    dependencies.userDefaults = &defaults;
    dependencies.bundledPluginsPath = QStringLiteral(PELLIX_BINARY_DIR) + u"/share/pellix/plugins"_s;
    // Must exist before the manager is created: without the tool on PATH the package would not be
    // active, and its descriptor could not supply "Summon workspace".
    const test::StandInProgramOnPath aerospace(u"aerospace"_s);
    // Held by a shared pointer, so the test can drop the manager while the provider lives on.
    auto manager = std::make_shared<PluginManager>(dependencies);
    // Made once and used both before and after the manager is gone, so it has to look the
    // descriptor up on each call and must not keep the manager alive.
    const auto provider = makeActionSummaryProvider(manager);

    const ConfigAction summon { u"core.aerospace"_s, u"command"_s,
        JSONObject { { u"operation"_s, JSONValue(u"summon-workspace"_s) }, { u"workspace"_s, JSONValue(u"3"_s) } } };
    EXPECT_EQ(provider(summon), u"Summon workspace \u2022 3"_s);
    const ConfigAction terminal { u"core.application"_s, u"open"_s,
        JSONObject { { u"path"_s, JSONValue(u"/usr/share/applications/xterm.desktop"_s) } } };
    EXPECT_EQ(provider(terminal), u"xterm"_s);
    // No plugin has this identifier, so there is no descriptor and both identifiers are shown.
    const ConfigAction unknown { u"acme.none"_s, u"do"_s, {} };
    EXPECT_EQ(provider(unknown), u"acme.none / do"_s);

    // Once the catalogue is gone, titles fall back to their texts without descriptor.
    manager.reset();
    // The detail is still there because it is read from the action's parameters; only the label
    // "Summon workspace" needed the descriptor.
    EXPECT_EQ(provider(summon), u"core.aerospace / command \u2022 3"_s);
}

} // namespace
} // namespace pellix
