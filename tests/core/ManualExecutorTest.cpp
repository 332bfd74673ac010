/*
 * Exercises the hand-driven executor in virtual time, so nothing here sleeps. Each table row
 * schedules callbacks that append a word to a list; a single advance then runs what falls due, and
 * the list is compared with the expected order. A separate test reads the clock from inside a
 * callback.
 */
#include "fakes/ManualExecutor.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

using pellix::test::ManualExecutor;
using namespace Qt::StringLiterals;

namespace {

struct TimerRow
{
    const char *name;
    std::function<void(ManualExecutor &, QStringList &)> script;
    double advanceBy;
    QStringList expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const TimerRow &row, std::ostream *os)
{
    *os << row.name;
}

class ManualExecutorTable : public testing::TestWithParam<TimerRow>
{
};

TEST_P(ManualExecutorTable, RunsTimersInDeadlineOrder)
{
    const TimerRow &row = GetParam();
    ManualExecutor executor;
    QStringList ran;
    row.script(executor, ran);
    executor.advance(row.advanceBy);
    EXPECT_EQ(ran, row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ManualExecutorTable,
    testing::Values(
        TimerRow{"EqualDeadlinesKeepSchedulingOrder",
                 [](ManualExecutor &e, QStringList &ran) {
                     // Two callbacks share the deadline 1.0 and the last one is due at 0.5, which
                     // gives c, a, b. A deadline equal to the end of the advance counts as due.
                     e.postAfter(1.0, [&ran] { ran << u"a"_s; });
                     e.postAfter(1.0, [&ran] { ran << u"b"_s; });
                     e.postAfter(0.5, [&ran] { ran << u"c"_s; });
                 },
                 1.0, {u"c"_s, u"a"_s, u"b"_s}},
        TimerRow{"CancelledTimerNeverRuns",
                 [](ManualExecutor &e, QStringList &ran) {
                     auto handle = e.postAfter(0.2, [&ran] { ran << u"cancelled"_s; });
                     e.postAfter(0.3, [&ran] { ran << u"kept"_s; });
                     handle.cancel();
                 },
                 1.0, {u"kept"_s}},
        TimerRow{"TimerSchedulingAnotherRunsItWhenDue",
                 [](ManualExecutor &e, QStringList &ran) {
                     // This runs with the clock at 0.5, so its timers fall due at 0.75 and 5.5,
                     // and only the first is within the advance to 1.0. Counting from the end of
                     // the advance instead would put "second" at 1.25 and lose it.
                     e.postAfter(0.5, [&e, &ran] {
                         ran << u"first"_s;
                         e.postAfter(0.25, [&ran] { ran << u"second"_s; });
                         e.postAfter(5.0, [&ran] { ran << u"too late"_s; });
                     });
                 },
                 1.0, {u"first"_s, u"second"_s}},
        TimerRow{"TimerNotYetDueWaits",
                 [](ManualExecutor &e, QStringList &ran) { e.postAfter(2.0, [&ran] { ran << u"x"_s; }); }, 1.999,
                 {}},
        TimerRow{"QueuedWorkDrainsBeforeTimersAndAfterEach",
                 [](ManualExecutor &e, QStringList &ran) {
                     // Scheduled first, yet "posted" precedes it because queued work drains before
                     // the clock moves. The serial job and its hop back to main must both finish
                     // within the same advance.
                     e.postAfter(0.1, [&e, &ran] {
                         ran << u"timer"_s;
                         e.serial().post([&e, &ran] {
                             ran << u"serial"_s;
                             e.post([&ran] { ran << u"back on main"_s; });
                         });
                     });
                     e.post([&ran] { ran << u"posted"_s; });
                 },
                 0.1, {u"posted"_s, u"timer"_s, u"serial"_s, u"back on main"_s}}),
    [](const testing::TestParamInfo<TimerRow> &info) { return info.param.name; });

TEST(ManualExecutor, ClockReportsTheDeadlineWhileATimerRuns)
{
    ManualExecutor executor(10.0);
    double seen = 0;
    // Started at 10.0, the clock must read 10.25 in the callback and 11.0 once the advance
    // returns.
    auto handle = executor.postAfter(0.25, [&] { seen = executor.now(); });
    EXPECT_TRUE(handle.isActive());
    executor.advance(1.0);
    EXPECT_DOUBLE_EQ(seen, 10.25);
    EXPECT_DOUBLE_EQ(executor.now(), 11.0);
    EXPECT_FALSE(handle.isActive());
}

} // namespace
