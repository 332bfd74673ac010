// The overlay hosts' pushes to the registry and the engine: queued, compared, ordered, torn down.

#include "navigation/HintTargetSync.h"

#include "fakes/FakeHotkeySuspension.h"
#include "navigation/RegistryFixture.h"

#include <gtest/gtest.h>

namespace pellix::test {
namespace {

using namespace Qt::StringLiterals;

HintTargetGeometry target(const QString &id, QRectF frame, int priority = 20)
{
    return { id, u"Title "_s + id, frame, priority };
}

QStringList idsOf(const QList<HintTargetGeometry> &targets)
{
    QStringList ids;
    for (const HintTargetGeometry &geometry : targets)
        ids.append(geometry.id);
    return ids;
}

class HintTargetSyncTest : public testing::Test
{
protected:
    HintTargetSyncTest()
    {
        // The identifiers pushed below all have an action. Empty handlers will do, since the tests
        // compare stored geometries and type no label.
        for (const char *id : { "a", "b", "c", "d", "settings.reset" })
            harness.registry->registerHintAction(QString::fromLatin1(id), [] {});
    }

    // Reads back from the registry, so a push shows up only after the queued pass has run.
    QStringList pushedIDs() const { return idsOf(harness.registry->hintTargetGeometries()); }

    RegistryHarness harness;
    // Shared with the coordinators. The fixture keeps its own reference, so the log can still be
    // read after a coordinator is destroyed.
    std::shared_ptr<FakeHotkeySuspension> engine = std::make_shared<FakeHotkeySuspension>();
    const QString key = u"AppOverlayHost-inlineEditor-mainList"_s;
};

TEST_F(HintTargetSyncTest, PushesOnlyChangesOnTheNextTurnTargetsFirst)
{
    HintTargetSyncCoordinator sync(*harness.registry, engine, harness.executor);
    QStringList pushedWhenSuspended;
    // Records which targets the registry holds at the moment the suspension changes, which makes
    // the order of the two pushes visible.
    engine->onChange = [&] { pushedWhenSuspended = pushedIDs(); };

    // The result tells whether a pass was queued. Even an empty, unsuspended state is sent the
    // first time, as there is no earlier state to compare it with.
    EXPECT_TRUE(sync.update({}, true, false, key)) << "the first update counts as a change of both";
    harness.executor.drain();
    EXPECT_EQ(engine->log, QStringList { u"-"_s + key }) << "removed at the start, even never added";

    const QList<HintTargetGeometry> targets { target(u"a"_s, { 10, 10, 50, 20 }) };
    EXPECT_TRUE(sync.update(targets, true, true, key));
    EXPECT_TRUE(pushedIDs().isEmpty()) << "nothing runs inside the update";
    EXPECT_TRUE(engine->reasons.isEmpty());
    EXPECT_FALSE(sync.update(targets, true, true, key)) << "the same state again queues nothing";
    harness.executor.drain();
    EXPECT_EQ(pushedIDs(), QStringList { u"a"_s });
    EXPECT_EQ(pushedWhenSuspended, QStringList { u"a"_s }) << "targets are pushed before the suspension";
    // One removal from the first pass and one addition from this one; the repeated update left no
    // entry.
    EXPECT_EQ(engine->log.size(), 2);
    EXPECT_TRUE(engine->reasons.contains(key));

    EXPECT_FALSE(sync.update(targets, true, true, key));
    // The targets are still handed over, but with the second argument false an empty list is
    // pushed in their place.
    EXPECT_TRUE(sync.update(targets, false, false, key)) << "the effective scope left the window";
    harness.executor.drain();
    EXPECT_TRUE(pushedIDs().isEmpty());
    EXPECT_TRUE(engine->reasons.isEmpty());
}

TEST_F(HintTargetSyncTest, SortsInHintOrderBeforeComparing)
{
    HintTargetSyncCoordinator sync(*harness.registry, engine, harness.executor);
    // Equal priority and top edge: left to right; equal frames as well: by identifier.
    sync.update({ target(u"c"_s, { 200, 10, 20, 20 }), target(u"b"_s, { 5, 10, 20, 20 }),
                    target(u"a"_s, { 5, 10, 20, 20 }), target(u"d"_s, { 500, 500, 20, 20 }, 30) },
        true, false, key);
    // d leads by its priority of 30 in spite of its position. Of the three others at y = 10, a and
    // b share x = 5 and are ordered by identifier, and c at x = 200 comes last.
    harness.executor.drain();
    EXPECT_EQ(pushedIDs(), (QStringList { u"d"_s, u"a"_s, u"b"_s, u"c"_s }));

    EXPECT_FALSE(sync.update({ target(u"d"_s, { 500, 500, 20, 20 }, 30), target(u"c"_s, { 200, 10, 20, 20 }),
                                 target(u"a"_s, { 5, 10, 20, 20 }), target(u"b"_s, { 5, 10, 20, 20 }) },
        true, false, key))
        << "the same targets in another input order are no change";
    EXPECT_TRUE(sync.update({ target(u"a"_s, { 5, 10.5, 20, 20 }) }, true, false, key)) << "frames compare exactly";
}

TEST_F(HintTargetSyncTest, TeardownPushesNothingAndRemovesTheKey)
{
    auto sync = std::make_unique<HintTargetSyncCoordinator>(*harness.registry, engine, harness.executor);
    sync->update({ target(u"a"_s, { 0, 0, 10, 10 }) }, true, false, key);
    harness.executor.drain();
    // Drops the removal logged by the first update, so the entry checked below can come only from
    // the teardown.
    engine->log.clear();

    // Destruction alone triggers the teardown here; the drain then runs whatever it queued.
    sync.reset();
    harness.executor.drain();
    EXPECT_TRUE(pushedIDs().isEmpty());
    EXPECT_EQ(engine->log, QStringList { u"-"_s + key }) << "removed whether or not it was added";
}

// Scope moves from the settings window back to the main window: the settings host pushes an empty
// list, the main host its targets. Whichever update ran last, the main window keeps its targets.
TEST_F(HintTargetSyncTest, ScopeMovingBetweenWindowsLeavesTheCurrentWindowItsTargets)
{
    const QString settingsKey = u"AppOverlayHost-settingsAbout-settingsGeneral-settingsPlugins"_s;
    // Two hosts share one registry, which holds a single list of targets. A late empty push from
    // the window that lost the scope would wipe the list of the window that gained it.
    HintTargetSyncCoordinator main(*harness.registry, engine, harness.executor);
    HintTargetSyncCoordinator settings(*harness.registry, engine, harness.executor);
    settings.update({ target(u"settings.reset"_s, { 0, 0, 10, 10 }) }, true, false, settingsKey);
    main.update({ target(u"a"_s, { 0, 0, 10, 10 }) }, false, false, key);
    harness.executor.drain();
    ASSERT_EQ(pushedIDs(), QStringList { u"settings.reset"_s });

    main.update({ target(u"a"_s, { 0, 0, 10, 10 }) }, true, false, key);
    // The settings host is updated last on purpose: if passes simply ran in the order they were
    // queued, its empty list would win.
    settings.update({ target(u"settings.reset"_s, { 0, 0, 10, 10 }) }, false, false, settingsKey);
    harness.executor.drain();
    EXPECT_EQ(pushedIDs(), QStringList { u"a"_s }) << "the empty push of the other window runs first";

    settings.teardown();
    harness.executor.drain();
    EXPECT_EQ(pushedIDs(), QStringList { u"a"_s }) << "closing the other window leaves them too";
}

TEST_F(HintTargetSyncTest, LaterPushOfTheSameHostWinsWithinOnePass)
{
    HintTargetSyncCoordinator sync(*harness.registry, engine, harness.executor);
    sync.update({ target(u"a"_s, { 0, 0, 10, 10 }) }, true, true, key);
    sync.update({ target(u"a"_s, { 0, 0, 10, 10 }) }, false, false, key);
    harness.executor.drain();
    EXPECT_TRUE(pushedIDs().isEmpty());
    // Both updates came before the drain, yet neither replaced the other: each had its own pass,
    // and the passes ran in order, first adding the key and then removing it.
    EXPECT_EQ(engine->log, (QStringList { u"+"_s + key, u"-"_s + key }));
    EXPECT_TRUE(engine->reasons.isEmpty());
}

TEST_F(HintTargetSyncTest, RegistryGoneBeforeThePushIsSkipped)
{
    auto sync = std::make_unique<HintTargetSyncCoordinator>(*harness.registry, engine, harness.executor);
    sync->update({ target(u"a"_s, { 0, 0, 10, 10 }) }, true, true, key);
    // The pass is still queued and the coordinator still alive when the registry goes, so neither
    // the pass nor the later destruction of the coordinator may rely on the registry.
    harness.registry.reset();
    harness.executor.drain(); // the queued pass finds no registry and does nothing
    sync.reset();
    harness.executor.drain();
    EXPECT_FALSE(engine->reasons.contains(key));
}

} // namespace
} // namespace pellix::test
