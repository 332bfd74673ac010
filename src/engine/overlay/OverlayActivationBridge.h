#pragma once

#include "windows/ActivationBridgePresenting.h"

#include <memory>

namespace pellix {

class CurrentSuggestionOverlayPresenter;

/// The suggestion overlay's activation bridge as the window code's activation paths see it. The
/// target application only goes into the overlay's own log through the reason.
class OverlayActivationBridge final : public ActivationBridgePresenting
{
public:
    explicit OverlayActivationBridge(std::shared_ptr<CurrentSuggestionOverlayPresenter> presenter);

    void beginActivationBridge(const QString &reason, const RunningApplication &target) override;
    bool promoteActivationBridge(const QString &reason, const RunningApplication &target) override;
    void endActivationBridge(const QString &reason, const RunningApplication &target) override;

private:
    std::shared_ptr<CurrentSuggestionOverlayPresenter> m_presenter;
};

} // namespace pellix
