/*
 * Adapts the window code's activation bridge to the overlay presenter. A flag fixed at
 * construction decides for every step whether it reaches the presenter or is just written to the
 * debug log, so begin, promote and end stay consistent with each other.
 */
#include "engine/overlay/OverlayActivationBridge.h"

#include "core/Log.h"
#include "engine/overlay/CurrentSuggestionOverlayPresenter.h"

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

void logBridge(const QString &message)
{
    logMessage(LogLevel::Debug, u"ApplicationActivation"_s, message);
}

} // namespace

// The presenter is dereferenced only when showsWindow is true, and must not be null then.
OverlayActivationBridge::OverlayActivationBridge(
    std::shared_ptr<CurrentSuggestionOverlayPresenter> presenter, bool showsWindow)
    : m_presenter(std::move(presenter))
    , m_showsWindow(showsWindow)
{ }

void OverlayActivationBridge::beginActivationBridge(const QString &reason, const RunningApplication &)
{
    if (m_showsWindow)
        m_presenter->beginActivationBridge(reason);
    else
        logBridge(u"overlayBridge.begin reason="_s + reason);
}

bool OverlayActivationBridge::promoteActivationBridge(const QString &reason, const RunningApplication &)
{
    if (m_showsWindow)
        return m_presenter->promoteActivationBridge(reason);
    // No window was shown, so none can be key or main; the log line states that outright and the
    // caller gets false.
    logBridge(u"overlayBridge.promote reason="_s + reason + u" key=false main=false result=false"_s);
    return false;
}

void OverlayActivationBridge::endActivationBridge(const QString &reason, const RunningApplication &)
{
    if (m_showsWindow)
        m_presenter->endActivationBridge(reason);
    else
        logBridge(u"overlayBridge.end reason="_s + reason);
}

} // namespace pellix
