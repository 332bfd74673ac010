#pragma once

#include "windows/AccessibilityElement.h"

#include <optional>

namespace pellix {

/// The window number of an accessibility window element.
class WindowNumberProviding
{
public:
    virtual ~WindowNumberProviding() = default;

    virtual std::optional<qint64> windowNumber(const AccessibilityElement &element) = 0;
};

} // namespace pellix
