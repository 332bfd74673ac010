#include "core/QtMainExecutor.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cmath>

namespace pellix {

namespace {

class QtTimerState final : public TimerHandle::State
{
public:
    void cancel() override
    {
        m_cancelled = true;
        m_active = false;
        // The QTimer belongs to the main thread; stopping it there avoids a later empty wake-up.
        QPointer<QTimer> timer = m_timer;
        if (!timer)
            return;
        if (QThread::currentThread() == timer->thread()) {
            timer->stop();
            timer->deleteLater();
        } else {
            QMetaObject::invokeMethod(timer, [timer] {
                if (timer) {
                    timer->stop();
                    timer->deleteLater();
                }
            });
        }
    }

    bool isActive() const override { return m_active; }

    QPointer<QTimer> m_timer;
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
    const int milliseconds = seconds <= 0 ? 0 : static_cast<int>(std::lround(seconds * 1000.0));
    auto arm = [state, milliseconds, task = std::move(task)]() mutable {
        if (state->m_cancelled)
            return;
        auto *timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        state->m_timer = timer;
        QObject::connect(timer, &QTimer::timeout, timer, [state, timer, task = std::move(task)] {
            timer->deleteLater();
            if (state->m_cancelled)
                return;
            state->m_active = false;
            task();
        });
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
