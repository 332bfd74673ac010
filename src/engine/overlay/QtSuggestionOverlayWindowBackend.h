#pragma once

#include "engine/overlay/SuggestionOverlayEnvironment.h"
#include "engine/overlay/SuggestionOverlayView.h"
#include "engine/overlay/SuggestionOverlayWindowBackend.h"

#include <QPointer>
#include <QRegion>

#include <optional>

namespace pellix {

/// The live overlay window: a frameless Qt tool window that stays on top, which no window manager
/// handles on X11. Passive, it lets the mouse through and never takes focus; in bridge mode it may
/// take the focus, and the pointer scrolls its rows. The window-system hints (every workspace,
/// focus confirmation) come from the environment's `OverlayWindowHints`; without them focus is
/// judged by Qt alone.
///
/// The stand-ins: "main window" has no X11 meaning, so `isMainWindow` answers false. A client
/// cannot ask an X11 compositor for a drop shadow or its absence (Qt's no-shadow hint does nothing
/// there), so the shadow choice is only recorded.
class QtSuggestionOverlayWindowBackend final : public SuggestionOverlayWindowBackend
{
public:
    explicit QtSuggestionOverlayWindowBackend(SuggestionOverlayEnvironment environment);
    ~QtSuggestionOverlayWindowBackend() override;

    std::optional<OverlayScreen> chooseScreen() override;
    bool hasWindow() const override;
    void createWindow(QSizeF size) override;
    void configureWindow(SuggestionOverlayMode mode, bool hasShadow) override;
    void setContent(const SuggestionOverlayPresentation &presentation, const SuggestionOverlayLayout &layout,
        quint64 presentationID) override;
    void setOpacity(double opacity) override;
    void setFrame(const QRectF &frame) override;
    void orderFront() override;
    void makeKeyAndOrderFront() override;
    void activateApplication() override;
    void orderOut() override;
    void resignMain() override;
    void setAllowsActivationBridge(bool allows) override;
    bool isKeyWindow() const override;
    bool isMainWindow() const override;

    SuggestionOverlayView *window() const { return m_window; }
    bool allowsActivationBridge() const { return m_allowsActivationBridge; }
    SuggestionOverlayMode mode() const { return m_mode; }
    bool hasShadow() const { return m_hasShadow; }

    /// The flags of a window in each mode.
    static Qt::WindowFlags windowFlags(bool allowsActivationBridge);

private:
    void applyFlags();
    void applyHints();
    /// Cuts the window to `mask`; an empty one leaves it whole.
    void applyMask(const QRegion &mask);

    SuggestionOverlayEnvironment m_environment;
    QPointer<SuggestionOverlayView> m_window;
    SuggestionOverlayMode m_mode = SuggestionOverlayMode::Passive;
    bool m_allowsActivationBridge = false;
    bool m_hasShadow = false;
    /// The window that had the keyboard focus when this one took it; 0 when none.
    WId m_focusTakenFrom = 0;
    /// The shape of new content for a shown window, taken once the window has its new size.
    std::optional<QRegion> m_pendingMask;
};

} // namespace pellix
