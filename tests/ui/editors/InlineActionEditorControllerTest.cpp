// The action editor card's behaviour over a virtual clock: opening on the picker, the activation
// requests with their single retry, choosing a type, the picker's filter and row hints, and the
// card's disappearance.

#include "ui/editors/InlineActionEditorController.h"

#include "commands/plugins/PluginSchemaJSON.h"
#include "fakes/ManualExecutor.h"
#include "navigation/AppActionRegistry.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

using Kind = InlineEditorActivationRequest::Kind;
using ActiveBlock = InlineActionEditorController::ActiveBlock;
using test::actionFromJson;
using test::ManualExecutor;

// Drives the action editor card's controller without any widgets, on an executor whose time moves
// only when a test moves it. The fixture owns the draft and lends it to the controller through a
// getter and a setter, while a real action registry receives the hints. A test prepares the draft,
// builds the card with make(), calls handleAppear(), then writes requests or picks types and lets
// the executor run. Results are read back from the draft, the registry and the counters.
PluginDescriptor plugin(const QString &id, const QString &name, QList<PluginActionDescriptor> actions)
{
    PluginDescriptor descriptor;
    descriptor.manifest.id = id;
    descriptor.manifest.name = name;
    descriptor.manifest.actions = std::move(actions);
    descriptor.pluginPath = u"/plugins/"_s + id;
    descriptor.isEnabled = true;
    descriptor.status = PluginStatus::active();
    return descriptor;
}

// Holds everything the card depends on. Its callbacks capture the fixture and not copies of its
// fields, so a test can change the plugins, the draft or the focus flag after the card exists.
class InlineActionEditorControllerTest : public testing::Test
{
public:
    // The registry and the card share one executor, so a single drain or advance moves the work of
    // both.
    InlineActionEditorControllerTest()
        : registry(AppActionRegistryDependencies { &executor, nullptr, nullptr })
    {
        // "beta" sorts after "Alpha" only when case is ignored.
        const PluginDescriptor beta = plugin(u"test.beta"_s, u"beta"_s,
            {
                actionFromJson(R"({"id":"write","name":"Write note","mainElementKey":"text",
                    "parametersSchema":[{"key":"mode","type":"enum","default":"inline"},
                                        {"key":"text","type":"string","default":"hello"}]})"),
                actionFromJson(R"({"id":"peek","name":"Peek","parametersSchema":[{"key":"depth","type":"integer","default":2}]})"),
            });
        const PluginDescriptor alpha
            = plugin(u"test.alpha"_s, u"Alpha"_s, { actionFromJson(R"({"id":"run","name":"Run"})") });
        // Beta is listed before Alpha, so a correct order in the picker has to come from sorting.
        plugins.descriptors = { beta, alpha };
        plugins.activePluginsByID.insert(beta.manifest.id, beta);
        plugins.activePluginsByID.insert(alpha.manifest.id, alpha);
        // Tests begin with a new draft, one without an existing item, unless they call
        // openExisting().
        draft.emplace();
    }

    // Needs no earlier card, but assigning over one destroys it only after the new card has been
    // built. Loops therefore reset the controller before the next round, so that two cards never
    // share the registry.
    InlineActionEditorController &make()
    {
        // The getter returns a pointer into the optional, or null once the draft is gone. The
        // setter stores the whole state and does not call draftDidChange().
        controller = std::make_unique<InlineActionEditorController>(
            InlineActionEditorController::DraftBinding {
                [this]() -> const InlineActionEditorState * { return draft ? &*draft : nullptr; },
                [this](const InlineActionEditorState &state) { draft = state; } },
            InlineActionEditorController::Dependencies { &registry, &executor, [this] { return plugins; },
                [] { return QList<ConfigItem> {}; }, [this] { return textInputFocused; } },
            [this] { ++restores; });
        return *controller;
    }

    /// An existing item running beta's "write" with saved parameters, opened as the list opens it.
    void openExisting()
    {
        draft->existingItemID = QUuid::createUuid();
        // The saved text differs from the edited text below, so a test can tell whether a step
        // kept the user's changes or went back to the stored ones.
        draft->existingAction = ConfigAction { u"test.beta"_s, u"write"_s, { { u"text"_s, JSONValue(u"saved"_s) } } };
        draft->existingActionKey = u"test.beta::write"_s;
        draft->selectedActionKey = u"test.beta::write"_s;
        draft->actionParams = { { u"text"_s, JSONValue(u"edited"_s) } };
        draft->name = u"Daily"_s;
    }

    /// A request written by the list's keyboard action, as the list's binding reports it.
    void request(Kind kind)
    {
        // Writing the fixture's draft directly is invisible to the card, so it has to be told
        // afterwards. Each call makes a request with a new id, even for the same kind.
        draft->activationRequest = InlineEditorActivationRequest::make(kind);
        controller->draftDidChange();
    }

    // Hint ids start with the card's prefix, which contains the draft's id. The card must exist
    // before this is called, and an id made for one draft does not fit the next.
    QString id(const QString &suffix) const { return controller->hintPrefix() + suffix; }

    /// Counts the runs of a hint action registered under the suffix.
    void registerHint(const QString &suffix) { registry.registerHintAction(id(suffix), [this, suffix] { ++hintRuns[suffix]; }); }

    // Keeps the registry's order, so comparing the result checks the sorting as well as the
    // content.
    QStringList rowHintIDs() const
    {
        QStringList ids;
        for (const ShortcutRowHintBinding &binding : registry.rowHintBindings())
            ids.append(binding.id);
        return ids;
    }

    // Declared before the registry, which receives its address while the fixture is being
    // constructed.
    ManualExecutor executor;
    AppActionRegistry registry;
    PluginRegistry plugins;
    std::optional<InlineActionEditorState> draft;
    bool textInputFocused = false;
    int restores = 0;
    // Keyed by suffix and not by full id, so counts can be read without the card's prefix. A hint
    // that never ran reads as 0.
    QHash<QString, int> hintRuns;
    // Declared last and so destroyed first: the card's destructor can still call the restore
    // callback, which needs the fixture's other members alive.
    std::unique_ptr<InlineActionEditorController> controller;
};

TEST_F(InlineActionEditorControllerTest, NewDraftOpensOnThePickerWithRowHintsInTypeOrder)
{
    InlineActionEditorController &card = make();
    // The prefix spells the draft's id in capitals and without braces; hint ids registered
    // elsewhere must use the same form to match.
    EXPECT_EQ(card.hintPrefix(), u"main.editor."_s + draft->id.toString(QUuid::WithoutBraces).toUpper());
    card.handleAppear();
    EXPECT_EQ(card.activeBlock(), ActiveBlock::action);
    EXPECT_TRUE(card.isActionTypePickerPresented());
    // Plugins are sorted by name without regard to case, but actions keep their manifest order:
    // "write" stays before "peek".
    const QStringList all { u"test.alpha::run"_s, u"test.beta::write"_s, u"test.beta::peek"_s };
    EXPECT_EQ(rowHintIDs(), all);
    EXPECT_TRUE(registry.capturesHintTriggerWhenRowHintsEmpty());
    EXPECT_EQ(card.actionTypeItems().first().title, u"Alpha / Run"_s);

    // The rows, their badges and the registry follow the same filtered list.
    card.setActionTypeFilter(u"BETA"_s);
    EXPECT_EQ(rowHintIDs(), (QStringList { u"test.beta::write"_s, u"test.beta::peek"_s }));
    EXPECT_EQ(card.filteredActionReferences().size(), 2);
    // The badge drawn on a row and the sequence the registry listens for must be the same, or the
    // user would type a hint that does nothing.
    EXPECT_EQ(card.actionTypeRowHintBindings().value(u"test.beta::write"_s).sequence, registry.rowHintBindings().first().sequence);
    card.setActionTypeFilter(u"nothing like it"_s);
    EXPECT_TRUE(rowHintIDs().isEmpty());
    // With no rows left the registry still captures the hint trigger, just as it does while rows
    // are shown.
    EXPECT_TRUE(registry.capturesHintTriggerWhenRowHintsEmpty());
}

TEST_F(InlineActionEditorControllerTest, ExistingDraftOpensOnTheParameters)
{
    // The draft has to be filled before handleAppear(), which decides from it whether the picker
    // opens.
    openExisting();
    InlineActionEditorController &card = make();
    card.handleAppear();
    EXPECT_EQ(card.activeBlock(), std::nullopt);
    EXPECT_FALSE(card.isActionTypePickerPresented());
    EXPECT_TRUE(rowHintIDs().isEmpty());
}

TEST_F(InlineActionEditorControllerTest, FilterTrimsAndComparesWithoutCase)
{
    const QList<ActionTypeHintList::Item> items {
        { u"a::run"_s, u"Alpha / Run"_s },
        { u"b::write"_s, u"beta / Write note"_s },
        { u"b::peek"_s, u"beta / Peek"_s },
    };
    // The query is trimmed, then looked for anywhere in the title. "a / r" matches across the
    // separator in "Alpha / Run", and "beta" occurs in the titles but not in these ids. Blanks
    // alone keep the full list, and matches stay in their original order.
    const std::vector<std::pair<QString, QStringList>> rows {
        { u""_s, { u"a::run"_s, u"b::write"_s, u"b::peek"_s } },
        { u"  \n "_s, { u"a::run"_s, u"b::write"_s, u"b::peek"_s } },
        { u"  peek\t"_s, { u"b::peek"_s } },
        { u"NOTE"_s, { u"b::write"_s } },
        { u"beta"_s, { u"b::write"_s, u"b::peek"_s } },
        { u"a / r"_s, { u"a::run"_s } },
        { u"zzz"_s, {} },
    };
    for (const auto &[query, expected] : rows) {
        QStringList kept;
        for (const ActionTypeHintList::Item &item : ActionTypeHintList::filter(items, query))
            kept.append(item.id);
        EXPECT_EQ(kept, expected) << query.toStdString();
    }
}

TEST_F(InlineActionEditorControllerTest, RequestsPerKindWithOneRetry)
{
    // When the hint the request aims at becomes available: before the request, between the first
    // attempt and the retry, or after the retry has passed.
    enum class Registered { atOnce, beforeRetry, never };
    struct Row
    {
        const char *label;
        Kind kind;
        QString hint;
        Registered registered;
        bool selectType;
        // The two flags tell whether the request has left the draft after the first turn and after
        // the retry at 0.05 seconds.
        bool clearedAtOnce;
        bool clearedAfterRetry;
        int runs;
        std::optional<ActiveBlock> block;
        bool picker;
    };
    // A registered name hint is served on the first turn; registered late, it is served by the
    // retry; never registered, its request stays in the draft. The recorder and the type search
    // keep their request past the first turn even when all goes well, yet the recorder's hint runs
    // just once. A main element request without a chosen type is dropped at once, although its
    // hint exists.
    const std::vector<Row> rows {
        { "name, registered", Kind::name, u".actionName"_s, Registered::atOnce, true, true, true, 1, ActiveBlock::action, false },
        { "name, registered late", Kind::name, u".actionName"_s, Registered::beforeRetry, true, false, true, 1, ActiveBlock::action, false },
        { "name, never registered", Kind::name, u".actionName"_s, Registered::never, true, false, false, 0, ActiveBlock::action, false },
        { "type picker", Kind::actionTypePicker, QString(), Registered::never, true, true, true, 0, ActiveBlock::action, true },
        { "type search", Kind::actionTypeSearch, QString(), Registered::never, true, false, true, 0, ActiveBlock::action, true },
        { "recorder", Kind::triggerRecorder, u".trigger"_s, Registered::atOnce, true, false, true, 1, ActiveBlock::trigger, false },
        { "recorder, registered late", Kind::triggerRecorder, u".trigger"_s, Registered::beforeRetry, true, false, true, 1, ActiveBlock::trigger, false },
        { "main element", Kind::mainActionElement, u".field.text.text"_s, Registered::atOnce, true, true, true, 1, std::nullopt, false },
        { "main element, late", Kind::mainActionElement, u".field.text.text"_s, Registered::beforeRetry, true, false, true, 1, std::nullopt, false },
        { "main element without a type", Kind::mainActionElement, u".field.text.text"_s, Registered::atOnce, false, true, true, 0, std::nullopt, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        draft.emplace();
        // An item id makes the card open on the parameters. A new draft would open on the picker,
        // which holds back name requests.
        draft->existingItemID = QUuid::createUuid();
        if (row.selectType)
            draft->selectedActionKey = u"test.beta::write"_s;
        hintRuns.clear();
        InlineActionEditorController &card = make();
        card.handleAppear();
        if (!row.hint.isEmpty() && row.registered == Registered::atOnce)
            registerHint(row.hint);
        request(row.kind);
        EXPECT_TRUE(draft->activationRequest) << "handled on the next turn, never at once";
        // Runs the first attempt without reaching the retry.
        executor.drain();
        EXPECT_EQ(!draft->activationRequest, row.clearedAtOnce);
        // Registered after the first attempt has failed, so a run can only come from the retry.
        if (!row.hint.isEmpty() && row.registered == Registered::beforeRetry)
            registerHint(row.hint);
        executor.advance(0.05);
        EXPECT_EQ(!draft->activationRequest, row.clearedAfterRetry);
        EXPECT_EQ(card.isActionTypeFilterFocused(), row.kind == Kind::actionTypeSearch);
        // There is no second retry: a target that appears later is not reached.
        if (!row.hint.isEmpty() && row.registered == Registered::never)
            registerHint(row.hint);
        // Long past the retry, so a second one or a repeated run would show up in the counts
        // below.
        executor.advance(1.0);
        EXPECT_EQ(hintRuns.value(row.hint), row.runs);
        EXPECT_EQ(card.activeBlock(), row.block);
        EXPECT_EQ(card.isActionTypePickerPresented(), row.picker);
        // The registry outlives the card, so the hint is taken out by hand. This has to happen
        // before the reset below, because id() asks the card for its prefix.
        if (!row.hint.isEmpty())
            registry.unregisterHintAction(id(row.hint));
        // The card goes before the next row replaces the draft it reads.
        controller.reset();
    }
}

TEST_F(InlineActionEditorControllerTest, StaleRequestsAreNeverServed)
{
    openExisting();
    InlineActionEditorController &card = make();
    card.handleAppear();

    // Replaced before its turn: only the newer request acts.
    registerHint(u".actionName"_s);
    // The name hint is registered, so a count of 0 below means the request was dropped and not
    // that its target was missing.
    request(Kind::name);
    request(Kind::actionTypePicker);
    executor.drain();
    EXPECT_EQ(hintRuns.value(u".actionName"_s), 0);
    EXPECT_TRUE(card.isActionTypePickerPresented());
    EXPECT_FALSE(draft->activationRequest);

    // Replaced while waiting for its retry.
    card.selectActionType(u"test.beta::write"_s);
    // The recorder hint does not exist yet, so the first attempt leaves the request waiting for
    // its retry.
    request(Kind::triggerRecorder);
    executor.drain();
    // The target appears now, so a retry that failed to notice the replacement would run it and be
    // counted.
    registerHint(u".trigger"_s);
    request(Kind::actionTypePicker);
    executor.advance(1.0);
    EXPECT_EQ(hintRuns.value(u".trigger"_s), 0);

    // Cleared by the list before its turn.
    request(Kind::actionTypeSearch);
    // The request is withdrawn before its scheduled turn, which must then find nothing to do and
    // leave the filter unfocused.
    draft->activationRequest.reset();
    card.draftDidChange();
    executor.advance(1.0);
    EXPECT_FALSE(card.isActionTypeFilterFocused());
}

TEST_F(InlineActionEditorControllerTest, ChoosingATypeClosesThePickerAndSetsParameters)
{
    struct Row
    {
        const char *label;
        QString selectedBefore;
        QString chosen;
        QString selectedAfter;
        JSONObject paramsAfter;
    };
    const JSONObject edited { { u"text"_s, JSONValue(u"edited"_s) } };
    const JSONObject saved { { u"text"_s, JSONValue(u"saved"_s) } };
    // Picking the selected type again keeps the edits. Another type starts from its own defaults,
    // here a depth of 2, and drops the old text. Returning to the item's own type brings back its
    // saved parameters, not the defaults and not the edits. A type that cannot be resolved leaves
    // the draft alone, but the picker still closes.
    const std::vector<Row> rows {
        { "the selected type", u"test.beta::write"_s, u"test.beta::write"_s, u"test.beta::write"_s, edited },
        { "another type", u"test.beta::write"_s, u"test.beta::peek"_s, u"test.beta::peek"_s,
            { { u"depth"_s, JSONValue(2) } } },
        { "the item's own type again", u"test.beta::peek"_s, u"test.beta::write"_s, u"test.beta::write"_s, saved },
        { "a type that no longer resolves", u"test.beta::write"_s, u"test.gone::zap"_s, u"test.beta::write"_s, edited },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        draft.emplace();
        openExisting();
        draft->selectedActionKey = row.selectedBefore;
        InlineActionEditorController &card = make();
        card.handleAppear();
        card.showActionTypePicker();
        card.setActionTypeFilter(u"be"_s);
        // Rows must be present here, otherwise the empty list after the choice would prove
        // nothing.
        ASSERT_FALSE(rowHintIDs().isEmpty());

        card.selectActionType(row.chosen);
        EXPECT_EQ(draft->selectedActionKey, row.selectedAfter);
        EXPECT_EQ(draft->actionParams, row.paramsAfter);
        // The user's name for the item survives a change of type.
        EXPECT_EQ(draft->name, u"Daily"_s);
        EXPECT_FALSE(card.isActionTypePickerPresented());
        EXPECT_EQ(card.actionTypeFilter(), QString());
        EXPECT_TRUE(rowHintIDs().isEmpty());
        controller.reset();
    }
}

TEST_F(InlineActionEditorControllerTest, NewTypeStartsFromItsDefaults)
{
    InlineActionEditorController &card = make();
    card.handleAppear();
    // Index 1 is beta's "write", because "Alpha / Run" sorts first.
    card.selectActionReference(card.actionReferences().at(1));
    EXPECT_EQ(draft->selectedActionKey, u"test.beta::write"_s);
    // Each schema entry with a default is filled in, "mode" as well as the main element "text".
    EXPECT_EQ(draft->actionParams,
        (JSONObject { { u"mode"_s, JSONValue(u"inline"_s) }, { u"text"_s, JSONValue(u"hello"_s) } }));
}

// "e" then "n" while the picker shows must not edit the hidden name field; the request waits and
// is served once a type is chosen and the name field is on screen.
TEST_F(InlineActionEditorControllerTest, NameRequestWaitsWhileThePickerHidesTheNameField)
{
    InlineActionEditorController &card = make();
    card.handleAppear();
    registerHint(u".actionName"_s);
    request(Kind::name);
    // Runs past both the first attempt and the retry. The request must outlast them, because the
    // hidden field would otherwise receive the typing.
    executor.advance(1.0);
    EXPECT_EQ(hintRuns.value(u".actionName"_s), 0);
    EXPECT_TRUE(draft->activationRequest);
    EXPECT_TRUE(card.isActionTypePickerPresented());

    // Closing the picker is what makes the waiting request due again; no new request is written.
    card.selectActionType(u"test.alpha::run"_s);
    EXPECT_EQ(hintRuns.value(u".actionName"_s), 0) << "served on the next turn";
    executor.drain();
    EXPECT_EQ(hintRuns.value(u".actionName"_s), 1);
    EXPECT_FALSE(draft->activationRequest);
}

TEST_F(InlineActionEditorControllerTest, RecorderRequestStartsTheRecorderOnceWhenATypeIsChosen)
{
    InlineActionEditorController &card = make();
    card.handleAppear();
    registerHint(u".trigger"_s);
    // Asked for while the picker is still open and before any turn has run. The choice of a type
    // follows directly, and the recorder's hint must still run once, not once for each step.
    card.requestTriggerRecorder();
    // Kept now, because the request is gone from the draft once it has been served.
    const QUuid first = draft->activationRequest->id;
    card.selectActionType(u"test.alpha::run"_s);
    executor.advance(1.0);
    EXPECT_EQ(hintRuns.value(u".trigger"_s), 1);
    EXPECT_EQ(card.activeBlock(), ActiveBlock::trigger);
    card.requestTriggerRecorder();
    EXPECT_NE(draft->activationRequest->id, first);
}

TEST_F(InlineActionEditorControllerTest, RestoresMainRowHintsExactlyOnce)
{
    // Two disappear calls and then the destructor each have a chance to restore the row hints; the
    // first one does it and the others must not repeat it.
    make().handleAppear();
    controller->handleDisappear();
    controller->handleDisappear();
    controller.reset();
    EXPECT_EQ(restores, 1);

    restores = 0;
    // Without a disappear call the destructor has to restore them, so removing a visible card
    // directly does not leave the list without its hints.
    make().handleAppear();
    controller.reset();
    EXPECT_EQ(restores, 1);

    restores = 0;
    make();
    controller.reset();
    EXPECT_EQ(restores, 0) << "a card never shown restores nothing";
}

TEST_F(InlineActionEditorControllerTest, BackspaceHintDimsWhileAFieldOrTheRecorderHasTheKeys)
{
    InlineActionEditorController &card = make();
    card.handleAppear();
    EXPECT_FALSE(card.isBackspaceHintDimmed());

    // Changing the flag alone does nothing: the card looks at it when it is told that editing
    // began or ended. The begin is read at once, the end on the next turn.
    textInputFocused = true;
    card.textInputDidBeginEditing();
    EXPECT_TRUE(card.isBackspaceHintDimmed());

    textInputFocused = false;
    card.textInputDidEndEditing();
    EXPECT_TRUE(card.isBackspaceHintDimmed()) << "read on the next turn, once the focus moved";
    executor.drain();
    EXPECT_FALSE(card.isBackspaceHintDimmed());

    // The recorder's state is passed in directly, so the hint follows it in both directions
    // without waiting for a turn.
    card.setTriggerRecorderActive(true);
    EXPECT_TRUE(card.isBackspaceHintDimmed());
    card.setTriggerRecorderActive(false);
    EXPECT_FALSE(card.isBackspaceHintDimmed());
}

TEST_F(InlineActionEditorControllerTest, FooterStatusToggleAndKeyLabel)
{
    // The card is never shown here; the toggle works through the draft binding alone and does not
    // depend on handleAppear().
    InlineActionEditorController &card = make();
    card.toggleEnabled();
    EXPECT_FALSE(draft->isEnabled);
    card.toggleEnabled();
    EXPECT_TRUE(draft->isEnabled);
    EXPECT_EQ(InlineActionEditorController::statusKeyLabel(), u"T"_s);
}

} // namespace
} // namespace pellix
