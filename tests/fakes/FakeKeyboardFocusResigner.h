#pragma once

#include "navigation/KeyboardFocusResigning.h"

namespace pellix::test {

/// Counts how often the key window was asked to drop its keyboard focus.
class FakeKeyboardFocusResigner final : public KeyboardFocusResigning
{
public:
    int resignCount = 0;

    void resignKeyWindowFocus() override { ++resignCount; }
};

} // namespace pellix::test
