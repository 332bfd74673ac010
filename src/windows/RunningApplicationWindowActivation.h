#pragma once

#include "windows/AccessibilityElement.h"
#include "windows/RunningApplication.h"
#include "windows/WindowIdentity.h"

#include <optional>

namespace pellix {

/// What a listed window choice needs later to bring its window to front: the application, the
/// window's identity in the window server and its accessibility element, as seen when the choice
/// was offered.
struct RunningApplicationWindowActivation
{
    RunningApplication application;
    std::optional<WindowIdentity> identity;
    std::optional<AccessibilityElement> window;

    bool operator==(const RunningApplicationWindowActivation &) const = default;
};

} // namespace pellix
