/*
 * Feeds made-up points in time to the liveness check of a grabber, so its limits are tested to the
 * millisecond without sleeping. Pings and answers are reported to it, and it is asked whether to
 * wait, ping or end; a ping it asks for is reported back as sent. The last test follows the
 * deadline that an outstanding ping sets.
 */
#include "platform/x11/GrabberLiveness.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;

namespace pellix {
namespace {

using Step = GrabberLiveness::Step;

// Virtual time: each script runs against a fresh liveness (ping every 150 ms, 600 ms bound).
TEST(GrabberLivenessTest, EndsOnlyAGrabberSilentPastTheBound)
{
    enum class Op { Ping, Answer, Expect };
    struct Action
    {
        int atMs;
        Op op;
        // Read for Expect alone; the default lets the other actions leave it out.
        Step expected = Step::Wait;
    };
    struct Row
    {
        const char *name;
        std::vector<Action> script;
    };
    // The interval runs from the answer: answered at 5 ms, the next ping is due at 155, so 154
    // still waits. The bound runs from the ping: sent at 151 ms, it is reached at 751, and
    // reaching it is enough to end.
    const std::vector<Row> rows {
        { "first check pings", { { 0, Op::Expect, Step::Ping } } },
        { "stopped grabber is ended at the bound, not before",
            { { 0, Op::Ping }, { 599, Op::Expect, Step::Wait }, { 600, Op::Expect, Step::End } } },
        { "answered ping waits for the interval, then pings again",
            { { 0, Op::Ping }, { 5, Op::Answer }, { 154, Op::Expect, Step::Wait }, { 155, Op::Expect, Step::Ping } } },
        { "slow grabber within the bound is kept",
            { { 0, Op::Ping }, { 590, Op::Answer }, { 740, Op::Expect, Step::Ping }, { 740, Op::Ping },
                { 1330, Op::Answer }, { 1400, Op::Expect, Step::Wait } } },
        // A main thread that was busy itself reads the reply late; read before judging, it is no fault.
        { "reply read late by a busy main thread",
            { { 0, Op::Ping }, { 2000, Op::Answer }, { 2000, Op::Expect, Step::Wait } } },
        { "grabber that stops after answering is ended one bound after the next ping",
            { { 0, Op::Ping }, { 1, Op::Answer }, { 151, Op::Ping }, { 750, Op::Expect, Step::Wait },
                { 751, Op::Expect, Step::End } } },
    };
    // The clock's zero point, so a ping at 0 ms must count as sent and not be taken for none.
    const GrabberLiveness::TimePoint start {};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        GrabberLiveness liveness(150ms, 600ms);
        for (const Action &action : row.script) {
            const auto now = start + std::chrono::milliseconds(action.atMs);
            switch (action.op) {
            case Op::Ping:
                liveness.pinged(now);
                break;
            case Op::Answer:
                liveness.answered(now, true);
                break;
            case Op::Expect:
                EXPECT_EQ(liveness.step(now), action.expected) << "at " << action.atMs << " ms";
                break;
            }
        }
    }
}

TEST(GrabberLivenessTest, OutstandingPingSetsTheDeadlineOfTheNextReply)
{
    GrabberLiveness liveness(150ms, 600ms);
    const GrabberLiveness::TimePoint start {};
    EXPECT_FALSE(liveness.pingDeadline());
    // Sent at 100 ms with a bound of 600 ms, the ping is due an answer by 700; the interval of 150
    // plays no part.
    liveness.pinged(start + 100ms);
    ASSERT_TRUE(liveness.pingDeadline());
    EXPECT_EQ(*liveness.pingDeadline(), start + 700ms);
    // A request's own reply does not answer the ping (replies come in order, the ping's first).
    liveness.answered(start + 200ms, false);
    EXPECT_TRUE(liveness.isPingOutstanding());
    // Only the ping's own reply takes the deadline away.
    liveness.answered(start + 300ms, true);
    EXPECT_FALSE(liveness.pingDeadline());
}

} // namespace
} // namespace pellix
