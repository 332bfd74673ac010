/*
 * Routes a request for the main window straight to the installed presenter, or else sets a flag
 * and posts a notification; installing a presenter later consumes the flag.
 */
#include "app/MainWindowPresentationCoordinator.h"

#include "app/AppNotificationCenter.h"
#include "windows/ActivationLog.h"

namespace pellix {

using namespace Qt::StringLiterals;

void MainWindowPresentationCoordinator::requestPresentation(const QString &source)
{
    logActivationEvent(u"mainWindow.bridge.request source="_s + source + u" hasPresenter="_s
        + activationLogBool(static_cast<bool>(m_presenter)));
    if (m_presenter) {
        m_presenter();
        return;
    }
    // Set before posting, so a presenter installed in response to the notification would still
    // find the request.
    m_hasPendingPresentation = true;
    AppNotificationCenter::shared().postOpenMainWindow();
}

void MainWindowPresentationCoordinator::installPresenter(Presenter presenter)
{
    m_presenter = std::move(presenter);
    if (m_presenter && m_hasPendingPresentation) {
        // Cleared before the call, so three early requests give one presentation and a later
        // install does not repeat it.
        m_hasPendingPresentation = false;
        m_presenter();
    }
}

void MainWindowPresentationCoordinator::reset()
{
    m_presenter = nullptr;
    m_hasPendingPresentation = false;
}

MainWindowPresentationCoordinator &MainWindowPresentationCoordinator::shared()
{
    static MainWindowPresentationCoordinator coordinator;
    return coordinator;
}

} // namespace pellix
