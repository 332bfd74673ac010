/*
 * Two event filters drive the reports: one on the widget, whose show and reparenting events queue
 * a fresh window lookup, and one on the window found, whose activation runs the closure. Both end
 * in the same `eventFilter`, which tells them apart by the watched object.
 */
#include "navigation/widgets/WindowKeyObserver.h"

#include "core/QtMainExecutor.h"

#include <QEvent>
#include <QWidget>

namespace pellix {

WindowKeyObserver::WindowKeyObserver(QWidget *widget, std::function<void()> onBecomeKey, MainExecutor *executor)
    : QObject(widget)
    , m_widget(widget)
    , m_onBecomeKey(std::move(onBecomeKey))
    , m_executor(executor ? *executor : static_cast<MainExecutor &>(QtMainExecutor::shared()))
{
    Q_ASSERT(widget);
    widget->installEventFilter(this);
    scheduleObserve();
}

WindowKeyObserver::~WindowKeyObserver()
{
    if (m_observedWindow)
        m_observedWindow->removeEventFilter(this);
}

void WindowKeyObserver::scheduleObserve()
{
    m_executor.post([observer = QPointer<WindowKeyObserver>(this)] {
        // The observer may be destroyed before the posted call runs, hence the guarded pointer.
        if (observer)
            observer->observe(observer->m_widget ? observer->m_widget->window() : nullptr);
    });
}

void WindowKeyObserver::observe(QWidget *window)
{
    if (window == m_observedWindow)
        return;
    // When the widget is itself the window, one filter serves both roles; removing it would also
    // end the show and reparenting checks.
    if (m_observedWindow && m_observedWindow != m_widget)
        m_observedWindow->removeEventFilter(this);
    m_observedWindow = window;
    if (!window)
        return;
    if (window != m_widget)
        window->installEventFilter(this);
    if (window->isActiveWindow()) {
        // An already active window sends no activation event now, so one report is posted, and
        // dropped if another window is observed by then.
        m_executor.post([observer = QPointer<WindowKeyObserver>(this), target = QPointer<QWidget>(window)] {
            if (observer && target && observer->m_observedWindow == target && observer->m_onBecomeKey)
                observer->m_onBecomeKey();
        });
    }
}

bool WindowKeyObserver::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_observedWindow && event->type() == QEvent::WindowActivate && m_onBecomeKey)
        m_onBecomeKey();
    if (watched == m_widget && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        scheduleObserve();
    return false;
}

} // namespace pellix
