#include "core/QtMainExecutor.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <optional>

#include <sys/timerfd.h>
#include <unistd.h>

namespace pellix {

namespace {

/// A one-shot timer on a timerfd, armed for an absolute time: the kernel wakes the event loop at
/// the deadline itself. A QTimer fires up to a millisecond and more late, since the GLib event
/// loop waits in whole milliseconds, rounded up; the engine's short pauses are felt to the
/// millisecond.
class DeadlineTimer final : public QObject
{
public:
    /// Null when the kernel gives no timer descriptor.
    static DeadlineTimer *start(const timespec &deadline)
    {
        const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd < 0)
            return nullptr;
        itimerspec when {};
        when.it_value = deadline;
        if (timerfd_settime(fd, TFD_TIMER_ABSTIME, &when, nullptr) != 0) {
            ::close(fd);
            return nullptr;
        }
        return new DeadlineTimer(fd);
    }

    ~DeadlineTimer() override
    {
        m_notifier.setEnabled(false);
        ::close(m_fd);
    }

    QSocketNotifier *notifier() { return &m_notifier; }

    /// Quiet from now on; deleted on its thread.
    void stop()
    {
        m_notifier.setEnabled(false);
        deleteLater();
    }

private:
    explicit DeadlineTimer(int fd)
        : QObject(QCoreApplication::instance())
        , m_fd(fd)
        , m_notifier(fd, QSocketNotifier::Read, this)
    {
    }

    int m_fd;
    QSocketNotifier m_notifier;
};

/// Where the timer's clock (CLOCK_MONOTONIC, as std::chrono::steady_clock) will be after `seconds`.
timespec deadlineAfter(double seconds)
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // A century at most: further off is never, and must not overflow.
    const double bounded = std::clamp(seconds, 0.0, 3.2e9);
    const auto whole = static_cast<time_t>(bounded);
    long nanoseconds = now.tv_nsec + std::lround((bounded - static_cast<double>(whole)) * 1e9);
    time_t secondsPart = now.tv_sec + whole + nanoseconds / 1000000000L;
    nanoseconds %= 1000000000L;
    // A deadline of zero would disarm the timer instead of firing it.
    if (secondsPart == 0 && nanoseconds == 0)
        nanoseconds = 1;
    return timespec { secondsPart, nanoseconds };
}

class QtTimerState final : public TimerHandle::State
{
public:
    void cancel() override
    {
        m_cancelled = true;
        m_active = false;
        // The timer belongs to the main thread; stopping it there avoids a later empty wake-up.
        QPointer<QObject> timer = m_timer;
        if (!timer)
            return;
        if (QThread::currentThread() == timer->thread()) {
            stop(timer);
        } else {
            QMetaObject::invokeMethod(timer, [timer] {
                if (timer)
                    stop(timer);
            });
        }
    }

    bool isActive() const override { return m_active; }

    static void stop(QObject *timer)
    {
        if (auto *deadline = dynamic_cast<DeadlineTimer *>(timer)) {
            deadline->stop();
            return;
        }
        if (auto *qtimer = dynamic_cast<QTimer *>(timer))
            qtimer->stop();
        timer->deleteLater();
    }

    QPointer<QObject> m_timer;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_active{true};
};

} // namespace

QtMainExecutor::QtMainExecutor() = default;

void QtMainExecutor::post(Task task)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

void QtMainExecutor::runOnMain(Task task)
{
    if (isMainThread()) {
        task();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::BlockingQueuedConnection);
}

TimerHandle QtMainExecutor::postAfter(double seconds, Task task)
{
    // The pending timer owns its state, so a timer fires even when the caller dropped its handle.
    auto state = std::make_shared<QtTimerState>();
    // Counted from the call, also when the timer is armed on the main thread only later.
    const std::optional<timespec> deadline = seconds > 0 ? std::optional(deadlineAfter(seconds)) : std::nullopt;
    auto arm = [state, deadline, task = std::move(task)]() mutable {
        if (state->m_cancelled)
            return;
        auto fire = [state, task = std::move(task)] {
            if (state->m_cancelled)
                return;
            state->m_active = false;
            task();
        };
        if (DeadlineTimer *timer = deadline ? DeadlineTimer::start(*deadline) : nullptr) {
            state->m_timer = timer;
            QObject::connect(timer->notifier(), &QSocketNotifier::activated, timer,
                [timer, fire = std::move(fire)] {
                    timer->stop();
                    fire();
                });
            return;
        }
        // No time to wait, or no timer descriptor: Qt's own timer.
        auto *timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        state->m_timer = timer;
        QObject::connect(timer, &QTimer::timeout, timer, [timer, fire = std::move(fire)] {
            timer->deleteLater();
            fire();
        });
        int milliseconds = 0;
        if (deadline) {
            timespec now {};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const double left = double(deadline->tv_sec - now.tv_sec) + double(deadline->tv_nsec - now.tv_nsec) / 1e9;
            milliseconds = static_cast<int>(std::clamp(std::ceil(left * 1000.0), 0.0, 2147483647.0));
        }
        timer->start(milliseconds);
    };
    if (isMainThread())
        arm();
    else
        post(std::move(arm));
    return TimerHandle(state);
}

bool QtMainExecutor::isMainThread() const
{
    auto *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

QtMainExecutor &QtMainExecutor::shared()
{
    static QtMainExecutor executor;
    return executor;
}

} // namespace pellix
