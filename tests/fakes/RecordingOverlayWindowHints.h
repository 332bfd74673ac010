#pragma once

#include "engine/overlay/OverlayWindowHints.h"

#include <QList>

namespace pellix::test {

/// Records which windows got their hints; answers focus and compositing as told.
class RecordingOverlayWindowHints final : public OverlayWindowHints
{
public:
    void apply(WId window, SuggestionOverlayMode) override { appliedTo.append(window); }
    bool hasFocus(WId) override { return false; }
    bool isCompositing() override { return compositing; }
    bool waitForFocus(WId, int) override { return false; }

    QList<WId> appliedTo;
    bool compositing = true;
};

} // namespace pellix::test
