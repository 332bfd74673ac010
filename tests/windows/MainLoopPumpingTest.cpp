#include "windows/MainLoopPumping.h"
#include "fakes/FakeMainLoopPump.h"
#include "fakes/ManualExecutor.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <numeric>
#include <optional>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// An activation was sent; the window manager confirms it some time later, or never. Meanwhile
// the main thread has its own work: the keyboard grab's question was queued just before the wait,
// and a timer falls due 20 ms into it. Virtual time: every pump runs what is due.
TEST(WaitServingEventLoopTest, MainThreadWorkRunsWhileAConfirmationIsPending)
{
    struct Row
    {
        const char *name;
        std::optional<double> confirmedAfter;
        bool expected;
        double waited;
        QStringList journal;
    };
    const std::vector<Row> rows = {
        { "confirmed after 40 ms", 0.04, true, 0.04,
            { u"grab answered at 0 ms"_s, u"timer at 20 ms"_s, u"confirmed at 40 ms"_s } },
        { "never confirmed: false at the deadline, not before", std::nullopt, false, 0.25,
            { u"grab answered at 0 ms"_s, u"timer at 20 ms"_s } },
        { "confirmed at the first look: nothing else runs meanwhile", 0.0, true, 0.0, { u"confirmed at 0 ms"_s } },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        test::ManualExecutor executor;
        test::FakeMainLoopPump pump(executor);
        const double start = executor.now();
        QStringList journal;
        const auto at
            = [&]() -> QString { return QString::number(qRound((executor.now() - start) * 1000)) + u" ms"_s; };
        executor.post([&] { journal.append(u"grab answered at "_s + at()); });
        executor.postAfter(0.02, [&] { journal.append(u"timer at "_s + at()); });

        int looks = 0;
        const bool confirmed = waitServingEventLoop(
            [&] {
                ++looks;
                const bool done = row.confirmedAfter && executor.now() - start >= *row.confirmedAfter - 1e-9;
                if (done)
                    journal.append(u"confirmed at "_s + at());
                return done;
            },
            0.25, 0.005, executor, pump);

        EXPECT_EQ(confirmed, row.expected);
        EXPECT_EQ(journal, row.journal);
        EXPECT_NEAR(executor.now() - start, row.waited, 1e-9);
        // It waits in steps of at most 5 ms with one look after each: no busy loop, and no step
        // goes past the deadline.
        EXPECT_EQ(looks, int(pump.steps.size()) + 1);
        for (const double step : pump.steps)
            EXPECT_LE(step, 0.005 + 1e-12);
        EXPECT_NEAR(std::accumulate(pump.steps.begin(), pump.steps.end(), 0.0), row.waited, 1e-9);
    }
}

} // namespace
} // namespace pellix
