#pragma once

#include "windows/AccessibilityBackend.h"
#include "windows/RunningApplicationWindowSnapshotting.h"
#include "windows/WindowNumberProviding.h"

#include <functional>
#include <memory>

namespace pellix {

/// One eligible accessibility window with its place in the application's own list and, when its
/// window number was read, its key in the front-to-back list.
struct OrderedWindowElement
{
    AccessibilityElement element;
    qsizetype originalIndex = 0;
    std::optional<WindowOrderKey> orderKey;
};

/// An application's accessibility windows, filtered by eligibility and ordered by the window
/// server's front-to-back list. Holds no state.
class AccessibilityRunningApplicationWindowSnapshotter final : public RunningApplicationWindowSnapshotting
{
public:
    using WindowEligibility = std::function<bool(const AccessibilityElement &)>;

    /// Without an eligibility test, `isEligibleStandardWindow` over the backend.
    AccessibilityRunningApplicationWindowSnapshotter(std::shared_ptr<AccessibilityBackend> backend,
        std::shared_ptr<WindowNumberProviding> windowNumberProvider, WindowEligibility windowEligibility = {});

    std::optional<AccessibilityElement> windowElement(qint32 processIdentifier, qint64 windowNumber,
        qint32 applicationProcessIdentifier) override;

    /// Positioned windows first, by their first position in `frontToBack`; then the others; ties
    /// and unpositioned windows by their place in the application's own list.
    QList<AccessibilityElement> orderAccessibilityWindows(qint32 applicationProcessIdentifier,
        const QList<WindowOrderKey> &frontToBack) override;

private:
    std::shared_ptr<AccessibilityBackend> m_backend;
    std::shared_ptr<WindowNumberProviding> m_windowNumberProvider;
    WindowEligibility m_windowEligibility;
};

} // namespace pellix
