/*
 * Carries calls from any thread to the overlay on the main thread through the executor. Each
 * method wraps one overlay call in a lambda and holds no state of its own beyond the two
 * references, so the overlay and the executor must outlive the presenter.
 */
#include "engine/overlay/CurrentSuggestionOverlayPresenter.h"

#include "core/QtMainExecutor.h"
#include "engine/overlay/SuggestionOverlay.h"

namespace pellix {

CurrentSuggestionOverlayPresenter::CurrentSuggestionOverlayPresenter()
    : CurrentSuggestionOverlayPresenter(SuggestionOverlay::shared(), QtMainExecutor::shared())
{ }

CurrentSuggestionOverlayPresenter::CurrentSuggestionOverlayPresenter(SuggestionOverlay &overlay, MainExecutor &executor)
    : m_overlay(overlay)
    , m_executor(executor)
{ }

void CurrentSuggestionOverlayPresenter::present(const SuggestionOverlayState &state)
{
    // The lambda captures the caller's state by reference. That works because runOnMain comes back
    // after the lambda has run; with a queued call the state would have to be copied.
    m_executor.runOnMain([this, &state] { m_overlay.showPassive(state); });
}

void CurrentSuggestionOverlayPresenter::presentInteractive(const SuggestionOverlayState &state)
{
    m_executor.runOnMain([this, &state] { m_overlay.showInteractive(state); });
}

void CurrentSuggestionOverlayPresenter::hide()
{
    m_executor.runOnMain([this] { m_overlay.hide(); });
}

void CurrentSuggestionOverlayPresenter::beginActivationBridge(const QString &reason)
{
    m_executor.runOnMain([this, &reason] { m_overlay.beginActivationBridge(reason); });
}

bool CurrentSuggestionOverlayPresenter::promoteActivationBridge(const QString &reason)
{
    // The answer is written from the main thread into this local, so it too depends on the call
    // being synchronous. It stays false if the lambda does not run.
    bool result = false;
    m_executor.runOnMain([this, &reason, &result] { result = m_overlay.promoteActivationBridge(reason); });
    return result;
}

void CurrentSuggestionOverlayPresenter::endActivationBridge(const QString &reason)
{
    m_executor.runOnMain([this, &reason] { m_overlay.endActivationBridge(reason); });
}

} // namespace pellix
