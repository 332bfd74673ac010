/*
 * Finds an element's window number by asking the window ID provider first and reading the
 * accessibility attribute when that gives none.
 */
#include "windows/AccessibilityWindowNumberProvider.h"

#include "windows/AccessibilityWindows.h"

namespace pellix {

AccessibilityWindowNumberProvider::AccessibilityWindowNumberProvider(
    std::shared_ptr<AXWindowIDProviding> windowIDProvider, std::shared_ptr<AccessibilityBackend> backend)
    : m_windowIDProvider(std::move(windowIDProvider))
    , m_backend(std::move(backend))
{ }

std::optional<qint64> AccessibilityWindowNumberProvider::windowNumber(const AccessibilityElement &element)
{
    std::lock_guard guard(m_lock);
    // The ID provider may be null, but the backend may not, because the fallback dereferences it.
    if (m_windowIDProvider)
        if (const auto number = m_windowIDProvider->windowID(element))
            return qint64(*number);
    return axWindowNumberAttribute(*m_backend, element);
}

} // namespace pellix
