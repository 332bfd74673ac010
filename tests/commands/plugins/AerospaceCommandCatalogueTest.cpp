/*
 * Holds the AeroSpace operation list to a hand-written table and follows it through the code that
 * uses it. The first two tests look up a description and a sample command by identifier, for
 * listed and then for unlisted operations. The next two parse small field schemas from JSON and
 * check what a field derives from the chosen operation: its details, and the boundary choices it
 * offers. The last reads the plugin.json under the build directory and compares its options with
 * the same list, so it needs a built tree. A new, renamed or reordered operation therefore has to
 * change in the table, the list and the manifest together.
 */
#include "commands/plugins/AerospaceCommandCatalogue.h"

#include "PluginSchemaJSON.h"
#include "commands/plugins/PluginManifest.h"

#include <QFile>

#include <gtest/gtest.h>

#include <set>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

using test::fieldFromJson;

// One expected entry. The strings are plain ASCII, so fromLatin1 turns them into QString without
// loss before they are compared.
struct CatalogueRow
{
    // Compared exactly, with case and hyphens; it is both the expected identifier and the key for
    // the lookup.
    const char *operation;
    const char *description;
    // The whole sample line, program name included. Words such as "work" or "+20" are sample
    // values, and "<pattern>" is literal text here.
    const char *commandLine;
};

// The catalogue as documented, entry by entry and in order.
const CatalogueRow kDocumentedCatalogue[] = {
    { "focus-left", "Moves focus to the window on the left.", "aerospace focus left" },
    { "focus-right", "Moves focus to the window on the right.", "aerospace focus right" },
    { "focus-up", "Moves focus to the window above.", "aerospace focus up" },
    { "focus-down", "Moves focus to the window below.", "aerospace focus down" },
    { "focus-dfs-next", "Moves to the next window in DFS order.", "aerospace focus dfs-next" },
    { "focus-dfs-prev", "Moves to the previous window in DFS order.", "aerospace focus dfs-prev" },
    { "focus-back-and-forth", "Returns to the previously focused window.", "aerospace focus-back-and-forth" },
    { "focus-monitor-left", "Moves focus to the monitor on the left.", "aerospace focus-monitor left" },
    { "focus-monitor-right", "Moves focus to the monitor on the right.", "aerospace focus-monitor right" },
    { "focus-monitor-up", "Moves focus to the monitor above.", "aerospace focus-monitor up" },
    { "focus-monitor-down", "Moves focus to the monitor below.", "aerospace focus-monitor down" },
    { "focus-monitor-next", "Moves focus to the next monitor.", "aerospace focus-monitor next" },
    { "focus-monitor-prev", "Moves focus to the previous monitor.", "aerospace focus-monitor prev" },
    { "focus-monitor-pattern", "Moves focus to the monitor matching a pattern.", "aerospace focus-monitor <pattern>" },
    { "workspace-name", "Switches to the specified workspace.", "aerospace workspace work" },
    { "workspace-next", "Moves to the next workspace.", "aerospace workspace next" },
    { "workspace-prev", "Moves to the previous workspace.", "aerospace workspace prev" },
    { "workspace-back-and-forth", "Returns to the last used workspace.", "aerospace workspace-back-and-forth" },
    { "summon-workspace", "Brings the specified workspace to the current monitor.", "aerospace summon-workspace work" },
    { "move-left", "Moves the active window to the container on the left.", "aerospace move left" },
    { "move-right", "Moves the active window to the container on the right.", "aerospace move right" },
    { "move-up", "Moves the active window to the container above.", "aerospace move up" },
    { "move-down", "Moves the active window to the container below.", "aerospace move down" },
    { "move-node-to-workspace-name", "Moves the active window to the specified workspace.",
        "aerospace move-node-to-workspace work" },
    { "move-node-to-workspace-next", "Moves the active window to the next workspace.",
        "aerospace move-node-to-workspace next" },
    { "move-node-to-workspace-prev", "Moves the active window to the previous workspace.",
        "aerospace move-node-to-workspace prev" },
    { "move-node-to-monitor-left", "Moves the active window to the monitor on the left.",
        "aerospace move-node-to-monitor left" },
    { "move-node-to-monitor-right", "Moves the active window to the monitor on the right.",
        "aerospace move-node-to-monitor right" },
    { "move-node-to-monitor-up", "Moves the active window to the monitor above.", "aerospace move-node-to-monitor up" },
    { "move-node-to-monitor-down", "Moves the active window to the monitor below.",
        "aerospace move-node-to-monitor down" },
    { "move-node-to-monitor-next", "Moves the active window to the next monitor.",
        "aerospace move-node-to-monitor next" },
    { "move-node-to-monitor-prev", "Moves the active window to the previous monitor.",
        "aerospace move-node-to-monitor prev" },
    { "move-node-to-monitor-pattern", "Moves the active window to the monitor matching a pattern.",
        "aerospace move-node-to-monitor <pattern>" },
    { "move-workspace-to-monitor-left", "Moves the workspace to the monitor on the left.",
        "aerospace move-workspace-to-monitor left" },
    { "move-workspace-to-monitor-right", "Moves the workspace to the monitor on the right.",
        "aerospace move-workspace-to-monitor right" },
    { "move-workspace-to-monitor-up", "Moves the workspace to the monitor above.",
        "aerospace move-workspace-to-monitor up" },
    { "move-workspace-to-monitor-down", "Moves the workspace to the monitor below.",
        "aerospace move-workspace-to-monitor down" },
    { "move-workspace-to-monitor-next", "Moves the workspace to the next monitor.",
        "aerospace move-workspace-to-monitor next" },
    { "move-workspace-to-monitor-prev", "Moves the workspace to the previous monitor.",
        "aerospace move-workspace-to-monitor prev" },
    { "move-workspace-to-monitor-pattern", "Moves the workspace to the monitor matching a pattern.",
        "aerospace move-workspace-to-monitor <pattern>" },
    { "balance-sizes", "Balances container sizes in the workspace.", "aerospace balance-sizes" },
    { "close", "Closes the current window.", "aerospace close" },
    { "close-all-windows-but-current", "Closes all windows except the active one.",
        "aerospace close-all-windows-but-current" },
    { "enable", "Enables or disables the mode depending on the configured state.", "aerospace enable on" },
    { "flatten-workspace-tree", "Flattens the active workspace tree.", "aerospace flatten-workspace-tree" },
    { "fullscreen", "Toggles fullscreen for the current window.", "aerospace fullscreen on" },
    { "macos-native-fullscreen", "Uses macOS native fullscreen.", "aerospace macos-native-fullscreen toggle" },
    { "macos-native-minimize", "Minimizes the current window using native macOS behavior.",
        "aerospace macos-native-minimize" },
    { "join-with-left", "Joins the current window with the container on the left.", "aerospace join-with left" },
    { "join-with-right", "Joins the current window with the container on the right.", "aerospace join-with right" },
    { "join-with-up", "Joins the current window with the container above.", "aerospace join-with up" },
    { "join-with-down", "Joins the current window with the container below.", "aerospace join-with down" },
    { "layout-set", "Sets a specific container layout.", "aerospace layout tiles" },
    { "layout-toggle-floating-tiling", "Toggles between floating and tiling.", "aerospace layout floating tiling" },
    { "layout-toggle-tiles-accordion", "Toggles between tiles and accordion.", "aerospace layout tiles accordion" },
    { "layout-toggle-orientation", "Toggles the layout orientation.", "aerospace layout horizontal vertical" },
    { "resize", "Resizes the active container.", "aerospace resize width +20" },
    { "split", "Splits the current container in the selected orientation.", "aerospace split vertical" },
    { "swap-left", "Swaps the active window with the neighbor on the left.", "aerospace swap left" },
    { "swap-right", "Swaps the active window with the neighbor on the right.", "aerospace swap right" },
    { "swap-up", "Swaps the active window with the neighbor above.", "aerospace swap up" },
    { "swap-down", "Swaps the active window with the neighbor below.", "aerospace swap down" },
    { "swap-dfs-next", "Swaps the active window with the next one in DFS order.", "aerospace swap dfs-next" },
    { "swap-dfs-prev", "Swaps the active window with the previous one in DFS order.", "aerospace swap dfs-prev" },
    { "reload-config", "Reloads the AeroSpace configuration.", "aerospace reload-config" },
    { "mode", "Switches to the specified shortcut mode.", "aerospace mode main" },
    { "trigger-binding", "Triggers the specified binding as if it were pressed.", "aerospace trigger-binding alt-tab" },
    { "move-mouse", "Moves the cursor to the selected position.", "aerospace move-mouse monitor-force-center" },
};

// Walks the list and the table in step, so an entry in the wrong place fails even when its own
// texts are right. For index 0 the identifier must be "focus-left" and the lookup must return that
// row's description with "aerospace focus left".
TEST(AerospaceCommandCatalogueTest, EveryEntryAsDocumented)
{
    const auto operations = aerospaceOperations();
    // Must stop the test rather than just record a failure: the loop counts by the operation list
    // but indexes the table, so a longer list would read past the table's end.
    ASSERT_EQ(operations.size(), std::size(kDocumentedCatalogue));
    // Collects the labels over the whole loop so that a repeat is caught wherever it stands. The
    // table has no label column; labels are only required to be filled and distinct.
    std::set<QString> labels;
    for (size_t i = 0; i < operations.size(); ++i) {
        const CatalogueRow &row = kDocumentedCatalogue[i];
        SCOPED_TRACE(row.operation);
        EXPECT_EQ(QString::fromUtf16(operations[i].identifier), QString::fromLatin1(row.operation));
        // Looks up by the table's identifier, not by the list's, so this check does not depend on
        // the one above having passed.
        EXPECT_EQ(aerospaceCommandCatalogue(QString::fromLatin1(row.operation)),
            std::pair(QString::fromLatin1(row.description), QString::fromLatin1(row.commandLine)));
        const QString label = QString::fromUtf16(operations[i].label);
        // Trimmed first, so a label made only of spaces counts as empty.
        EXPECT_FALSE(label.trimmed().isEmpty());
        // The second member of insert's result is false when the label is already in the set,
        // which is how a duplicate shows.
        EXPECT_TRUE(labels.insert(label).second) << "label used twice: " << label.toStdString();
    }
}

// An identifier that is not listed still gives a usable pair: a generic sentence, and "aerospace "
// followed by the identifier with each hyphen turned into a space. The match is exact, so a change
// of case or a leading space is enough to land here.
TEST(AerospaceCommandCatalogueTest, UnknownOperationsFallBack)
{
    const QString generic = u"Executes the selected AeroSpace command."_s;
    struct Row
    {
        const char *operation;
        const char *commandLine;
    };
    // Nothing is trimmed or collapsed. The leading space of " focus-left" follows the one after
    // the program name, giving two spaces; "--x" becomes two spaces and an x, giving three in all;
    // the empty identifier leaves just "aerospace " with its trailing space.
    const std::vector<Row> rows {
        { "join-with-front-left", "aerospace join with front left" },
        { "FOCUS-LEFT", "aerospace FOCUS LEFT" },
        { " focus-left", "aerospace  focus left" },
        { "", "aerospace " },
        { "--x", "aerospace   x" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.operation);
        EXPECT_EQ(aerospaceCommandCatalogue(QString::fromLatin1(row.operation)),
            std::pair(generic, QString::fromLatin1(row.commandLine)));
    }
}

// Details exist only for the field with key "operation" in the plugin "core.aerospace"; another
// key, another plugin or no plugin gives nullopt. Within that, the operation comes from the
// parameters if it is a string, then from the field's default, then from "focus-left".
TEST(AerospaceCommandCatalogueTest, OperationDetails)
{
    const PluginFieldSchema withDefault = fieldFromJson(R"({"key":"operation","type":"enum","default":"close"})");
    // The default 2 is flattened to the text "2.0". No operation has that identifier, so the
    // generic sentence and "aerospace 2.0" are expected.
    const PluginFieldSchema numberDefault = fieldFromJson(R"({"key":"operation","type":"enum","default":2})");
    const PluginFieldSchema noDefault = fieldFromJson(R"({"key":"operation","type":"enum"})");
    // Differs from the others in its key, which is what must make the details disappear even
    // though the parameters name a valid operation.
    const PluginFieldSchema otherKey = fieldFromJson(R"({"key":"workspace","type":"string"})");
    const QString aerospace = u"core.aerospace"_s;
    // Takes a JSONValue rather than a string so that rows can pass a number or an explicit null,
    // both of which must behave like an absent operation.
    const auto op = [](const JSONValue &value) { return JSONObject { { u"operation"_s, value } }; };
    // Takes the expected pair from the catalogue itself, so these rows test which operation is
    // picked, not its texts; the texts are pinned by the tests above.
    const auto details = [](const QString &operation) { return aerospaceCommandCatalogue(operation); };
    struct Row
    {
        const char *name;
        PluginFieldSchema field;
        std::optional<QString> pluginID;
        JSONObject params;
        // nullopt means the field has no details at all, which is different from the generic pair
        // an unknown operation gets.
        std::optional<std::pair<QString, QString>> expected;
    };
    const std::vector<Row> rows {
        { "the chosen operation", withDefault, aerospace, op(u"summon-workspace"_s), details(u"summon-workspace"_s) },
        { "no operation: the default", withDefault, aerospace, {}, details(u"close"_s) },
        { "a number operation: the default", withDefault, aerospace, op(5), details(u"close"_s) },
        { "a null operation: the default", withDefault, aerospace, op(JSONValue()), details(u"close"_s) },
        { "a number default: its flattened text", numberDefault, aerospace, {},
            std::pair(u"Executes the selected AeroSpace command."_s, u"aerospace 2.0"_s) },
        { "no operation, no default: focus-left", noDefault, aerospace, {},
            std::pair(u"Moves focus to the window on the left."_s, u"aerospace focus left"_s) },
        { "an unknown operation", noDefault, aerospace, op(u"join-with-front-left"_s),
            details(u"join-with-front-left"_s) },
        { "another plugin", withDefault, u"core.other"_s, op(u"close"_s), std::nullopt },
        { "no plugin", withDefault, std::nullopt, op(u"close"_s), std::nullopt },
        { "another field", otherKey, aerospace, op(u"close"_s), std::nullopt },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The parameters are passed whole, since the field picks its own key out of them.
        EXPECT_EQ(row.field.aerospaceOperationDetails(row.pluginID, row.params), row.expected);
    }
}

// The choices offered at a boundary depend on the operation: the focus rows get both wrap choices,
// the DFS focus rows lose the one for all monitors, and the move rows get the implicit container
// instead. For other operations the manifest's own options stay.
TEST(AerospaceCommandCatalogueTest, BoundaryChoices)
{
    // The single option "Manifest" cannot be confused with a built-in choice, so it shows whether
    // the options were replaced. The visibleWhen pattern names only focus operations, yet the move
    // rows still expect new choices: the replacement does not depend on the field being visible.
    const PluginFieldSchema boundaries = fieldFromJson(R"({"key":"boundariesAction","type":"enum","title":"At the Edge",
        "default":"stop","dependsOn":"operation","visibleWhen":["focus-*"],"options":[{"label":"Manifest","value":"m"}]})");
    // A field with another key; it must come back unchanged for every row.
    const PluginFieldSchema other = fieldFromJson(R"({"key":"operation","type":"enum",
        "options":[{"label":"Manifest","value":"m"}]})");
    // Flattens the options to one string such as "Stop=stop, Fail=fail", so that one comparison
    // covers labels, values, number and order. A field without options gives an empty string.
    const auto labelsAndValues = [](const PluginFieldSchema &field) {
        QStringList texts;
        for (const PluginFieldOption &option : field.options.value_or(QList<PluginFieldOption>()))
            texts.append(option.label + u'=' + option.value.toString());
        return texts.join(u", "_s);
    };
    const QString focus = u"Stop=stop, Fail=fail, Wrap around workspace=wrap-around-the-workspace, "
                          u"Wrap around monitors=wrap-around-all-monitors"_s;
    // DFS order has its own shorter list, so these two rows must not be caught by the rule for the
    // rest of the focus operations.
    const QString dfs = u"Stop=stop, Fail=fail, Wrap around workspace=wrap-around-the-workspace"_s;
    const QString move = u"Stop=stop, Fail=fail, Create container=create-implicit-container"_s;
    struct Row
    {
        const char *operation;
        QString expected;
    };
    // "move-mouse" is here on purpose: it gets the same choices as "move-left" although it moves
    // the cursor and not a window. "FOCUS-LEFT" keeps the manifest's option, so case matters here
    // as it does in the lookup.
    const std::vector<Row> rows {
        { "focus-left", focus },
        { "focus-monitor-pattern", focus },
        { "focus-back-and-forth", focus },
        { "focus-dfs-next", dfs },
        { "focus-dfs-prev", dfs },
        { "move-left", move },
        { "move-mouse", move },
        { "move-node-to-workspace-name", move },
        { "workspace-next", u"Manifest=m"_s },
        { "swap-left", u"Manifest=m"_s },
        { "2.0", u"Manifest=m"_s },
        { "FOCUS-LEFT", u"Manifest=m"_s },
        { "", u"Manifest=m"_s },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.operation);
        // Returns an adjusted copy; the shared schema must stay as it was parsed, because the next
        // row starts from it again.
        const PluginFieldSchema adjusted = boundaries.applyingAerospaceOptions(QString::fromLatin1(row.operation));
        EXPECT_EQ(labelsAndValues(adjusted), row.expected);
        // Only the choices change.
        PluginFieldSchema withManifestOptions = adjusted;
        // Putting the first options back and comparing the whole schema covers title, default,
        // dependsOn and visibleWhen at once, without naming each field.
        withManifestOptions.options = boundaries.options;
        EXPECT_EQ(withManifestOptions, boundaries);
        EXPECT_EQ(other.applyingAerospaceOptions(QString::fromLatin1(row.operation)), other);
    }
}

} // namespace
} // namespace pellix

namespace pellix {
namespace {

// The bundled package's manifest, as the build generates it from its template and the catalogue.
TEST(AerospaceCommandCatalogueTest, BundledManifestOffersTheCatalogueOperations)
{
    // The path is fixed at compile time through PELLIX_BINARY_DIR, so the test reads the build's
    // output and not a source template.
    QFile file(QStringLiteral(PELLIX_BINARY_DIR) + u"/share/pellix/plugins/core.aerospace/plugin.json"_s);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const DecodeResult<PluginManifest> manifest = PluginManifest::fromJsonText(file.readAll());
    // Has to hold before value() is used below.
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest.value().id, u"core.aerospace"_s);
    // first() on an empty list is not allowed, so an empty action list must end the test here.
    ASSERT_FALSE(manifest.value().actions.isEmpty());
    const PluginActionDescriptor &action = manifest.value().actions.first();
    // Finds the field by key, not by position, so fields may be reordered in the manifest. The
    // iterator points into the manifest held above, which stays alive until the end of the test.
    const auto operation = std::find_if(action.parametersSchema.cbegin(), action.parametersSchema.cend(),
        [](const PluginFieldSchema &field) { return field.key == u"operation"; });
    // Guards the dereferences that follow; the end iterator must not be read.
    ASSERT_NE(operation, action.parametersSchema.cend());
    EXPECT_EQ(operation->type, PluginFieldKind::EnumChoice);
    ASSERT_TRUE(operation->options.has_value());

    // Built from the live list rather than from the table above, so the manifest is compared with
    // what the program uses at run time: the label is shown and the identifier is stored.
    QList<PluginFieldOption> expected;
    for (const AerospaceOperation &entry : aerospaceOperations())
        expected.append(
            PluginFieldOption { QString::fromUtf16(entry.label), JSONValue(QString::fromUtf16(entry.identifier)) });
    // List equality includes order, so the manifest must offer the operations in catalogue order.
    EXPECT_EQ(*operation->options, expected);

    // The boundary field's own choices are the union the operations narrow down.
    const auto boundaries = std::find_if(action.parametersSchema.cbegin(), action.parametersSchema.cend(),
        [](const PluginFieldSchema &field) { return field.key == u"boundariesAction"; });
    ASSERT_NE(boundaries, action.parametersSchema.cend());
    QStringList values;
    for (const PluginFieldOption &option : boundaries->options.value_or(QList<PluginFieldOption>()))
        values.append(option.value.toString());
    // Stop and fail, the two wraps and the implicit container make five values, in this order. The
    // extra parentheses are needed because the preprocessor would otherwise split the braced list
    // at its commas into further macro arguments.
    EXPECT_EQ(values,
        (QStringList { u"stop"_s, u"fail"_s, u"wrap-around-the-workspace"_s, u"wrap-around-all-monitors"_s,
            u"create-implicit-container"_s }));
}

} // namespace
} // namespace pellix
