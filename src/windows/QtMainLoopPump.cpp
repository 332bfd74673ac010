#include "windows/QtMainLoopPump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <cmath>

namespace pellix {

void QtMainLoopPump::pump(double seconds)
{
    const int milliseconds = seconds <= 0 ? 0 : int(std::lround(seconds * 1000.0));
    // A plain thread has no event loop to serve: its timer would never fire, so it sleeps.
    if (!QCoreApplication::instance() || !QAbstractEventDispatcher::instance()) {
        QThread::msleep(ulong(milliseconds));
        return;
    }
    // processEvents alone returns as soon as nothing is pending; the timer bounds a waiting pass
    // so the loop sleeps until an event or the end of the step, never spinning.
    bool elapsed = false;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &timer, [&elapsed] { elapsed = true; });
    timer.start(milliseconds);
    while (!elapsed)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

QtMainLoopPump &QtMainLoopPump::shared()
{
    static QtMainLoopPump pump;
    return pump;
}

} // namespace pellix
