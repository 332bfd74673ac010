/*
 * Checks how a PluginDynamicChoiceRegistry picks between two fake resolvers and what it remembers
 * per item. Tests script the fakes by item id, usually call resolve so the registry records a
 * resolver and a list for the item, then probe that record through refresh and activate. The
 * activation text starts with the name of the resolver that was reached, which makes the routing
 * visible. A refresh reports a change only when the resolver's answer differs from the stored
 * list, so it also reveals what is stored.
 */
#include "windows/PluginDynamicChoiceRegistry.h"
#include "fakes/FakePluginDynamicChoiceResolver.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// The title is derived from the id and shows up in the activation text: id 7 gives "Window 7", and
// activation through the first fake gives "first:Activated: Window 7".
PluginDynamicChoice choice(const QString &id, const QString &label = {})
{
    PluginDynamicChoice c;
    c.id = id;
    c.title = u"Window "_s + id;
    c.isRunningApplication = true;
    // An empty label leaves the field at its default, so choices built without a label compare
    // equal in that field.
    if (!label.isEmpty())
        c.shortcutLabel = label;
    return c;
}

// An empty list still makes a resolution with a title, which the registry must treat as no answer.
PluginDynamicChoiceResolution resolution(QList<PluginDynamicChoice> choices, const QString &title = u"Editor"_s)
{
    return PluginDynamicChoiceResolution { title, std::move(choices) };
}

// googletest builds a new fixture for each test, so registry records and fake counters never carry
// over between tests.
class PluginDynamicChoiceRegistryTest : public testing::Test
{
protected:
    PluginDynamicChoiceRegistryTest()
    {
        item.id = QUuid::createUuid();
        item.name = u"Editor windows"_s;
        item.type = ItemType::Action;
        item.action = ConfigAction { u"core.application"_s, u"open"_s, {} };
    }

    ConfigItem item;
    // The test and the registry share these objects, so answers changed after construction are
    // seen by the next registry call.
    std::shared_ptr<test::FakePluginDynamicChoiceResolver> first
        = std::make_shared<test::FakePluginDynamicChoiceResolver>(u"first"_s);
    std::shared_ptr<test::FakePluginDynamicChoiceResolver> second
        = std::make_shared<test::FakePluginDynamicChoiceResolver>(u"second"_s);
    // List order is priority: first is asked before second. This member has to stay below both
    // fakes, because members are initialised in declaration order and it copies their pointers.
    PluginDynamicChoiceRegistry registry { { first, second } };
};

TEST_F(PluginDynamicChoiceRegistryTest, ResolveTakesTheFirstAnswerWithChoices)
{
    struct Row
    {
        const char *name;
        std::optional<PluginDynamicChoiceResolution> fromFirst;
        std::optional<PluginDynamicChoiceResolution> fromSecond;
        std::optional<QString> expectedActivation;
    };
    // The two answers differ in title and id, so the comparison below can tell which resolver
    // supplied the result.
    const auto a = resolution({ choice(u"1"_s) });
    const auto b = resolution({ choice(u"2"_s) }, u"Running Applications"_s);
    const std::vector<Row> rows = {
        { "first answers", a, b, u"first:Activated: Window 1"_s },
        { "first empty list passes over", resolution({}), b, u"second:Activated: Window 1"_s },
        { "first absent", std::nullopt, b, u"second:Activated: Window 1"_s },
        { "nobody answers", std::nullopt, resolution({}), std::nullopt },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Only the fakes are reset here. The registry keeps its record from the row before, so the
        // last row also shows that a resolve without an answer drops the earlier link to second.
        first->resolutions.clear();
        second->resolutions.clear();
        // An absent answer leaves no entry for the item, which is a different case from an entry
        // with an empty list.
        if (row.fromFirst)
            first->resolutions.insert(item.id, *row.fromFirst);
        if (row.fromSecond)
            second->resolutions.insert(item.id, *row.fromSecond);

        const auto resolved = registry.resolve(item);
        // In the second row the first list is empty, so firstWins is false, secondWins is true and
        // fromSecond is expected. In the last row both are false and nullopt is expected.
        const bool firstWins = row.fromFirst && !row.fromFirst->choices.isEmpty();
        const bool secondWins = !firstWins && row.fromSecond && !row.fromSecond->choices.isEmpty();
        EXPECT_EQ(resolved, firstWins ? row.fromFirst : (secondWins ? row.fromSecond : std::nullopt));
        // A choice id the list does not hold still reaches the item's resolver.
        EXPECT_EQ(registry.activate(choice(u"1"_s), item), row.expectedActivation);
    }
}

TEST_F(PluginDynamicChoiceRegistryTest, ActivationGoesToTheResolverOfTheChoiceElseOfTheItem)
{
    first->resolutions.insert(item.id, resolution({ choice(u"7"_s) }));
    // Called for the record it leaves in the registry; activation depends on it.
    registry.resolve(item);

    EXPECT_EQ(registry.activate(choice(u"7"_s), item), u"first:Activated: Window 7"_s);
    EXPECT_EQ(registry.activate(choice(u"unknown"_s), item), u"first:Activated: Window unknown"_s);

    // The copy differs only in its id, so the nullopt shows that the item id is the key and that a
    // known choice id alone does not route an activation.
    ConfigItem stranger = item;
    stranger.id = QUuid::createUuid();
    EXPECT_EQ(registry.activate(choice(u"7"_s), stranger), std::nullopt);
}

TEST_F(PluginDynamicChoiceRegistryTest, ResolveThatFindsNothingForgetsTheEarlierList)
{
    first->resolutions.insert(item.id, resolution({ choice(u"1"_s) }));
    ASSERT_TRUE(registry.resolve(item));
    first->resolutions.clear();

    EXPECT_EQ(registry.resolve(item), std::nullopt);
    EXPECT_EQ(registry.activate(choice(u"1"_s), item), std::nullopt);
    // An answer is made ready so that a refresh reaching the resolver would return a list. Getting
    // noRefresh and a count of 0 shows the resolver is not even asked.
    first->refreshAnswer = PluginDynamicChoiceRefresh::refreshed(resolution({ choice(u"2"_s) }));
    EXPECT_EQ(registry.refresh(item), PluginDynamicChoiceRefresh::noRefresh());
    EXPECT_EQ(first->refreshCount, 0);
}

TEST_F(PluginDynamicChoiceRegistryTest, RefreshOutcomes)
{
    const auto stored = resolution({ choice(u"1"_s, u"j"_s), choice(u"2"_s, u"f"_s) });
    // Each variant changes one field of one choice, here the second label from f to k, so a
    // comparison by ids alone would miss it.
    auto relabelled = stored;
    relabelled.choices[1].shortcutLabel = u"k"_s;
    auto detailed = stored;
    detailed.choices[0].detail = u"Desktop 2"_s;
    const auto fresh = resolution({ choice(u"3"_s) });

    struct Row
    {
        const char *name;
        PluginDynamicChoiceRefresh answer;
        PluginDynamicChoiceRefresh expected;
    };
    const std::vector<Row> rows = {
        { "resolver does not refresh", PluginDynamicChoiceRefresh::noRefresh(),
            PluginDynamicChoiceRefresh::noRefresh() },
        { "equal answer is nothing to refresh", PluginDynamicChoiceRefresh::refreshed(stored),
            PluginDynamicChoiceRefresh::noRefresh() },
        { "different label counts", PluginDynamicChoiceRefresh::refreshed(relabelled),
            PluginDynamicChoiceRefresh::refreshed(relabelled) },
        { "different detail counts", PluginDynamicChoiceRefresh::refreshed(detailed),
            PluginDynamicChoiceRefresh::refreshed(detailed) },
        { "new list", PluginDynamicChoiceRefresh::refreshed(fresh), PluginDynamicChoiceRefresh::refreshed(fresh) },
        { "refreshed to nothing", PluginDynamicChoiceRefresh::refreshedToNothing(),
            PluginDynamicChoiceRefresh::refreshedToNothing() },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A successful refresh replaces the stored list, so each row resolves again to compare
        // against the same starting list.
        first->resolutions.insert(item.id, stored);
        first->refreshAnswer.reset();
        registry.resolve(item);
        first->refreshAnswer = row.answer;
        EXPECT_EQ(registry.refresh(item), row.expected);
    }
}

TEST_F(PluginDynamicChoiceRegistryTest, RefreshedListReplacesTheChoiceRecords)
{
    first->resolutions.insert(item.id, resolution({ choice(u"1"_s) }));
    registry.resolve(item);
    first->refreshAnswer = PluginDynamicChoiceRefresh::refreshed(resolution({ choice(u"2"_s) }));
    // This first refresh stores the list with id 2, which the following checks rely on.
    ASSERT_EQ(registry.refresh(item).kind(), PluginDynamicChoiceRefresh::Kind::Refreshed);

    // The same answer again equals the stored one now.
    EXPECT_EQ(registry.refresh(item), PluginDynamicChoiceRefresh::noRefresh());
    EXPECT_EQ(registry.activate(choice(u"2"_s), item), u"first:Activated: Window 2"_s);
}

TEST_F(PluginDynamicChoiceRegistryTest, SecondRefreshToNothingIsNothingToRefresh)
{
    first->resolutions.insert(item.id, resolution({ choice(u"1"_s) }));
    registry.resolve(item);
    first->refreshAnswer = PluginDynamicChoiceRefresh::refreshedToNothing();
    // The first call turns a list of one choice into nothing, which is a change. The second finds
    // nothing stored already, so it reports no refresh.
    EXPECT_EQ(registry.refresh(item), PluginDynamicChoiceRefresh::refreshedToNothing());
    EXPECT_EQ(registry.refresh(item), PluginDynamicChoiceRefresh::noRefresh());
    // The item keeps its resolver: activation still reaches it.
    EXPECT_EQ(registry.activate(choice(u"1"_s), item), u"first:Activated: Window 1"_s);
}

TEST_F(PluginDynamicChoiceRegistryTest, RefreshOfAnItemNeverResolvedIsNothingToRefresh)
{
    first->refreshAnswer = PluginDynamicChoiceRefresh::refreshed(resolution({ choice(u"1"_s) }));
    EXPECT_EQ(registry.refresh(item), PluginDynamicChoiceRefresh::noRefresh());
    // Without an earlier resolve there is no recorded resolver to ask, so the prepared answer
    // stays unused.
    EXPECT_EQ(first->refreshCount, 0);
}

TEST_F(PluginDynamicChoiceRegistryTest, RefreshThatRacesANewResolveIsDiscarded)
{
    const auto newer = resolution({ choice(u"new"_s) });
    first->resolutions.insert(item.id, resolution({ choice(u"old"_s) }));
    registry.resolve(item);

    // The resolve runs while the refresh's resolver is computing, outside the registry's lock.
    first->refreshAnswer = PluginDynamicChoiceRefresh::refreshed(resolution({ choice(u"stale"_s) }));
    // The race is staged on one thread by resolving from inside the refresh. If the registry held
    // a non-recursive lock while calling the resolver, this nested resolve would deadlock.
    first->duringRefresh = [&] {
        first->resolutions.insert(item.id, newer);
        EXPECT_EQ(registry.resolve(item), newer);
    };
    EXPECT_EQ(registry.refresh(item), PluginDynamicChoiceRefresh::noRefresh());

    // The resolve's list stands: a refresh with the same list is still nothing to refresh.
    first->duringRefresh = nullptr;
    // Had the stale list been stored, this answer would differ from it and come back as refreshed.
    first->refreshAnswer = PluginDynamicChoiceRefresh::refreshed(newer);
    EXPECT_EQ(registry.refresh(item), PluginDynamicChoiceRefresh::noRefresh());
}

TEST_F(PluginDynamicChoiceRegistryTest, RefreshDiscardedWhenANewResolveMovedTheItemToAnotherResolver)
{
    first->resolutions.insert(item.id, resolution({ choice(u"1"_s) }));
    registry.resolve(item);
    first->refreshAnswer = PluginDynamicChoiceRefresh::refreshedToNothing();
    first->duringRefresh = [&] {
        // With its answer gone, first is passed over and the nested resolve binds the item to
        // second. Applying first's late result would then wipe a list that belongs to second.
        first->resolutions.clear();
        second->resolutions.insert(item.id, resolution({ choice(u"9"_s) }));
        registry.resolve(item);
    };
    EXPECT_EQ(registry.refresh(item), PluginDynamicChoiceRefresh::noRefresh());
    EXPECT_EQ(registry.activate(choice(u"9"_s), item), u"second:Activated: Window 9"_s);
}

TEST_F(PluginDynamicChoiceRegistryTest, ItemsAreKeptApart)
{
    ConfigItem other = item;
    other.id = QUuid::createUuid();
    first->resolutions.insert(item.id, resolution({ choice(u"1"_s) }));
    // Both items use choice id 1 on purpose. A record keyed by choice id alone would send both
    // activations to second, which resolved last.
    second->resolutions.insert(other.id, resolution({ choice(u"1"_s) }));
    registry.resolve(item);
    registry.resolve(other);
    EXPECT_EQ(registry.activate(choice(u"1"_s), item), u"first:Activated: Window 1"_s);
    EXPECT_EQ(registry.activate(choice(u"1"_s), other), u"second:Activated: Window 1"_s);
}

} // namespace
} // namespace pellix
