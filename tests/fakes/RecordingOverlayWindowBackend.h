/*
 * Stands in for a real overlay window: calls that act on the window append a line to `calls` and
 * update plain public fields, which tests read or preset. The const queries answer from those
 * fields and leave no line. Key status depends on earlier calls: the activation bridge must be
 * allowed and `focusSucceeds` set when the window is made key, and ordering out or a passive
 * configuration takes it away again.
 */
#pragma once

#include "engine/overlay/SuggestionOverlayWindowBackend.h"

#include <QStringList>

#include <optional>

namespace pellix::test {

/// A window backend that records what the overlay asks of it and keeps the resulting window state.
/// `screen` is what `chooseScreen` answers; `focusSucceeds` decides whether a key-capable window
/// that is made key becomes the key window.
class RecordingOverlayWindowBackend final : public SuggestionOverlayWindowBackend
{
public:
    struct Content
    {
        SuggestionOverlayPresentation presentation;
        SuggestionOverlayLayout layout;
        quint64 presentationID = 0;
    };

    std::optional<OverlayScreen> chooseScreen() override
    {
        record(QStringLiteral("chooseScreen"));
        return screen;
    }

    bool hasWindow() const override { return windowExists; }

    void createWindow(QSizeF size) override
    {
        record(QStringLiteral("createWindow"));
        windowExists = true;
        createdSize = size;
        // Counted apart from `windowExists`, so a test can tell a reused window from one created
        // twice.
        ++windowCreations;
    }

    void configureWindow(SuggestionOverlayMode newMode, bool shadow) override
    {
        record(newMode == SuggestionOverlayMode::Passive ? QStringLiteral("configure passive")
                                                         : QStringLiteral("configure bridge"));
        mode = newMode;
        allowsActivationBridge = newMode == SuggestionOverlayMode::ActivationBridge;
        hasShadow = shadow;
        // A window without the bridge cannot stay key, so a switch to passive drops key status at
        // once.
        if (!allowsActivationBridge)
            isKey = false;
    }

    void setContent(const SuggestionOverlayPresentation &presentation, const SuggestionOverlayLayout &layout,
        quint64 presentationID) override
    {
        record(QStringLiteral("setContent"));
        content = Content { presentation, layout, presentationID };
    }

    void setOpacity(double value) override
    {
        // The value is part of the line, so a fade can be checked step by step: 0.5 is recorded as
        // "setOpacity 0.5" and 1 as "setOpacity 1".
        record(QStringLiteral("setOpacity %1").arg(value));
        opacity = value;
    }

    void setFrame(const QRectF &value) override
    {
        record(QStringLiteral("setFrame"));
        frame = value;
    }

    void orderFront() override
    {
        record(QStringLiteral("orderFront"));
        isOrderedIn = true;
    }

    void makeKeyAndOrderFront() override
    {
        record(QStringLiteral("makeKey"));
        isOrderedIn = true;
        // When key status is refused, the window is still ordered in and "makeKey" is still
        // recorded; `isKey` just keeps its value.
        if (allowsActivationBridge && focusSucceeds)
            isKey = true;
    }

    void activateApplication() override { record(QStringLiteral("activateApplication")); }

    void orderOut() override
    {
        record(QStringLiteral("orderOut"));
        // The window goes off screen but still exists, so `hasWindow` stays true and it can be
        // shown again without `createWindow`.
        isOrderedIn = false;
        isKey = false;
    }

    void resignMain() override { record(QStringLiteral("resignMain")); }

    void setAllowsActivationBridge(bool allows) override
    {
        record(allows ? QStringLiteral("allowsBridge true") : QStringLiteral("allowsBridge false"));
        // Changes the flag alone; `mode` and `isKey` keep their values, unlike in
        // `configureWindow`.
        allowsActivationBridge = allows;
    }

    bool isKeyWindow() const override { return isKey; }
    bool isMainWindow() const override { return false; }

    /// On screen as the user would see it.
    bool isShown() const { return windowExists && isOrderedIn && opacity > 0; }

    std::optional<OverlayScreen> screen = OverlayScreen { QStringLiteral("screen-0"), QRectF(0, 0, 1440, 875) };
    bool focusSucceeds = true;

    bool windowExists = false;
    int windowCreations = 0;
    QSizeF createdSize;
    SuggestionOverlayMode mode = SuggestionOverlayMode::Passive;
    bool allowsActivationBridge = false;
    bool hasShadow = false;
    // Starts fully transparent, so `isShown` stays false after ordering in until an opacity above
    // 0 is set.
    double opacity = 0;
    QRectF frame;
    bool isOrderedIn = false;
    bool isKey = false;
    std::optional<Content> content;
    QStringList calls;

private:
    void record(const QString &call) { calls.append(call); }
};

} // namespace pellix::test
