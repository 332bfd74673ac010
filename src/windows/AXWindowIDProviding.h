#pragma once

#include "windows/AccessibilityElement.h"

#include <optional>

namespace pellix {

/// The window-server number of an accessibility window element.
class AXWindowIDProviding
{
public:
    virtual ~AXWindowIDProviding() = default;

    /// Absent when the number cannot be read or is 0.
    virtual std::optional<quint32> windowID(const AccessibilityElement &element) = 0;
};

} // namespace pellix
