#pragma once

#include "core/Clock.h"
#include "core/Executor.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace pellix::test {

/// Virtual time for tests: a clock, a main executor and a serial executor in one object.
/// Nothing runs by itself. `drain()` runs queued main and serial work until both queues are
/// empty; `advance(seconds)` moves the clock forward, running due timers in deadline order
/// (equal deadlines in the order they were scheduled) and draining after each one.
class ManualExecutor final : public Clock, public MainExecutor
{
public:
    /// The serial queue of this fake; its tasks run during drain(), after the main queue.
    class Serial final : public SerialExecutor
    {
    public:
        void post(Task task) override { m_tasks.push_back(std::move(task)); }
        std::deque<Task> m_tasks;
        /// While set, drain() leaves this queue's tasks waiting: work on it that takes long.
        bool stalled = false;
    };

    explicit ManualExecutor(double start = 1000.0)
        : m_now(start)
    {
    }

    // Clock
    double now() const override { return m_now; }

    // MainExecutor
    /// The one operation that other threads may call (a platform layer's reader thread hops here).
    void post(Task task) override
    {
        std::lock_guard lock(m_mainMutex);
        m_main.push_back(std::move(task));
    }
    void runOnMain(Task task) override { task(); }
    bool isMainThread() const override { return true; }

    TimerHandle postAfter(double seconds, Task task) override
    {
        auto timer = std::make_shared<Timer>();
        timer->deadline = m_now + std::max(0.0, seconds);
        timer->sequence = m_nextSequence++;
        timer->task = std::move(task);
        m_timers.push_back(timer);
        return TimerHandle(timer);
    }

    Serial &serial() { return m_serial; }

    /// Runs queued work (main first, then serial, repeatedly) until nothing is left.
    void drain()
    {
        for (;;) {
            if (Task task = takeMainTask()) {
                task();
            } else if (!m_serial.stalled && !m_serial.m_tasks.empty()) {
                Task task = std::move(m_serial.m_tasks.front());
                m_serial.m_tasks.pop_front();
                task();
            } else {
                return;
            }
        }
    }

    /// Moves virtual time forward, firing every timer that falls due on the way.
    void advance(double seconds)
    {
        const double target = m_now + std::max(0.0, seconds);
        drain();
        for (;;) {
            auto next = nextDueTimer(target);
            if (!next)
                break;
            m_now = std::max(m_now, next->deadline);
            next->fired = true;
            std::erase(m_timers, next);
            Task task = std::move(next->task);
            task();
            drain();
        }
        m_now = target;
    }

    /// Sets the clock without firing timers (for clocks that jump, even backwards).
    void setNow(double now) { m_now = now; }

    /// Number of timers still scheduled.
    size_t pendingTimerCount() const
    {
        return static_cast<size_t>(
            std::count_if(m_timers.begin(), m_timers.end(), [](const auto &t) { return !t->cancelled; }));
    }

    bool hasQueuedWork() const
    {
        std::lock_guard lock(m_mainMutex);
        return !m_main.empty() || !m_serial.m_tasks.empty();
    }

private:
    struct Timer final : TimerHandle::State
    {
        void cancel() override { cancelled = true; }
        bool isActive() const override { return !cancelled && !fired; }
        double deadline = 0;
        unsigned long long sequence = 0;
        Task task;
        bool cancelled = false;
        bool fired = false;
    };

    Task takeMainTask()
    {
        std::lock_guard lock(m_mainMutex);
        if (m_main.empty())
            return {};
        Task task = std::move(m_main.front());
        m_main.pop_front();
        return task;
    }

    std::shared_ptr<Timer> nextDueTimer(double target)
    {
        std::erase_if(m_timers, [](const auto &t) { return t->cancelled; });
        std::shared_ptr<Timer> best;
        for (const auto &t : m_timers) {
            if (t->deadline > target)
                continue;
            if (!best || t->deadline < best->deadline
                || (t->deadline == best->deadline && t->sequence < best->sequence))
                best = t;
        }
        return best;
    }

    double m_now;
    unsigned long long m_nextSequence = 0;
    mutable std::mutex m_mainMutex;
    std::deque<Task> m_main;
    Serial m_serial;
    std::vector<std::shared_ptr<Timer>> m_timers;
};

} // namespace pellix::test
