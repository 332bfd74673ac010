#pragma once

#include "windows/AXWindowIDProviding.h"
#include "windows/AccessibilityBackend.h"
#include "windows/WindowNumberProviding.h"

#include <memory>
#include <mutex>

namespace pellix {

/// Window numbers of accessibility elements: the window server's number when it has one, else the
/// "AXWindowNumber" attribute. Lookups are serialised on the provider's own lock, which is always
/// taken before the window server's.
class AccessibilityWindowNumberProvider final : public WindowNumberProviding
{
public:
    AccessibilityWindowNumberProvider(std::shared_ptr<AXWindowIDProviding> windowIDProvider,
        std::shared_ptr<AccessibilityBackend> backend);

    std::optional<qint64> windowNumber(const AccessibilityElement &element) override;

private:
    std::mutex m_lock;
    std::shared_ptr<AXWindowIDProviding> m_windowIDProvider;
    std::shared_ptr<AccessibilityBackend> m_backend;
};

} // namespace pellix
