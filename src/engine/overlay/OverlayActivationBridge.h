#pragma once

#include "windows/ActivationBridgePresenting.h"

#include <memory>

namespace pellix {

class CurrentSuggestionOverlayPresenter;

/// The suggestion overlay's activation bridge as the window code's activation paths see it. The
/// target application only goes into the overlay's own log through the reason.
///
/// Without `showsWindow` the bridge logs its steps as the overlay does but shows and focuses no
/// window, and its promotion answers false: an X11 window manager activates another client's
/// window on a pager's request with the user's time, so holding the focus first only costs a
/// round trip through the window manager for the focus and another for handing it back.
class OverlayActivationBridge final : public ActivationBridgePresenting
{
public:
    explicit OverlayActivationBridge(std::shared_ptr<CurrentSuggestionOverlayPresenter> presenter, bool showsWindow = true);

    void beginActivationBridge(const QString &reason, const RunningApplication &target) override;
    bool promoteActivationBridge(const QString &reason, const RunningApplication &target) override;
    void endActivationBridge(const QString &reason, const RunningApplication &target) override;

private:
    std::shared_ptr<CurrentSuggestionOverlayPresenter> m_presenter;
    const bool m_showsWindow;
};

} // namespace pellix
