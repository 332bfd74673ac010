#pragma once

#include "windows/WindowFocusing.h"

#include <QHash>

#include <functional>

namespace pellix::test {

/// Window numbers by element and a settable frontmost window. Each check is counted.
class FakeWindowFrontmostChecker final : public WindowFrontmostChecking
{
public:
    QHash<AccessibilityElement, qint64> numbers;
    /// The window first in the order, absent when the order is empty.
    std::optional<std::pair<qint32, qint64>> frontmost;
    /// Runs before every check (lets a test move the window order as time passes).
    std::function<void()> beforeCheck;
    int checks = 0;

    std::optional<qint64> windowNumber(const AccessibilityElement &window) override
    {
        const auto found = numbers.constFind(window);
        return found == numbers.constEnd() ? std::nullopt : std::optional<qint64>(*found);
    }

    bool isWindowFrontmost(qint32 processIdentifier, qint64 windowNumber) override
    {
        ++checks;
        if (beforeCheck)
            beforeCheck();
        return frontmost == std::pair(processIdentifier, windowNumber);
    }
};

} // namespace pellix::test
