#pragma once

#include "navigation/KeyboardFocusResigning.h"

namespace pellix {

/// Takes the focus from the focus widget of the application's active window (a sheet is its own
/// active window), so that a focused text field lets the next keys reach the registry's bindings.
/// The focus goes to the nearest enclosing widget marked as the home of the keys no control takes
/// (`kKeyboardHomeProperty`), which shows that it has them; without one, nothing keeps it.
class WidgetKeyboardFocusResigner final : public KeyboardFocusResigning
{
public:
    static constexpr const char *kKeyboardHomeProperty = "pellixKeyboardHome";

    void resignKeyWindowFocus() override;
};

} // namespace pellix
