#include "engine/overlay/OverlayActivationBridge.h"

#include "engine/overlay/CurrentSuggestionOverlayPresenter.h"

namespace pellix {

OverlayActivationBridge::OverlayActivationBridge(std::shared_ptr<CurrentSuggestionOverlayPresenter> presenter)
    : m_presenter(std::move(presenter))
{ }

void OverlayActivationBridge::beginActivationBridge(const QString &reason, const RunningApplication &)
{
    m_presenter->beginActivationBridge(reason);
}

bool OverlayActivationBridge::promoteActivationBridge(const QString &reason, const RunningApplication &)
{
    return m_presenter->promoteActivationBridge(reason);
}

void OverlayActivationBridge::endActivationBridge(const QString &reason, const RunningApplication &)
{
    m_presenter->endActivationBridge(reason);
}

} // namespace pellix
