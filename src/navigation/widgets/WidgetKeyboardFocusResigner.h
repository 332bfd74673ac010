#pragma once

#include "navigation/KeyboardFocusResigning.h"

namespace pellix {

/// Clears the focus widget of the application's active window (a sheet is its own active window),
/// so that a focused text field lets the next keys reach the registry's bindings.
class WidgetKeyboardFocusResigner final : public KeyboardFocusResigning
{
public:
    void resignKeyWindowFocus() override;
};

} // namespace pellix
