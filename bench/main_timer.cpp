// How late a main-thread timer fires after its time: the executor's timer (postAfter), which the
// engine's pressed-row pause and step timeouts use, and beside it a precise QTimer of the same
// length, in turns on the same event loop so that a load that comes and goes falls on both alike.
// The time of each iteration is the executor timer's lateness; counters give both medians.
//   build-bench/bench/main_timer

#include "core/QtMainExecutor.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWaitMilliseconds = 20;

/// Arms a timer with `arm` and runs the event loop until it fires: how late it fired, in seconds.
template <typename Arm> double lateness(Arm arm)
{
    QEventLoop loop;
    Clock::time_point firedAt;
    const Clock::time_point armedAt = Clock::now();
    arm([&] {
        firedAt = Clock::now();
        loop.quit();
    });
    loop.exec();
    return std::chrono::duration<double>(firedAt - armedAt).count() - kWaitMilliseconds / 1000.0;
}

void BM_MainTimerLateness(benchmark::State &state)
{
    std::vector<double> executorLate;
    std::vector<double> qtimerLate;
    for (auto _ : state) {
        qtimerLate.push_back(lateness([](auto fire) {
            QTimer *timer = new QTimer;
            timer->setSingleShot(true);
            timer->setTimerType(Qt::PreciseTimer);
            QObject::connect(timer, &QTimer::timeout, timer, [timer, fire] {
                timer->deleteLater();
                fire();
            });
            timer->start(kWaitMilliseconds);
        }));
        const double late = lateness(
            [](auto fire) { pellix::QtMainExecutor::shared().postAfter(kWaitMilliseconds / 1000.0, fire); });
        executorLate.push_back(late);
        state.SetIterationTime(late);
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2] * 1e3;
    };
    state.counters["executor_median_ms"] = median(executorLate);
    state.counters["qtimer_median_ms"] = median(qtimerLate);
}

} // namespace

BENCHMARK(BM_MainTimerLateness)->Iterations(100)->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
