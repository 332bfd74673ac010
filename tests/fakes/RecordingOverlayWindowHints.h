#pragma once

#include "engine/overlay/OverlayWindowHints.h"

#include <QList>
#include <QRect>

#include <functional>

namespace pellix::test {

/// Records which windows got their hints; answers focus and compositing as told.
class RecordingOverlayWindowHints final : public OverlayWindowHints
{
public:
    void apply(WId window, SuggestionOverlayMode) override { appliedTo.append(window); }
    bool hasFocus(WId) override { return false; }
    bool isCompositing() override { return compositing; }
    WId focusWindow() override { return 0; }
    bool giveFocus(WId) override { return false; }
    bool waitForFocus(WId, int) override { return false; }
    bool waitForFrame(WId, const QRect &frame, int) override
    {
        awaitedFrames.append(frame);
        if (onWaitForFrame)
            onWaitForFrame(frame);
        return true;
    }
    void setUnpaintedColour(WId, const QColor &) override { }

    QList<WId> appliedTo;
    QList<QRect> awaitedFrames;
    /// Runs while the window waits for its frame, as the window manager applies it.
    std::function<void(const QRect &)> onWaitForFrame;
    bool compositing = true;
};

} // namespace pellix::test
