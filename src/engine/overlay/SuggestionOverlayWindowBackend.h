#pragma once

#include "engine/overlay/SuggestionOverlayLayout.h"
#include "engine/overlay/SuggestionOverlayPresentation.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace pellix {

/// One screen as the overlay places windows on it.
struct OverlayScreen
{
    QString name;
    /// The area free of panels and docks, in global coordinates.
    QRectF visibleFrame;

    friend bool operator==(const OverlayScreen &, const OverlayScreen &) = default;
};

/// The platform side of the overlay's one window. `SuggestionOverlay` decides what happens and
/// when; the backend only carries it out. Main thread only.
class SuggestionOverlayWindowBackend
{
public:
    virtual ~SuggestionOverlayWindowBackend() = default;

    virtual std::optional<OverlayScreen> chooseScreen() = 0;

    virtual bool hasWindow() const = 0;
    /// Creates the window, hidden, with the given content size. Called once.
    virtual void createWindow(QSizeF size) = 0;

    /// Mode-dependent configuration, applied before every show: a passive window stays on top,
    /// is click-through and never takes focus; a bridge window may take focus (it then allows the
    /// activation bridge) and the pointer, which scrolls its rows. The shadow is wanted only for
    /// passive rows.
    virtual void configureWindow(SuggestionOverlayMode mode, bool hasShadow) = 0;

    /// Rebuilds the view from the presentation, the layout and the presentation identifier, and
    /// sizes it to the layout's window size.
    virtual void setContent(const SuggestionOverlayPresentation &presentation, const SuggestionOverlayLayout &layout,
        quint64 presentationID)
        = 0;

    virtual void setOpacity(double opacity) = 0;
    virtual void setFrame(const QRectF &frame) = 0;
    /// Shows and raises the window without giving it the keyboard.
    virtual void orderFront() = 0;
    /// Shows, raises and focuses the window when it allows the activation bridge; otherwise only
    /// shows and raises it.
    virtual void makeKeyAndOrderFront() = 0;
    /// Makes this application the active one.
    virtual void activateApplication() = 0;
    virtual void orderOut() = 0;
    virtual void resignMain() = 0;
    virtual void setAllowsActivationBridge(bool allows) = 0;

    virtual bool isKeyWindow() const = 0;
    virtual bool isMainWindow() const = 0;
};

} // namespace pellix
