/*
 * Runs the Qt-backed executors against real threads and real time. The test thread plays the main
 * thread: it creates the main executor and then spins an event loop, without which work handed
 * over from other threads would not run there. Results written off the main thread go through
 * atomics, and the tests cover ordering, blocking hand-over and timers.
 */
#include "core/QtMainExecutor.h"
#include "core/ThreadSerialExecutor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

using namespace pellix;
using namespace Qt::StringLiterals;

namespace {

// Spins the event loop until the condition holds or the deadline passes.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    // A condition that is never true turns this into a plain wait for the whole timeout, which the
    // timer test uses to show that nothing more happens.
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(timeoutMs);
    while (!condition() && deadline.isActive())
        loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    // Asked once more, so a condition met by the last batch of events still counts after the
    // deadline has passed.
    return condition();
}

TEST(QtExecutors, SerialQueueKeepsOrderAndHopsBackToMain)
{
    QtMainExecutor main;
    ThreadSerialExecutor serial(u"com.quorlenhaven.pellix.hotkeys.command-execution"_s);
    std::vector<int> order;
    std::atomic<int> offMain{0};
    for (int i = 0; i < 50; ++i) {
        serial.post([&, i] {
            if (!main.isMainThread())
                ++offMain;
            // The vector needs no lock because it is touched only on the main thread. The index is
            // captured by value, since the loop has moved on by the time this runs.
            main.post([&order, i] { order.push_back(i); });
        });
    }
    // The counter is raised before each hop to main, so once all 50 entries have arrived it has
    // its final value too.
    ASSERT_TRUE(waitFor([&] { return order.size() == 50; }));
    EXPECT_EQ(offMain.load(), 50);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
}

TEST(QtExecutors, RunOnMainFromWorkerWaitsAndOnMainRunsDirectly)
{
    QtMainExecutor main;
    bool ranDirectly = false;
    // Checked right after the call with no event loop turn between, so a closure that was merely
    // queued would leave the flag false.
    main.runOnMain([&] { ranDirectly = true; });
    EXPECT_TRUE(ranDirectly);

    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> workerSawResult{false};
    std::thread worker([&] {
        // Blocks the worker until the main thread has run the closure; the next line therefore
        // reads a finished result.
        main.runOnMain([&] { ranOnMain = main.isMainThread(); });
        workerSawResult = ranOnMain.load();
    });
    // The loop has to spin before the join: joining first would block the main thread while the
    // worker waits for it.
    ASSERT_TRUE(waitFor([&] { return workerSawResult.load(); }));
    worker.join();
}

TEST(QtExecutors, TimersFireOnceOnMainNeverEarlyAndCancelledTimersNever)
{
    QtMainExecutor main;
    const struct
    {
        const char *name;
        double seconds;
        bool fromWorker;
        bool cancelled;
    } cases[] = {
        { "on main", 0.03, false, false },
        { "from another thread", 0.03, true, false },
        { "at once", 0.0, false, false },
        { "cancelled on main", 0.01, false, true },
        { "cancelled from another thread", 0.01, true, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> fired { 0 };
        std::atomic<bool> firedOnMain { false };
        std::atomic<std::int64_t> firedAfterNs { -1 };
        const auto postedAt = std::chrono::steady_clock::now();
        auto schedule = [&] {
            // The handle goes out of scope when this lambda ends, and timers that were not
            // cancelled are still expected to fire, so dropping a handle must not cancel its
            // timer.
            TimerHandle timer = main.postAfter(c.seconds, [&] {
                firedAfterNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::steady_clock::now() - postedAt)
                                   .count();
                firedOnMain = main.isMainThread();
                ++fired;
            });
            if (c.cancelled) {
                timer.cancel();
                EXPECT_FALSE(timer.isActive());
            }
        };
        // The join ends the posting thread before the wait begins, so the timer cannot depend on
        // that thread living on.
        if (c.fromWorker)
            std::thread(schedule).join();
        else
            schedule();
        if (c.cancelled) {
            // Waits 100 ms, ten times the cancelled timer's 10 ms delay, to give a wrong firing
            // time to show up.
            waitFor([] { return false; }, 100);
            EXPECT_EQ(fired.load(), 0);
            continue;
        }
        ASSERT_TRUE(waitFor([&] { return fired.load() == 1; }));
        // A further 50 ms would reveal a timer that repeats.
        waitFor([] { return false; }, 50);
        EXPECT_EQ(fired.load(), 1);
        EXPECT_TRUE(firedOnMain.load());
        // The engine's pauses rest on this: a timer never ends before its time.
        EXPECT_GE(firedAfterNs.load(), std::int64_t(c.seconds * 1e9));
    }
}

} // namespace
