#include "platform/x11/TapKeepingState.h"

#include <gtest/gtest.h>

#include <thread>

using namespace pellix;
using namespace std::chrono_literals;

namespace {

using Keeping = TapKeepingState::Keeping;

/// The main thread's part of a sequence whose action types keys: keeping asked for by the last
/// step, begun once the step is answered.
void beginKeepingForASequence(TapKeepingState &state)
{
    state.set(Keeping::Asked);
    state.set(Keeping::Yes);
}

} // namespace

TEST(TapKeepingStateTest, ATypistDoneLateEndsOnlyItsOwnKeeping)
{
    // A chord typed right after a shortcut's sequence: the main thread hears that the grabber
    // typed the first shortcut and begins keeping for the chord before the first typist's reply
    // has woken it. The chord's own shortcut must still find keeping on, or it is typed past the
    // grabber's keyboard grab and waits there until keeping lapses.
    TapKeepingState state(5s);
    beginKeepingForASequence(state);
    const TapKeepingState::Seen first = state.waitUntilBegun(1s);
    ASSERT_EQ(first.state, Keeping::Yes);

    state.endedByGrabber(false);
    beginKeepingForASequence(state);
    state.end(first.number);

    const TapKeepingState::Seen second = state.waitUntilBegun(1s);
    EXPECT_EQ(second.state, Keeping::Yes);
    EXPECT_NE(second.number, first.number);
    state.end(second.number);
    EXPECT_EQ(state.current(), Keeping::No);
}

TEST(TapKeepingStateTest, KeepingLapsesAfterItsLimitAndEndsThere)
{
    TapKeepingState state(20ms);
    beginKeepingForASequence(state);
    const TapKeepingState::Seen seen = state.waitUntilBegun(1s);
    ASSERT_EQ(seen.state, Keeping::Yes);
    std::this_thread::sleep_for(40ms); // past the limit, which is the behaviour under test
    const TapKeepingState::Seen lapsed = state.waitUntilBegun(1s);
    EXPECT_EQ(lapsed.state, Keeping::WentAhead);
    state.end(lapsed.number);
    EXPECT_EQ(state.current(), Keeping::No);
}

TEST(TapKeepingStateTest, ATypistWaitsForKeepingAskedForToBegin)
{
    TapKeepingState state(5s);
    state.set(Keeping::Asked);
    std::thread main([&] {
        std::this_thread::sleep_for(20ms); // the main thread still deciding the step
        state.set(Keeping::Yes);
    });
    EXPECT_EQ(state.waitUntilBegun(5s).state, Keeping::Yes);
    main.join();

    // Asked for and never begun: the typist gives up waiting and is told so.
    state.set(Keeping::Asked);
    EXPECT_EQ(state.waitUntilBegun(10ms).state, Keeping::Asked);
}

TEST(TapKeepingStateTest, TheGrabbersEndOnlyEndsAKeepingThatBegan)
{
    const struct
    {
        const char *name;
        Keeping before;
        bool lapsed;
        Keeping after;
    } cases[] = {
        { "typed ahead", Keeping::Yes, false, Keeping::No },
        { "lapsed", Keeping::Yes, true, Keeping::WentAhead },
        { "the next sequence asked already", Keeping::Asked, false, Keeping::Asked },
        { "none", Keeping::No, true, Keeping::No },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TapKeepingState state(5s);
        if (c.before != Keeping::No)
            state.set(Keeping::Asked);
        if (c.before == Keeping::Yes)
            state.set(Keeping::Yes);
        state.endedByGrabber(c.lapsed);
        EXPECT_EQ(state.current(), c.after);
    }
}
