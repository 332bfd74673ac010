#include "core/QtMainExecutor.h"
#include "core/ThreadSerialExecutor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <thread>
#include <vector>

using namespace pellix;
using namespace Qt::StringLiterals;

namespace {

// Spins the event loop until the condition holds or the deadline passes.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(timeoutMs);
    while (!condition() && deadline.isActive())
        loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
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
            main.post([&order, i] { order.push_back(i); });
        });
    }
    ASSERT_TRUE(waitFor([&] { return order.size() == 50; }));
    EXPECT_EQ(offMain.load(), 50);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
}

TEST(QtExecutors, RunOnMainFromWorkerWaitsAndOnMainRunsDirectly)
{
    QtMainExecutor main;
    bool ranDirectly = false;
    main.runOnMain([&] { ranDirectly = true; });
    EXPECT_TRUE(ranDirectly);

    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> workerSawResult{false};
    std::thread worker([&] {
        main.runOnMain([&] { ranOnMain = main.isMainThread(); });
        workerSawResult = ranOnMain.load();
    });
    ASSERT_TRUE(waitFor([&] { return workerSawResult.load(); }));
    worker.join();
}

TEST(QtExecutors, TimersFireOnceAndCancelledTimersNever)
{
    QtMainExecutor main;
    int fired = 0;
    int cancelledFired = 0;
    main.postAfter(0.01, [&] { ++fired; });
    auto cancelled = main.postAfter(0.01, [&] { ++cancelledFired; });
    cancelled.cancel();
    EXPECT_FALSE(cancelled.isActive());
    ASSERT_TRUE(waitFor([&] { return fired == 1; }));
    waitFor([] { return false; }, 50);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(cancelledFired, 0);
}

} // namespace
