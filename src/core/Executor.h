#pragma once

#include <functional>
#include <memory>

namespace pellix {

using Task = std::function<void()>;

/// A scheduled one-shot timer. Copies share the timer; cancelling any copy cancels it.
/// A default-constructed handle refers to no timer.
class TimerHandle
{
public:
    class State
    {
    public:
        virtual ~State() = default;
        virtual void cancel() = 0;
        virtual bool isActive() const = 0;
    };

    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }

    /// Stops the timer; its task will not run. Safe to call repeatedly or after it fired.
    void cancel()
    {
        if (m_state)
            m_state->cancel();
    }

    /// True while the timer is scheduled and has neither fired nor been cancelled.
    bool isActive() const { return m_state && m_state->isActive(); }

private:
    std::shared_ptr<State> m_state;
};

/// The main thread's executor: asynchronous hops, synchronous hops and one-shot timers.
/// Every timer task runs on the main thread.
class MainExecutor
{
public:
    virtual ~MainExecutor() = default;

    /// Runs the task later on the main thread, after the work already queued.
    virtual void post(Task task) = 0;

    /// Runs the task on the main thread and waits for it. On the main thread itself the task runs
    /// directly: a blocking queued call from main would deadlock.
    virtual void runOnMain(Task task) = 0;

    /// Runs the task on the main thread once, after the given number of seconds.
    virtual TimerHandle postAfter(double seconds, Task task) = 0;

    virtual bool isMainThread() const = 0;
};

/// A serial queue: tasks run one at a time, strictly in the order they were posted,
/// on a thread that is not the main thread.
class SerialExecutor
{
public:
    virtual ~SerialExecutor() = default;

    virtual void post(Task task) = 0;
};

} // namespace pellix
