// The action editor's texts and its submit check over a catalogue with an active plugin, a
// discovered but disabled one, and items holding triggers.

#include "ui/editors/InlineActionEditorRules.h"

#include "commands/plugins/PluginSchemaJSON.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

using test::actionFromJson;

// The exact text expected while the selected action adds no description. The help test compares
// against it alone and as a prefix, so a change of wording is made here once.
const QString kBareHelp = u"Choose what runs after the trigger. Use Edit action to open the Action type picker."_s;

// The active flag sets both isEnabled and the status, but it does not register anything. A
// descriptor built as active still resolves no action until the caller also puts it in
// activePluginsByID, as the fixture does for test.notes.
PluginDescriptor plugin(const QString &id, const QString &name, QList<PluginActionDescriptor> actions, bool active)
{
    PluginDescriptor descriptor;
    descriptor.manifest.id = id;
    descriptor.manifest.name = name;
    descriptor.manifest.actions = std::move(actions);
    descriptor.pluginPath = u"/plugins/"_s + id;
    descriptor.isEnabled = active;
    descriptor.status = active ? PluginStatus::active() : PluginStatus::disabled();
    return descriptor;
}

// Every call creates a fresh random id, so two items with equal names or keys can still be told
// apart by id, which the conflict test relies on.
ConfigItem actionItem(const QString &name, QStringList keys, ConfigAction action)
{
    ConfigItem item;
    item.id = QUuid::createUuid();
    item.name = name;
    item.keys = std::move(keys);
    item.type = ItemType::Action;
    item.action = std::move(action);
    return item;
}

// The members are public because the table rows take the fixture by reference. A TEST_F body
// belongs to a derived class, and C++ does not let it reach protected members through a reference
// to the base.
class InlineActionEditorRulesTest : public testing::Test
{
public:
    // GoogleTest builds a new fixture for each TEST_F, so catalogue changes never reach another
    // test. They do persist between the rows of one table, because the loops reset just the draft.
    InlineActionEditorRulesTest()
    {
        // "write" needs a name and a text, and a target file only in file mode; "peek" needs
        // nothing and has no description.
        const PluginDescriptor notes = plugin(u"test.notes"_s, u"Notes"_s,
            {
                actionFromJson(R"({"id":"write","name":"Write note","description":"Writes a note.",
                    "itemName":{"title":"Name","required":true},
                    "parametersSchema":[
                        {"key":"text","type":"string","required":true},
                        {"key":"mode","type":"enum","default":"inline"},
                        {"key":"target","type":"path","required":true,"dependsOn":"mode","visibleWhen":["file"]}]})"),
                actionFromJson(R"({"id":"peek","name":"Peek","itemName":{"title":"Name","required":false}})"),
            },
            true);
        const PluginDescriptor off
            = plugin(u"test.off"_s, u"Off Plugin"_s, { actionFromJson(R"({"id":"act","name":"Act"})") }, false);
        // Both plugins are discovered, but only test.notes goes into the active map below. That
        // split lets a disabled plugin's display name be found while its actions stay
        // unresolvable.
        plugins.descriptors = { notes, off };
        plugins.activePluginsByID.insert(notes.manifest.id, notes);
        // The two triggers share the first step ctrl+j and differ in the second, so a conflict has
        // to come from the whole sequence. The order matters too: openExisting takes the first
        // entry, and the conflict test expects the second.
        items = {
            actionItem(u"Edited"_s, { u"ctrl+j"_s, u"e"_s }, { u"test.off"_s, u"act"_s, {} }),
            actionItem(u"Terminal"_s, { u"ctrl+j"_s, u"t"_s }, { u"core.shell"_s, u"run"_s, {} }),
        };
    }

    // Called anew for every expectation, so the rules are built from the draft, catalogue and
    // items as they stand at that moment.
    InlineActionEditorRules rules() const
    {
        // The desktop entry's own name, as the live reader gives it.
        return { draft, plugins, items, [](const QString &path) -> std::optional<QString> {
                    if (path == u"/usr/share/applications/org.example.Pad.desktop")
                        return u"Text Pad"_s;
                    return std::nullopt;
                } };
    }

    /// The draft of the first item, opened for editing.
    void openExisting(ConfigAction action)
    {
        // Fills the draft from the first item's id and keys but takes the action from the caller,
        // so a row can store any action without changing the item list. The selected key is left
        // alone; a row that needs one calls select as well.
        draft.existingItemID = items.at(0).id;
        draft.keys = items.at(0).keys;
        // The key has to be taken before the next line moves the action away.
        draft.existingActionKey = actionKey(action);
        draft.existingAction = std::move(action);
    }

    // Replaces the parameters as a whole, so a call without them clears what an earlier call set.
    // The stored action stays in place, which lets rows combine a stored action with a different
    // choice.
    void select(const QString &key, JSONObject params = {})
    {
        draft.selectedActionKey = key;
        draft.actionParams = std::move(params);
    }

    PluginRegistry plugins;
    QList<ConfigItem> items;
    InlineActionEditorState draft;
};

TEST_F(InlineActionEditorRulesTest, TitlesSubtitlesAndUnavailableMessage)
{
    // An empty optional means that the subtitle or the warning must be absent, not that it goes
    // unchecked.
    struct Row
    {
        const char *name;
        std::function<void(InlineActionEditorRulesTest &)> setUp;
        QString title;
        std::optional<QString> subtitle;
        std::optional<QString> unavailable;
    };
    // Read together, the rows fix the precedence of the title: a non-blank name, then the
    // resolving selected action, then the stored action, and at last a plain text that depends on
    // whether an existing item is being edited.
    const std::vector<Row> rows {
        { "new draft without an action", [](auto &) {}, u"New action"_s, std::nullopt, std::nullopt },
        { "existing item without an action", [](auto &t) { t.draft.existingItemID = QUuid::createUuid(); },
            u"Edit action"_s, std::nullopt, std::nullopt },
        { "trimmed name wins over everything",
            [](auto &t) {
                t.draft.name = u"  Daily log \n"_s;
                t.select(u"test.notes::write"_s);
            },
            u"Daily log"_s, u"Notes / Write note"_s, std::nullopt },
        { "blank name, active action selected",
            [](auto &t) {
                // Three spaces trim to nothing, so the title falls through to the selected
                // action's name, Peek.
                t.draft.name = u"   "_s;
                t.select(u"test.notes::peek"_s);
            },
            u"Peek"_s, u"Notes / Peek"_s, std::nullopt },
        { "stored action of a disabled plugin",
            [](auto &t) {
                // The subtitle takes the plugin's display name from the discovered descriptor but
                // keeps the raw action id: "Off Plugin / act", not "Off Plugin / Act". The title
                // and the warning use raw ids for both halves.
                t.openExisting({ u"test.off"_s, u"act"_s, {} });
            },
            u"test.off / act"_s, u"Off Plugin / act"_s, u"Current action is unavailable: test.off / act"_s },
        { "stored action of an undiscovered plugin",
            [](auto &t) {
                t.openExisting({ u"test.gone"_s, u"zap"_s, {} });
            },
            u"test.gone / zap"_s, u"test.gone / zap"_s, u"Current action is unavailable: test.gone / zap"_s },
        { "stored action of an active plugin, no type chosen",
            [](auto &t) {
                // No key is selected here, so the warning appears even though the plugin is
                // active, while the title and subtitle still resolve the stored action to its
                // readable names.
                t.openExisting({ u"test.notes"_s, u"peek"_s, {} });
            },
            u"Peek"_s, u"Notes / Peek"_s, u"Current action is unavailable: test.notes / peek"_s },
        { "stored action with a title of its own",
            [](auto &t) {
                // The command has two lines and the expected title is just the first, "make". The
                // catalogue holds no core.shell, so the subtitle falls back to the ids.
                t.openExisting({ u"core.shell"_s, u"run"_s, { { u"command"_s, JSONValue(u"make\nrun"_s) } } });
            },
            u"make"_s, u"core.shell / run"_s, u"Current action is unavailable: core.shell / run"_s },
        { "key with two separators falls back to the stored action",
            [](auto &t) {
                // The stored action supplies all three texts here, because the key selected next
                // splits into three parts and resolves to nothing.
                t.openExisting({ u"test.off"_s, u"act"_s, {} });
                t.select(u"test.notes::peek::x"_s);
            },
            u"test.off / act"_s, u"Off Plugin / act"_s, u"Current action is unavailable: test.off / act"_s },
        // The list opens a stored item with its own key selected; a removed plugin must still warn.
        { "stored and selected action of a removed plugin",
            [](auto &t) {
                t.openExisting({ u"test.gone"_s, u"zap"_s, {} });
                t.select(u"test.gone::zap"_s);
            },
            u"test.gone / zap"_s, u"test.gone / zap"_s, u"Current action is unavailable: test.gone / zap"_s },
        { "stored action replaced by a resolving choice",
            [](auto &t) {
                // The stored action belongs to a missing plugin, but the choice that follows
                // resolves, so it supplies the texts and the warning disappears.
                t.openExisting({ u"test.gone"_s, u"zap"_s, {} });
                t.select(u"test.notes::peek"_s);
            },
            u"Peek"_s, u"Notes / Peek"_s, std::nullopt },
        // Without its plugin, a stored application is named as the list names it.
        { "stored application of a missing plugin, by its entry's name",
            [](auto &t) {
                t.openExisting({ u"core.application"_s, u"open"_s,
                    { { u"path"_s, JSONValue(u"/usr/share/applications/org.example.Pad.desktop"_s) } } });
            },
            u"Text Pad"_s, u"core.application / open"_s, u"Current action is unavailable: core.application / open"_s },
        { "selected action of a disabled plugin", [](auto &t) { t.select(u"test.off::act"_s); }, u"New action"_s,
            std::nullopt, std::nullopt },
        // A plugin that cannot run says why, while the item is still being edited.
        { "stored action of a plugin whose program is missing",
            [](auto &t) {
                PluginDescriptor tool
                    = plugin(u"test.tool"_s, u"Tool"_s, { actionFromJson(R"({"id":"go","name":"Go"})") }, true);
                // Overrides the active status set by the helper, leaving a plugin that is enabled
                // yet invalid. The reason given here is expected word for word after the ids in
                // the warning.
                tool.status = PluginStatus::invalid(u"The program \"tool\" that this capability runs is not installed."_s);
                // Goes into the discovered list and not into the active map, so the action stays
                // unresolvable. The loop does not undo this, so a row added after this one would
                // also see the plugin.
                t.plugins.descriptors.append(tool);
                t.openExisting({ u"test.tool"_s, u"go"_s, {} });
            },
            u"test.tool / go"_s, u"Tool / go"_s,
            u"Current action is unavailable: test.tool / go. The program \"tool\" that this capability runs is not "
            u"installed."_s },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the previous row's name, selection and stored action, any of which would change
        // the texts of the next row.
        draft = {};
        row.setUp(*this);
        EXPECT_EQ(rules().headerTitle(), row.title);
        EXPECT_EQ(rules().headerSubtitle(), row.subtitle);
        EXPECT_EQ(rules().unavailableActionMessage(), row.unavailable);
    }
}

TEST_F(InlineActionEditorRulesTest, ActionDescriptorOnlyForOneSeparatorAndActivePlugins)
{
    // A key resolves when it has exactly one separator, its plugin is active and the action id
    // matches in case. The last key has its single separator but two empty halves, so it finds
    // nothing.
    const std::vector<std::pair<QString, std::optional<QString>>> rows {
        { u"test.notes::write"_s, u"Write note"_s },
        { u"test.notes"_s, std::nullopt },
        { u"test.notes::write::x"_s, std::nullopt },
        { u"test.notes::Write"_s, std::nullopt },
        { u"test.off::act"_s, std::nullopt },
        { u"::"_s, std::nullopt },
    };
    for (const auto &[key, name] : rows) {
        SCOPED_TRACE(key.toStdString());
        const auto descriptor = rules().actionDescriptor(key);
        // Comparing optional names checks in one step both whether a descriptor was found and
        // whether it is the right one.
        EXPECT_EQ(descriptor ? std::optional(descriptor->name) : std::nullopt, name);
    }
}

TEST_F(InlineActionEditorRulesTest, HelpTextNamesTheSelectedDescription)
{
    EXPECT_EQ(rules().actionTypeHelpText(), kBareHelp);
    select(u"test.notes::write"_s);
    EXPECT_EQ(rules().actionTypeHelpText(), kBareHelp + u"\n\nSelected action: Writes a note."_s);
    select(u"test.notes::peek"_s);
    EXPECT_EQ(rules().actionTypeHelpText(), kBareHelp) << "an empty description adds nothing";
}

TEST_F(InlineActionEditorRulesTest, NameAndActionChecks)
{
    EXPECT_EQ(rules().actionError(), u"Action is required."_s);
    // The name is empty here, yet there is no error: the requirement comes from the chosen action,
    // and none is chosen.
    EXPECT_EQ(rules().nameError(), std::nullopt);
    select(u"test.notes::write"_s);
    EXPECT_EQ(rules().actionError(), std::nullopt);
    draft.name = u" \t "_s;
    EXPECT_EQ(rules().nameError(), u"Name is required."_s);
    draft.name = u"Log"_s;
    EXPECT_EQ(rules().nameError(), std::nullopt);
    draft.name.clear();
    select(u"test.notes::peek"_s);
    EXPECT_EQ(rules().nameError(), std::nullopt) << "a name that is not required";
    // Without this reset the selected peek action would already satisfy the check, and the stored
    // action would not be tested.
    draft = {};
    openExisting({ u"test.off"_s, u"act"_s, {} });
    EXPECT_EQ(rules().actionError(), std::nullopt) << "the stored action counts";
}

TEST_F(InlineActionEditorRulesTest, MissingRequiredParametersFollowVisibility)
{
    EXPECT_TRUE(rules().missingRequiredFieldKeys().isEmpty());
    select(u"test.notes::write"_s);
    // The mode is not set, so its default "inline" applies. The target depends on mode being
    // "file", so it is hidden and not reported although it is required.
    EXPECT_EQ(rules().missingRequiredFieldKeys(), QSet<QString> { u"text"_s });
    select(u"test.notes::write"_s, { { u"text"_s, JSONValue(u"hi"_s) }, { u"mode"_s, JSONValue(u"file"_s) } });
    EXPECT_EQ(rules().missingRequiredFieldKeys(), QSet<QString> { u"target"_s });
    // Text made of spaces counts as missing, and file mode makes the target visible, so both keys
    // are expected.
    select(u"test.notes::write"_s, { { u"text"_s, JSONValue(u"  "_s) }, { u"mode"_s, JSONValue(u"file"_s) } });
    // The outer parentheses keep the macro from reading the comma inside the braces as an argument
    // separator.
    EXPECT_EQ(rules().missingRequiredFieldKeys(), (QSet<QString> { u"text"_s, u"target"_s }));
}

TEST_F(InlineActionEditorRulesTest, TriggerConflictSkipsTheEditedItem)
{
    // Differs from Terminal's stored keys in case and surrounding spaces, so a match proves that
    // steps are normalised before they are compared.
    draft.keys = { u" CTRL+J"_s, u"T "_s };
    // An assertion rather than an expectation, because the next line dereferences the result.
    ASSERT_TRUE(rules().triggerConflict());
    EXPECT_EQ(rules().triggerConflict()->name, u"Terminal"_s);
    // Now the draft has the first item's keys and also its id. The keys alone would match that
    // item; the id is what excludes it.
    openExisting({ u"test.off"_s, u"act"_s, {} });
    EXPECT_EQ(rules().triggerConflict(), std::nullopt) << "the edited item never conflicts with itself";
    draft.keys.clear();
    EXPECT_EQ(rules().triggerConflict(), std::nullopt);
}

TEST_F(InlineActionEditorRulesTest, ALoneModifierTriggerSaysWhySaveIsOff)
{
    draft.name = u"Log"_s;
    // Name, action and required text are filled in, so the refusal to save below can come only
    // from the trigger.
    select(u"test.notes::write"_s, { { u"text"_s, JSONValue(u"hi"_s) } });
    for (const QString &modifier : { u"ctrl"_s, u"cmd"_s, u"alt"_s, u"shift"_s }) {
        draft.keys = { modifier };
        EXPECT_EQ(rules().triggerKeysMessage(), u"Trigger must include a non-modifier key."_s)
            << modifier.toStdString();
        EXPECT_FALSE(rules().canSave());
    }
    draft.keys = { u"ctrl+j"_s, u"cmd"_s };
    EXPECT_EQ(rules().triggerKeysMessage(), std::nullopt) << "a tap may follow a first step";
    draft.keys.clear();
    EXPECT_EQ(rules().triggerKeysMessage(), std::nullopt) << "an empty trigger has its own message";
}

TEST_F(InlineActionEditorRulesTest, CanSaveRulesInOrder)
{
    // The rows capture this by reference, so it has to outlive the loop that runs them.
    const JSONObject filled { { u"text"_s, JSONValue(u"hi"_s) } };
    struct Row
    {
        const char *name;
        std::function<void(InlineActionEditorRulesTest &)> setUp;
        bool canSave;
    };
    const std::vector<Row> rows {
        { "complete new draft",
            [&](auto &t) {
                t.draft.name = u"Log"_s;
                t.select(u"test.notes::write"_s, filled);
            },
            true },
        { "empty keys decide first",
            [&](auto &t) {
                // The loop sets a free trigger before each setup, so this row has to remove it
                // explicitly.
                t.draft.keys.clear();
                t.draft.name = u"Log"_s;
                t.select(u"test.notes::write"_s, filled);
            },
            false },
        { "conflicting keys",
            [&](auto &t) {
                t.draft.keys = { u"ctrl+j"_s, u"t"_s };
                t.draft.name = u"Log"_s;
                t.select(u"test.notes::write"_s, filled);
            },
            false },
        { "one lone modifier as the trigger",
            [&](auto &t) {
                t.draft.keys = { u"ctrl"_s };
                t.draft.name = u"Log"_s;
                t.select(u"test.notes::write"_s, filled);
            },
            false },
        { "a modifier tap after a first step",
            [&](auto &t) {
                t.draft.keys = { u"ctrl+j"_s, u"cmd"_s };
                t.draft.name = u"Log"_s;
                t.select(u"test.notes::write"_s, filled);
            },
            true },
        { "no action at all", [](auto &) {}, false },
        { "required name blank",
            [&](auto &t) {
                t.draft.name = u"  "_s;
                t.select(u"test.notes::write"_s, filled);
            },
            false },
        { "required parameter missing",
            [](auto &t) {
                t.draft.name = u"Log"_s;
                t.select(u"test.notes::write"_s);
            },
            false },
        { "name not required, no parameters", [](auto &t) { t.select(u"test.notes::peek"_s); }, true },
        { "stored action of a disabled plugin, set and free trigger",
            [](auto &t) { t.openExisting({ u"test.off"_s, u"act"_s, {} }); }, true },
        { "stored action of an undiscovered plugin",
            [](auto &t) { t.openExisting({ u"test.gone"_s, u"zap"_s, {} }); }, true },
        { "unresolvable key with a stored action",
            [](auto &t) {
                // Also replaces the loop's trigger with the item's own, ctrl+j then e, which does
                // not conflict because the item is the one being edited.
                t.openExisting({ u"test.off"_s, u"act"_s, {} });
                t.select(u"a::b::c"_s);
            },
            true },
        { "unresolvable key without a stored action", [](auto &t) { t.select(u"a::b::c"_s); }, false },
        { "selected action of a disabled plugin", [](auto &t) { t.select(u"test.off::act"_s); }, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        draft = {};
        // A trigger that no item holds: the catalogue uses e and t after ctrl+j. Rows that are not
        // about the trigger therefore pass that check.
        draft.keys = { u"ctrl+j"_s, u"n"_s };
        row.setUp(*this);
        EXPECT_EQ(rules().canSave(), row.canSave);
    }
}

} // namespace
} // namespace pellix
