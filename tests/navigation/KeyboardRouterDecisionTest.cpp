// Routing one key-down event of the application's windows: what reaches the registry and which
// events are swallowed, judged from the registry's state after the key.

#include "RegistryFixture.h"

#include "navigation/KeyboardRouterDecision.h"

#include <gtest/gtest.h>

namespace pellix::test {
namespace {

using namespace Qt::StringLiterals;
using ID = AppActionID;
using Scope = AppKeyboardScope;

enum class Mode { Idle, HintMode, RowHints, Confirmation };

const char *name(Mode mode)
{
    switch (mode) {
    case Mode::Idle:
        return "idle";
    case Mode::HintMode:
        return "hint mode";
    case Mode::RowHints:
        return "row hints";
    case Mode::Confirmation:
        return "confirmation";
    }
    return "?";
}

/// A settings window with two hint targets (labels "j" and "f") and the list's handlers, in one of
/// the keyboard modes.
struct RouterHarness : RegistryHarness
{
    explicit RouterHarness(Mode mode)
    {
        registerListScreen();
        registerSettingsTabs();
        for (const QString &id : { u"a"_s, u"b"_s }) {
            registry->registerHintAction(id, [this, id] { log.append(u"hint:"_s + id); });
        }
        registry->updateHintTargetGeometries(
            { { u"a"_s, u"A"_s, QRectF(0, 0, 10, 10), 0 }, { u"b"_s, u"B"_s, QRectF(0, 20, 10, 10), 0 } });
        switch (mode) {
        case Mode::Idle:
            registry->setCurrentScope(Scope::settingsGeneral);
            break;
        case Mode::HintMode:
            registry->setCurrentScope(Scope::settingsGeneral);
            registry->perform(ID::toggleHintMode);
            break;
        case Mode::RowHints:
            registry->configureRowHints(
                { { u"r1"_s, u"Row"_s } }, false, [this](const QString &id) { log.append(u"row:"_s + id); });
            registry->perform(ID::toggleHintMode);
            break;
        case Mode::Confirmation:
            registry->setCurrentScope(Scope::settingsGeneral);
            registry->requestConfirmation(confirmation(u"Delete"_s));
            break;
        }
    }

    /// The modes as one text, after queued work has run.
    QString state()
    {
        executor.drain();
        QStringList parts;
        if (registry->isHintModePresented())
            parts.append(u"hints:"_s + registry->hintInput());
        if (registry->isRowHintModeActive())
            parts.append(u"rows:"_s + registry->rowHintInput());
        if (registry->confirmationRequest())
            parts.append(u"confirm"_s);
        if (!registry->pendingUISequenceTokens().isEmpty())
            parts.append(u"pending:"_s + registry->pendingUISequenceTokens().join(u' '));
        parts.append(log);
        return parts.join(u' ');
    }
};

TEST(KeyboardRouterDecisionTest, DecisionTable)
{
    struct Row
    {
        Mode mode;
        KeyRouteFacts facts;
        bool swallowed;
        const char *stateAfter;
    };
    const auto key = [](const char *token) {
        return KeyRouteFacts { true, QString::fromLatin1(token), false, false, false };
    };
    const auto inField = [](const char *token) {
        return KeyRouteFacts { true, QString::fromLatin1(token), true, false, false };
    };
    const auto repeat = [](const char *token) {
        return KeyRouteFacts { true, QString::fromLatin1(token), false, true, false };
    };
    const auto recording = [](const char *token) {
        return KeyRouteFacts { true, QString::fromLatin1(token), false, false, true };
    };
    const auto inactive = [](const char *token) {
        return KeyRouteFacts { false, QString::fromLatin1(token), false, false, false };
    };

    const Row rows[] = {
        // The application is not active: nothing is read, nothing changes.
        { Mode::HintMode, inactive("escape"), false, "hints:" },
        { Mode::Confirmation, inactive("return"), false, "confirm" },
        // The bare "f" shortcut opens hint mode one turn later.
        { Mode::Idle, key("f"), true, "hints:" },
        { Mode::Idle, inField("f"), false, "" },
        { Mode::Idle, key("shift+f"), false, "" },
        { Mode::Idle, key("cmd+f"), false, "" },
        { Mode::Idle, repeat("f"), true, "hints:" }, // not the shortcut: the registry's own binding
        { Mode::Idle, recording("f"), false, "" },
        // Outside the modes a key is swallowed exactly when the registry takes it.
        { Mode::Idle, key("x"), false, "" },
        { Mode::Idle, key("ctrl+tab"), true, "settings.nextTab@settingsGeneral" },
        { Mode::Idle, key("key10"), false, "" },
        { Mode::Idle, recording("ctrl+tab"), false, "" },
        // Hint mode: every key is swallowed, also one the registry would not take.
        { Mode::HintMode, key("f"), true, "hint:b" },
        { Mode::HintMode, key("escape"), true, "" },
        { Mode::HintMode, key("x"), true, "" },
        { Mode::HintMode, recording("j"), true, "hints:" },
        { Mode::HintMode, repeat("j"), true, "hints:" },
        // Row hints: unhandled keys are swallowed too.
        { Mode::RowHints, key("x"), true, "" },
        { Mode::RowHints, repeat("j"), true, "rows:f" },
        { Mode::RowHints, recording("j"), true, "rows:f" },
        // A pending confirmation keeps every key, "f" included.
        { Mode::Confirmation, key("tab"), true, "confirm" },
        { Mode::Confirmation, key("f"), true, "confirm" },
        { Mode::Confirmation, key("return"), true, "confirmed:Delete" },
        { Mode::Confirmation, key("escape"), true, "cancelled:Delete" },
        { Mode::Confirmation, recording("return"), true, "confirm" },
    };
    for (const Row &row : rows) {
        RouterHarness h(row.mode);
        EXPECT_EQ(routeKeyEvent(*h.registry, row.facts), row.swallowed)
            << name(row.mode) << ' ' << row.facts.token.toStdString();
        EXPECT_EQ(h.state().toStdString(), row.stateAfter) << name(row.mode) << ' ' << row.facts.token.toStdString();
    }
}

TEST(KeyboardRouterDecisionTest, FirstKeyOfALongerBindingIsSwallowedAndWaits)
{
    RouterHarness h(Mode::Idle);
    h.registry->setCurrentScope(Scope::mainList);
    EXPECT_TRUE(routeKeyEvent(*h.registry, { true, u"d"_s, false, false, false }));
    EXPECT_EQ(h.state().toStdString(), "pending:d");
    EXPECT_TRUE(routeKeyEvent(*h.registry, { true, u"d"_s, false, false, false }));
    EXPECT_EQ(h.state().toStdString(), "config.deleteSelection@mainList");
}

TEST(KeyboardRouterDecisionTest, HeldHintKeyTypesItsLabelOnce)
{
    // Ten targets: the labels are f k d l s a h g jj jf.
    RegistryHarness h;
    h.registry->setCurrentScope(Scope::settingsGeneral);
    QList<HintTargetGeometry> geometries;
    for (int index = 0; index < 10; ++index) {
        const QString id = u"t"_s + QString::number(index);
        h.registry->registerHintAction(id, [&h, id] { h.log.append(id); });
        geometries.append({ id, id, QRectF(0, 10 * index, 40, 8), 0 });
    }
    h.registry->updateHintTargetGeometries(geometries);

    EXPECT_TRUE(routeKeyEvent(*h.registry, { true, u"f"_s, false, false, false }));
    h.executor.drain();
    ASSERT_TRUE(h.registry->isHintModePresented());
    // The "f" is still held: its repeats must not select "f" (or, after a "j", "jf").
    for (int index = 0; index < 3; ++index)
        EXPECT_TRUE(routeKeyEvent(*h.registry, { true, u"f"_s, false, true, false }));
    EXPECT_TRUE(h.registry->isHintModePresented());
    EXPECT_TRUE(h.log.isEmpty());
    EXPECT_TRUE(routeKeyEvent(*h.registry, { true, u"j"_s, false, false, false }));
    EXPECT_TRUE(routeKeyEvent(*h.registry, { true, u"j"_s, false, true, false }));
    EXPECT_EQ(h.registry->hintInput(), u"j"_s);
    EXPECT_TRUE(routeKeyEvent(*h.registry, { true, u"f"_s, false, false, false }));
    EXPECT_EQ(h.log, QStringList { u"t9"_s });
}

TEST(KeyboardRouterDecisionTest, OpenMenuKeepsItsKeysAndLabelsItsTargets)
{
    // An editor with row hints, its confirm and cancel handlers, and two hint targets (a menu's).
    const auto make = [] {
        auto h = std::make_unique<RouterHarness>(Mode::Idle);
        h->registry->setCurrentScope(Scope::inlineEditor);
        h->registry->configureRowHints(
            { { u"r1"_s, u"Row"_s } }, false, [log = &h->log](const QString &id) { log->append(u"row:"_s + id); });
        return h;
    };
    const auto overMenu = [](const char *token, bool hasTargets) {
        KeyRouteFacts facts { true, QString::fromLatin1(token), true, false, false };
        facts.isMenuOpen = true;
        facts.menuHasHintTargets = hasTargets;
        return facts;
    };
    struct Row
    {
        KeyRouteFacts facts;
        bool swallowed;
        const char *stateAfter;
    };
    const Row rows[] = {
        // The menu's own keys reach it; none of them saves, cancels or toggles the card.
        { overMenu("down", false), false, "" },
        { overMenu("up", true), false, "" },
        { overMenu("return", false), false, "" },
        { overMenu("space", false), false, "" },
        { overMenu("escape", false), false, "" },
        { overMenu("t", false), false, "" },
        { overMenu("shift+t", false), false, "" },
        // "f" jumps to an entry of a menu without targets; over one with targets it labels them,
        // never the editor's rows behind the menu.
        { overMenu("f", false), false, "" },
        { overMenu("f", true), true, "hints:" },
    };
    for (const Row &row : rows) {
        auto h = make();
        EXPECT_EQ(routeKeyEvent(*h->registry, row.facts), row.swallowed) << row.facts.token.toStdString();
        EXPECT_EQ(h->state().toStdString(), row.stateAfter) << row.facts.token.toStdString();
    }

    // With the labels up, the keys choose a label; Escape closes the labels and leaves the menu.
    auto h = make();
    EXPECT_TRUE(routeKeyEvent(*h->registry, overMenu("f", true)));
    EXPECT_EQ(h->state().toStdString(), "hints:");
    EXPECT_TRUE(routeKeyEvent(*h->registry, overMenu("escape", true)));
    EXPECT_EQ(h->state().toStdString(), "");
    EXPECT_EQ(h->focus.resignCount, 0) << "the menu is no text field";
    EXPECT_TRUE(routeKeyEvent(*h->registry, overMenu("f", true)));
    EXPECT_TRUE(routeKeyEvent(*h->registry, overMenu("f", true)));
    EXPECT_EQ(h->state().toStdString(), "hint:b");
}

TEST(KeyboardRouterDecisionTest, LabelTypedAtOnceAfterTheHintKeyIsTaken)
{
    // No turn of the main queue between the two keys, as when both arrive in one read.
    RouterHarness hints(Mode::Idle);
    EXPECT_TRUE(routeKeyEvent(*hints.registry, { true, u"f"_s, false, false, false }));
    EXPECT_TRUE(routeKeyEvent(*hints.registry, { true, u"f"_s, false, false, false }));
    EXPECT_EQ(hints.state().toStdString(), "hint:b");

    RouterHarness rows(Mode::Idle);
    rows.registry->setCurrentScope(Scope::inlineEditor);
    rows.registry->configureRowHints({ { u"r1"_s, u"Row"_s }, { u"r2"_s, u"Row 2"_s } }, false,
        [&rows](const QString &id) { rows.log.append(u"row:"_s + id); });
    const QString second = rows.registry->rowHintBindings().at(1).sequence;
    EXPECT_TRUE(routeKeyEvent(*rows.registry, { true, u"f"_s, false, false, false }));
    for (const QChar letter : second.mid(1))
        EXPECT_TRUE(routeKeyEvent(*rows.registry, { true, QString(letter), false, false, false }));
    EXPECT_EQ(rows.state().toStdString(), "row:r2");
}

} // namespace
} // namespace pellix::test
