// Hint mode over hint targets and row hints over list rows.

#include "RegistryFixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace pellix::test {
namespace {

using namespace Qt::StringLiterals;
using ID = AppActionID;
using Scope = AppKeyboardScope;

/// Registers `count` targets in one column (target i at y = 10 * i), each logging "hint:t<i>".
void addColumn(RegistryHarness &h, int count)
{
    // Geometries are collected first and pushed in one call after the loop, so the registry orders
    // and labels the whole column at once.
    QList<HintTargetGeometry> geometries;
    for (int index = 0; index < count; ++index) {
        const QString id = u"t"_s + QString::number(index);
        // The id is captured by value because the action runs after the loop variable is gone. The
        // harness is captured by reference, so it must outlive the actions registered here.
        h.registry->registerHintAction(id, [&h, id] { h.log.append(u"hint:"_s + id); });
        // Priority and x are the same for the whole column, so y alone decides: target 1 at y = 10
        // comes before target 2 at y = 20, and hint order equals index order.
        geometries.append({ id, id, QRectF(0, 10 * index, 40, 8), 0 });
    }
    h.registry->updateHintTargetGeometries(geometries);
}

// Walks the resolved targets in hint order and writes "id=label", so a single comparison checks
// both the order and the labels.
QStringList labelsOf(const AppActionRegistry &registry)
{
    QStringList labels;
    for (const HintResolvedTarget &target : registry.hintTargets())
        labels.append(target.id + u'=' + target.label);
    return labels;
}

QStringList idsOf(const QList<HintTargetGeometry> &geometries)
{
    QStringList ids;
    for (const HintTargetGeometry &geometry : geometries)
        ids.append(geometry.id);
    return ids;
}

// Nine letters serve as one-letter labels, in the order j f k d l s a h g. A tenth target turns j
// into a prefix: the other eight letters go to t0 to t7, and t8 and t9 get jj and jf. j is then no
// label itself, since typing it would finish before a second letter could arrive.
TEST(HintModeTest, LabelsForOneNineAndTenTargets)
{
    const std::pair<int, QString> rows[] = {
        { 1, u"t0=j"_s },
        { 9, u"t0=j t1=f t2=k t3=d t4=l t5=s t6=a t7=h t8=g"_s },
        { 10, u"t0=f t1=k t2=d t3=l t4=s t5=a t6=h t7=g t8=jj t9=jf"_s },
    };
    for (const auto &[count, expected] : rows) {
        RegistryHarness h;
        addColumn(h, count);
        EXPECT_EQ(labelsOf(*h.registry).join(u' '), expected) << count;
    }
}

// Order is decided by higher priority, then smaller top edge, then smaller left edge, then
// identifier. A row ties the rules that come before the one it checks.
TEST(HintModeTest, HintOrder)
{
    struct Row
    {
        const char *name;
        QList<HintTargetGeometry> geometries;
        QStringList expected;
    };
    // In the last row QRectF(0, 30, 10, -10) covers y from 20 to 30, so its upper edge is 20 and
    // it comes before the frame at 25. Comparing the raw y of 30 would swap the two.
    const Row rows[] = {
        { "priority first",
            { { u"search"_s, {}, QRectF(0, 0, 10, 10), 15 }, { u"row"_s, {}, QRectF(0, 50, 10, 10), 30 },
                { u"button"_s, {}, QRectF(0, 0, 10, 10), 20 } },
            { u"row"_s, u"button"_s, u"search"_s } },
        { "then higher on screen",
            { { u"low"_s, {}, QRectF(0, 40, 10, 10), 20 }, { u"high"_s, {}, QRectF(90, 5, 10, 10), 20 } },
            { u"high"_s, u"low"_s } },
        { "then left to right",
            { { u"right"_s, {}, QRectF(50, 5, 10, 10), 20 }, { u"left"_s, {}, QRectF(10, 5, 10, 10), 20 } },
            { u"left"_s, u"right"_s } },
        { "equal frames by id",
            { { u"main.b"_s, {}, QRectF(5, 5, 10, 10), 10 }, { u"main.a"_s, {}, QRectF(5, 5, 10, 10), 10 } },
            { u"main.a"_s, u"main.b"_s } },
        { "minimum edges of a frame with a negative size",
            { { u"first"_s, {}, QRectF(0, 30, 10, -10), 0 }, { u"second"_s, {}, QRectF(0, 25, 10, 10), 0 } },
            { u"first"_s, u"second"_s } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        RegistryHarness h;
        // A target needs a registered action to be resolved, but a null one is enough here because
        // no label is typed.
        for (const HintTargetGeometry &geometry : row.geometries)
            h.registry->registerHintAction(geometry.id, nullptr);
        h.registry->updateHintTargetGeometries(row.geometries);
        EXPECT_EQ(idsOf(h.registry->hintTargetGeometries()), row.expected);
        QStringList resolved;
        for (const HintResolvedTarget &target : h.registry->hintTargets())
            resolved.append(target.id);
        EXPECT_EQ(resolved, row.expected);
    }
}

TEST(HintModeTest, TypedLabelRunsTheActionWhileTheModeIsOpen)
{
    RegistryHarness h;
    // In a settings scope the toggle opens hint mode. In the main list the same "f" would go to
    // row hints, and as none are configured nothing would open.
    h.registry->setCurrentScope(Scope::settingsGeneral);
    addColumn(h, 10);
    bool openDuringAction = false;
    // Registering t9 again replaces the action from addColumn. With ten targets its label is jf,
    // so the keys j and f below reach it.
    h.registry->registerHintAction(u"t9"_s, [&] { openDuringAction = h.registry->isHintModePresented(); });

    EXPECT_TRUE(h.registry->handleKeyToken(u"f"_s, false));
    ASSERT_TRUE(h.registry->isHintModePresented());
    // Both jj and jf begin with j, so the letter is kept as input and the mode waits for another
    // one.
    EXPECT_TRUE(h.registry->handleKeyToken(u"j"_s, false));
    EXPECT_TRUE(h.registry->isHintModePresented());
    EXPECT_EQ(h.registry->hintInput(), u"j"_s);
    // "f" is a hint letter now, not the toggle: it completes "jf".
    EXPECT_TRUE(h.registry->handleKeyToken(u"f"_s, false));
    // The action runs before the mode closes, so code called from a hint action sees
    // isHintModePresented() as true. The mode and its input are cleared afterwards.
    EXPECT_TRUE(openDuringAction);
    EXPECT_FALSE(h.registry->isHintModePresented());
    EXPECT_TRUE(h.registry->hintInput().isEmpty());

    // A single-letter label runs at once; the first target in hint order is reached with "f".
    h.registry->perform(ID::toggleHintMode);
    EXPECT_TRUE(h.registry->handleKeyToken(u"f"_s, false));
    // The log holds t0 alone, which also shows that the replaced t9 action did not run earlier.
    EXPECT_EQ(h.takeLog(), QStringList { u"hint:t0"_s });
    EXPECT_FALSE(h.registry->isHintModePresented());
}

TEST(HintModeTest, KeysThatCloseTheMode)
{
    // With labels jj and jf among others: each key closes the mode, is swallowed and runs nothing.
    const QStringList tokens { u"escape"_s, u"1"_s, u"shift+a"_s, u";"_s, u"semicolon"_s, u"x"_s, u"cmd+f"_s,
        u"return"_s, u"space"_s };
    // Some tokens come close to a valid letter: shift+a and cmd+f contain the label letters a and
    // f, but a modifier stops them from counting as hint letters, so cmd+f does not complete jf. A
    // plain x is a letter, yet no label begins with jx.
    for (const QString &token : tokens) {
        SCOPED_TRACE(token.toStdString());
        RegistryHarness h;
        h.registry->setCurrentScope(Scope::settingsAbout);
        addColumn(h, 10);
        h.registry->perform(ID::toggleHintMode);
        // Typing j first leaves a half-finished label, so each token meets input that has to be
        // dropped.
        h.registry->handleKeyToken(u"j"_s, false);
        ASSERT_EQ(h.registry->hintInput(), u"j"_s);
        EXPECT_TRUE(h.registry->handleKeyToken(token, false));
        EXPECT_FALSE(h.registry->isHintModePresented());
        EXPECT_TRUE(h.registry->hintInput().isEmpty());
        EXPECT_TRUE(h.log.isEmpty());
    }
}

TEST(HintModeTest, TargetsComeAndGo)
{
    RegistryHarness h;
    AppActionRegistry &r = *h.registry;
    r.setCurrentScope(Scope::settingsGeneral);

    // Nothing registered: nothing opens and the key is not taken.
    EXPECT_FALSE(r.perform(ID::toggleHintMode));
    EXPECT_FALSE(r.isHintModePresented());

    // Actions but no geometries yet: the mode opens without labels and the next letter closes it.
    r.registerHintAction(u"a"_s, [&h] { h.log.append(u"hint:a"_s); });
    // The answer is true because the mode did open; a registered action is enough for that.
    EXPECT_TRUE(r.perform(ID::toggleHintMode));
    EXPECT_TRUE(r.isHintModePresented());
    EXPECT_TRUE(r.hintTargets().isEmpty());
    // With no labels j matches nothing. The later log check finds a single hint:a, so the action
    // did not run here.
    EXPECT_TRUE(r.handleKeyToken(u"j"_s, false));
    EXPECT_FALSE(r.isHintModePresented());

    // A geometry without a registered action gets no label.
    r.updateHintTargetGeometries(
        { { u"a"_s, u"A"_s, QRectF(0, 0, 5, 5), 0 }, { u"b"_s, u"B"_s, QRectF(0, 9, 5, 5), 0 } });
    // b is left out before labels are given out, so a is the only target and gets j.
    EXPECT_EQ(labelsOf(r), QStringList { u"a=j"_s });

    // An identical push publishes nothing.
    {
        QSignalSpy spy(&r, &AppActionRegistry::stateChanged);
        // These are the same two geometries in reverse order. They are compared in hint order, so
        // the order in which a caller lists them is no change.
        r.updateHintTargetGeometries(
            { { u"b"_s, u"B"_s, QRectF(0, 9, 5, 5), 0 }, { u"a"_s, u"A"_s, QRectF(0, 0, 5, 5), 0 } });
        EXPECT_EQ(spy.count(), 0);
    }

    // Toggling again closes it and answers false.
    EXPECT_TRUE(r.perform(ID::toggleHintMode));
    r.handleKeyToken(u"j"_s, true); // hint mode takes keys whatever has the focus
    EXPECT_EQ(h.takeLog(), QStringList { u"hint:a"_s });
    EXPECT_TRUE(r.perform(ID::toggleHintMode));
    EXPECT_FALSE(r.perform(ID::toggleHintMode));
    EXPECT_FALSE(r.isHintModePresented());

    // A refresh that leaves no target closes an open mode and empties its input.
    r.registerHintAction(u"b"_s, nullptr);
    EXPECT_TRUE(r.perform(ID::toggleHintMode));
    // The mode is open while c is registered and the geometries change. The refresh relabels the
    // targets by their top edges 0, 9 and 20 as j, f and k, and keeps the mode open since targets
    // remain.
    r.registerHintAction(u"c"_s, nullptr);
    r.updateHintTargetGeometries(
        { { u"c"_s, {}, QRectF(), 0 }, { u"b"_s, {}, QRectF(0, 9, 1, 1), 0 }, { u"a"_s, {}, QRectF(0, 20, 1, 1), 0 } });
    EXPECT_EQ(labelsOf(r), (QStringList { u"c=j"_s, u"b=f"_s, u"a=k"_s }));
    ASSERT_TRUE(r.isHintModePresented());
    r.handleKeyToken(u"g"_s, false); // closes: no label begins with g
    EXPECT_TRUE(r.perform(ID::toggleHintMode));
    // Targets are withdrawn one by one. The mode survives the loss of a and b because c remains,
    // and closes with the last one.
    r.unregisterHintAction(u"a"_s);
    r.unregisterHintAction(u"b"_s);
    EXPECT_TRUE(r.isHintModePresented());
    r.unregisterHintAction(u"c"_s);
    EXPECT_TRUE(r.hintTargets().isEmpty());
    EXPECT_FALSE(r.isHintModePresented());
    EXPECT_TRUE(r.hintInput().isEmpty());

    // A label whose action does nothing still closes the mode.
    r.registerHintAction(u"a"_s, nullptr);
    r.perform(ID::toggleHintMode);
    EXPECT_TRUE(r.handleKeyToken(u"j"_s, false));
    EXPECT_FALSE(r.isHintModePresented());
}

// In the main list the toggle stays with row hints even when there are no rows. In the inline
// editor row hints win if there are rows or the capture flag is set; otherwise hint mode opens.
// The settings and config editor scopes use hint mode whatever the row configuration says.
TEST(HintModeTest, ToggleChoosesRowHintsOrHintModeByScope)
{
    enum Rows { none, some };
    struct Row
    {
        const char *name;
        Scope scope;
        Rows rows;
        bool captures;
        bool expectedResult;
        bool expectedRowHints;
        bool expectedHintMode;
    };
    const Row rows[] = {
        { "list with rows", Scope::mainList, some, false, true, true, false },
        { "list without rows swallows f", Scope::mainList, none, false, true, false, false },
        { "editor with rows", Scope::inlineEditor, some, false, true, true, false },
        { "editor capturing without rows", Scope::inlineEditor, none, true, true, true, false },
        { "editor without rows", Scope::inlineEditor, none, false, true, false, true },
        { "settings tab ignores rows", Scope::settingsPlugins, some, true, true, false, true },
        { "config editor", Scope::configEditor, some, false, true, false, true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        RegistryHarness h;
        AppActionRegistry &r = *h.registry;
        // A hint target exists in each table row, so when hint mode stays closed, the scope and
        // the row configuration decided it and not a lack of targets.
        r.registerHintAction(u"a"_s, nullptr);
        r.updateHintTargetGeometries({ { u"a"_s, {}, QRectF(), 0 } });
        if (row.rows == some)
            r.configureRowHints({ { u"r1"_s, u"Row"_s } }, row.captures, nullptr);
        else
            r.configureRowHints({}, row.captures, nullptr);
        if (row.scope == Scope::inlineEditor)
            r.setInlineEditorPresented(true);
        else
            r.setCurrentScope(row.scope);

        EXPECT_EQ(r.handleKeyToken(u"f"_s, false), row.expectedResult);
        EXPECT_EQ(r.isRowHintModeActive(), row.expectedRowHints);
        // The trigger key is itself the first letter of the row sequences, so the input starts as
        // "f" and not empty.
        EXPECT_EQ(r.rowHintInput(), row.expectedRowHints ? u"f"_s : QString());
        EXPECT_EQ(r.isHintModePresented(), row.expectedHintMode);
    }
}

TEST(HintModeTest, RowHintPathClosesAnOpenHintMode)
{
    // A menu command can perform the toggle while hint mode is open in the list.
    RegistryHarness h;
    AppActionRegistry &r = *h.registry;
    r.registerHintAction(u"a"_s, nullptr);
    // Hint mode has to be opened from a settings scope, as the toggle does not open it in the
    // list. The scope change afterwards leaves it open, which gives the state under test.
    r.setCurrentScope(Scope::settingsGeneral);
    r.perform(ID::toggleHintMode);
    r.setCurrentScope(Scope::mainList);
    ASSERT_TRUE(r.isHintModePresented());
    EXPECT_TRUE(r.perform(ID::toggleHintMode));
    EXPECT_FALSE(r.isHintModePresented());
    EXPECT_FALSE(r.isRowHintModeActive());
}

TEST(RowHintsTest, BindingsFromRows)
{
    // Row a appears twice and keeps its first title and place. The repeat uses up no sequence, so
    // the two distinct rows get fj and ff.
    const QList<ShortcutRowHintBinding> duplicates
        = ShortcutRowHintBinding::makeBindings({ { u"a"_s, u"First"_s }, { u"b"_s, u"B"_s }, { u"a"_s, u"Again"_s } });
    EXPECT_EQ(
        duplicates, (QList<ShortcutRowHintBinding> { { u"a"_s, u"First"_s, u"fj"_s }, { u"b"_s, u"B"_s, u"ff"_s } }));

    QList<ShortcutRowHintTarget> rows;
    // 27 rows are one more than the 26 letters. As with hint labels, j then turns into a prefix:
    // 25 rows take f plus one other letter, and the rows with index 25 and 26 get fjj and fjf.
    for (int index = 0; index < 27; ++index)
        rows.append({ u"r"_s + QString::number(index), {} });
    QStringList sequences;
    for (const ShortcutRowHintBinding &binding : ShortcutRowHintBinding::makeBindings(rows))
        sequences.append(binding.sequence);
    ASSERT_EQ(sequences.size(), 27);
    EXPECT_EQ(sequences.mid(0, 3), (QStringList { u"ff"_s, u"fk"_s, u"fd"_s }));
    EXPECT_EQ(sequences.mid(24), (QStringList { u"fb"_s, u"fjj"_s, u"fjf"_s }));
    // A complete "fj" would fire before the third key of fjj could be typed.
    EXPECT_FALSE(sequences.contains(u"fj"_s));

    EXPECT_TRUE(ShortcutRowHintBinding::makeBindings({}).isEmpty());
    EXPECT_EQ(spacedHintSequence(u"fjk"_s), u"f j k"_s);
    EXPECT_EQ(spacedHintSequence(u""_s), u""_s);
}

TEST(RowHintsTest, TypedSequenceEndsTheModeThenCallsBack)
{
    RegistryHarness h;
    AppActionRegistry &r = *h.registry;
    // Starts as true, so the check below fails if the callback does not run at all.
    bool activeDuringCallback = true;
    r.configureRowHints({ { u"a"_s, u"A"_s }, { u"b"_s, u"B"_s } }, false, [&](const QString &id) {
        activeDuringCallback = r.isRowHintModeActive();
        h.log.append(u"row:"_s + id);
    });
    EXPECT_TRUE(r.handleKeyToken(u"f"_s, false));
    EXPECT_TRUE(r.isRowHintModeActive());
    EXPECT_TRUE(r.handleKeyToken(u"j"_s, false));
    EXPECT_EQ(h.takeLog(), QStringList { u"row:a"_s });
    // Unlike a hint action, a row callback runs after its mode has ended.
    EXPECT_FALSE(activeDuringCallback);
    EXPECT_FALSE(r.isRowHintModeActive());
    EXPECT_TRUE(r.rowHintInput().isEmpty());

    // Keys that end the mode without choosing a row; each is swallowed.
    for (const QString &token : { u"escape"_s, u"x"_s, u"1"_s, u"shift+j"_s, u"semicolon"_s }) {
        SCOPED_TRACE(token.toStdString());
        r.handleKeyToken(u"f"_s, false);
        ASSERT_TRUE(r.isRowHintModeActive());
        EXPECT_TRUE(r.handleKeyToken(token, false));
        EXPECT_FALSE(r.isRowHintModeActive());
    }
    EXPECT_TRUE(h.log.isEmpty());

    // "f" toggles the mode off again.
    r.handleKeyToken(u"f"_s, false);
    // The action is performed directly, because a typed "f" would complete the sequence ff and
    // choose row b.
    r.perform(ID::toggleHintMode);
    EXPECT_FALSE(r.isRowHintModeActive());

    // A focused text field gets the next key and the mode ends.
    r.handleKeyToken(u"f"_s, false);
    // The second argument says that a text input has the focus. Row hints then give the key up,
    // whereas hint mode keeps taking keys.
    EXPECT_FALSE(r.handleKeyToken(u"j"_s, true));
    EXPECT_FALSE(r.isRowHintModeActive());
    EXPECT_TRUE(h.log.isEmpty());

    // Cancel ends the mode before anything else.
    r.handleKeyToken(u"f"_s, false);
    // No cancel handler is registered, so the true answer comes from ending the mode.
    EXPECT_TRUE(r.perform(ID::cancel));
    EXPECT_FALSE(r.isRowHintModeActive());
}

TEST(RowHintsTest, ConfigurationChangesEndTheModeAnUnchangedOneKeepsIt)
{
    RegistryHarness h;
    AppActionRegistry &r = *h.registry;
    QList<ShortcutRowHintTarget> rows;
    // With 27 rows fj is only a prefix, so two keys can be typed while the mode still waits for a
    // third.
    for (int index = 0; index < 27; ++index)
        rows.append({ u"r"_s + QString::number(index), {} });
    r.configureRowHints(rows, false, [&h](const QString &id) { h.log.append(u"old:"_s + id); });
    r.handleKeyToken(u"f"_s, false);
    r.handleKeyToken(u"j"_s, false);
    ASSERT_EQ(r.rowHintInput(), u"fj"_s);

    QSignalSpy bindingsSpy(&r, &AppActionRegistry::rowHintBindingsChanged);
    r.configureRowHints(rows, false, [&h](const QString &id) { h.log.append(u"new:"_s + id); });
    // Rows and flag equal those configured before, so no change is announced and the half-typed fj
    // survives.
    EXPECT_EQ(bindingsSpy.count(), 0);
    EXPECT_TRUE(r.isRowHintModeActive());
    EXPECT_EQ(r.rowHintInput(), u"fj"_s);
    // The callback was replaced all the same.
    r.handleKeyToken(u"f"_s, false);
    // fjf belongs to the row with index 26. The callback in force when the sequence completes is
    // the one called.
    EXPECT_EQ(h.takeLog(), QStringList { u"new:r26"_s });

    // Another flag counts as a change.
    r.handleKeyToken(u"f"_s, false);
    r.configureRowHints(rows, true, nullptr);
    EXPECT_FALSE(r.isRowHintModeActive());
    EXPECT_EQ(bindingsSpy.count(), 1);

    // A completed sequence without a callback only ends the mode.
    r.handleKeyToken(u"f"_s, false);
    // fk is the sequence of r1, so this is a real match and not a stray key.
    r.handleKeyToken(u"k"_s, false);
    EXPECT_FALSE(r.isRowHintModeActive());

    // Clearing resets the capture flag along with the bindings.
    r.clearRowHints();
    EXPECT_TRUE(r.rowHintBindings().isEmpty());
    EXPECT_FALSE(r.capturesHintTriggerWhenRowHintsEmpty());
    EXPECT_TRUE(r.handleKeyToken(u"f"_s, false)); // swallowed in the list, nothing opens
    EXPECT_FALSE(r.isRowHintModeActive());
}

TEST(RowHintsTest, CapturingEditorWithoutRowsEndsOnTheNextLetter)
{
    RegistryHarness h;
    AppActionRegistry &r = *h.registry;
    r.configureRowHints({}, true, [&h](const QString &id) { h.log.append(id); });
    r.setInlineEditorPresented(true);
    EXPECT_TRUE(r.handleKeyToken(u"f"_s, false));
    // The capture flag lets the mode start with no bindings at all.
    EXPECT_TRUE(r.isRowHintModeActive());
    EXPECT_EQ(r.rowHintInput(), u"f"_s);
    // No sequence begins with fj, so the key ends the mode. It is still swallowed, and the
    // callback is not called.
    EXPECT_TRUE(r.handleKeyToken(u"j"_s, false));
    EXPECT_FALSE(r.isRowHintModeActive());
    EXPECT_TRUE(h.log.isEmpty());
}

} // namespace
} // namespace pellix::test
