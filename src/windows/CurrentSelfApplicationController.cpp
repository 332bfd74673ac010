/*
 * Asks the desktop to activate a window of the running process, with the request made on the main
 * thread. Without a desktop, activation does nothing.
 */
#include "windows/CurrentSelfApplicationController.h"

#include <QCoreApplication>

namespace pellix {

CurrentSelfApplicationController::CurrentSelfApplicationController(
    std::shared_ptr<ProcessWindowActivating> desktop, MainExecutor &mainExecutor)
    : m_desktop(std::move(desktop))
    , m_mainExecutor(&mainExecutor)
{ }

void CurrentSelfApplicationController::activateSelf(bool) const
{
    if (!m_desktop)
        return;
    const auto pid = qint32(QCoreApplication::applicationPid());
    // The step uses `this`, so the controller must still exist when it runs.
    m_mainExecutor->runOnMain([this, pid] { m_desktop->activateProcessWindow(pid, 0); });
}

void CurrentSelfApplicationController::yieldActivation(const RunningApplication &) const { }

} // namespace pellix
