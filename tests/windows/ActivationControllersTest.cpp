/*
 * Checks the controllers that bring an application to the front through a window activator, one
 * for a given process and one for pellix itself. The fake activator holds the running processes,
 * gives a scripted answer and records each request, while the executors stand in for the main
 * thread.
 */
#include "fakes/FakeProcessWindowActivator.h"
#include "fakes/ManualExecutor.h"
#include "windows/CurrentSelfApplicationController.h"
#include "windows/SystemSingleWindowRunningApplicationController.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

/// A main executor seen from another thread: every hop is counted.
class CountingOffMainExecutor final : public MainExecutor
{
public:
    void post(Task task) override { task(); }
    void runOnMain(Task task) override
    {
        // Only runOnMain counts as a hop. The task runs at once on the calling thread, so the
        // result is ready when the call returns.
        ++hops;
        task();
    }
    // Drops the task: a timer on this executor never fires.
    TimerHandle postAfter(double, Task) override { return {}; }
    bool isMainThread() const override { return false; }
    int hops = 0;
};

TEST(ActivationControllersTest, SingleWindowControllerLooksTheProcessUpOnEveryCall)
{
    struct Row
    {
        const char *name;
        bool running;
        bool desktopAnswer;
        bool expected;
        int expectedActivations;
    };
    const std::vector<Row> rows = {
        { "running and confirmed", true, true, true, 1 },
        { "running but refused", true, false, false, 1 },
        { "exited process never reaches the desktop", false, true, false, 0 },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        auto desktop = std::make_shared<test::FakeProcessWindowActivator>();
        if (row.running)
            desktop->runningProcesses.insert(77);
        // Set to true for the exited process as well, so the expected false there can only come
        // from the lookup and not from a refusal.
        desktop->activationAnswer = row.desktopAnswer;
        CountingOffMainExecutor executor;
        const auto controller = SystemSingleWindowRunningApplicationController::make(
            RunningApplication { .processIdentifier = 77, .bundleURL = QUrl::fromLocalFile(u"/a/ed.desktop"_s) },
            desktop, executor);
        EXPECT_EQ(controller.bundleURL(), QUrl::fromLocalFile(u"/a/ed.desktop"_s));
        EXPECT_EQ(controller.runningApplication().has_value(), row.running);
        EXPECT_EQ(controller.activate(kActivateAllWindows), row.expected);
        EXPECT_EQ(controller.activateFromApplication(RunningApplication { .processIdentifier = 1, .bundleURL = {} }, 0),
            row.expected);
        // Two activation calls are made, and each reaches the desktop once if the process runs: 2
        // x 1 = 2, even when refused, and 0 for the exited process.
        EXPECT_EQ(desktop->activations.size(), 2 * row.expectedActivations);
        // The count is the same for the exited process, so finding out that it is gone happens on
        // the main thread too.
        EXPECT_EQ(executor.hops, 3);
    }
}

TEST(ActivationControllersTest, SelfActivationTargetsThisProcess)
{
    auto desktop = std::make_shared<test::FakeProcessWindowActivator>();
    test::ManualExecutor executor;
    CurrentSelfApplicationController self(desktop, executor);
    self.activateSelf(true);
    self.yieldActivation(RunningApplication { .processIdentifier = 5, .bundleURL = {} });
    // Yielding adds no record, so the single entry comes from activateSelf.
    ASSERT_EQ(desktop->activations.size(), 1);
    EXPECT_EQ(desktop->activations[0].first, qint32(QCoreApplication::applicationPid()));
}

} // namespace
} // namespace pellix
