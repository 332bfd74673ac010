#pragma once

#include "core/Executor.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace pellix {

/// Calls a closure whenever the window holding a widget becomes the active window, and once shortly
/// after it first finds itself in a window that is already active. A child of the widget; it draws
/// nothing and takes no events.
///
/// States: no window (at first, or after the widget left its window) -> observing one window (on a
/// deferred check after creation, a show or a reparenting) -> released (destroyed). Moving to
/// another window stops the reports of the first.
class WindowKeyObserver : public QObject
{
    Q_OBJECT

public:
    /// No executor: the live main queue.
    WindowKeyObserver(QWidget *widget, std::function<void()> onBecomeKey, MainExecutor *executor = nullptr);
    ~WindowKeyObserver() override;

    QWidget *observedWindow() const { return m_observedWindow; }
    /// Points the observer at the window (none: stops observing). The same window again changes
    /// nothing.
    void observe(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scheduleObserve();

    QPointer<QWidget> m_widget;
    /// The closure given at creation; never replaced.
    std::function<void()> m_onBecomeKey;
    MainExecutor &m_executor;
    QPointer<QWidget> m_observedWindow;
};

} // namespace pellix
