#include "app/MainWindowPresentationCoordinator.h"

#include "core/Log.h"

namespace pellix {

using namespace Qt::StringLiterals;

void MainWindowPresentationCoordinator::requestPresentation(const QString &source)
{
    logMessage(LogLevel::Debug, u"ApplicationActivation"_s,
               u"mainWindow.bridge.request source="_s + source + u" hasPresenter="_s
                   + (m_presenter ? u"true"_s : u"false"_s));
    if (m_presenter) {
        m_presenter();
        return;
    }
    m_hasPendingPresentation = true;
}

void MainWindowPresentationCoordinator::installPresenter(Presenter presenter)
{
    m_presenter = std::move(presenter);
    if (m_presenter && m_hasPendingPresentation) {
        m_hasPendingPresentation = false;
        m_presenter();
    }
}

MainWindowPresentationCoordinator &MainWindowPresentationCoordinator::shared()
{
    static MainWindowPresentationCoordinator coordinator;
    return coordinator;
}

} // namespace pellix
