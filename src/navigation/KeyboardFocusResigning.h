#pragma once

namespace pellix {

/// Takes the keyboard focus away from whatever has it in the application's active window, so that
/// a focused text field gives it up. Does nothing when no window of the application is active.
class KeyboardFocusResigning
{
public:
    virtual ~KeyboardFocusResigning() = default;
    virtual void resignKeyWindowFocus() = 0;
};

} // namespace pellix
