#pragma once

#include "core/Executor.h"
#include "engine/SuggestionOverlayPresenting.h"

#include <QString>

namespace pellix {

class SuggestionOverlay;

/// The live presenter: forwards to the overlay on the main thread, directly when called there,
/// otherwise by a synchronous hop that waits for it. Besides the engine's interface it carries the
/// activation bridge that the window code uses to make this application active for a moment.
class CurrentSuggestionOverlayPresenter final : public SuggestionOverlayPresenting
{
public:
    /// `SuggestionOverlay::shared()` on the live main executor.
    CurrentSuggestionOverlayPresenter();
    CurrentSuggestionOverlayPresenter(SuggestionOverlay &overlay, MainExecutor &executor);

    void present(const SuggestionOverlayState &state) override;
    void presentInteractive(const SuggestionOverlayState &state) override;
    void hide() override;

    /// Shows the overlay window as a key-capable window: the passive rows when some are shown,
    /// otherwise an invisible 1 by 1 window. The reason goes into the activation log.
    void beginActivationBridge(const QString &reason);
    /// Raises and focuses the bridge window again; answers whether it became key or main.
    bool promoteActivationBridge(const QString &reason);
    /// Returns to the passive rows, or hides the window when none are wanted any more.
    void endActivationBridge(const QString &reason);

private:
    SuggestionOverlay &m_overlay;
    MainExecutor &m_executor;
};

} // namespace pellix
