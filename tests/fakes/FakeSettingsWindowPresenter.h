#pragma once

#include "navigation/SettingsWindowPresenting.h"

#include <functional>

namespace pellix::test {

/// Counts how often the settings window was asked for.
class FakeSettingsWindowPresenter final : public SettingsWindowPresenting
{
public:
    int showCount = 0;
    std::function<void()> onShow;

    void showSettingsWindow() override
    {
        ++showCount;
        if (onShow)
            onShow();
    }
};

} // namespace pellix::test
