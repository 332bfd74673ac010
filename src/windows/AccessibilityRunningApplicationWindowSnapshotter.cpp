/*
 * Reads an application's accessibility windows, keeps the eligible ones and either finds one by
 * its window number or sorts them by a given front-to-back order. The number provider links the
 * two worlds: its number, paired with the process id, is the key looked up in the order. No window
 * is kept between calls.
 */
#include "windows/AccessibilityRunningApplicationWindowSnapshotter.h"

#include "windows/AccessibilityWindows.h"

#include <QHash>

#include <algorithm>

namespace pellix {

AccessibilityRunningApplicationWindowSnapshotter::AccessibilityRunningApplicationWindowSnapshotter(
    std::shared_ptr<AccessibilityBackend> backend, std::shared_ptr<WindowNumberProviding> windowNumberProvider,
    WindowEligibility windowEligibility)
    : m_backend(std::move(backend))
    , m_windowNumberProvider(std::move(windowNumberProvider))
    , m_windowEligibility(std::move(windowEligibility))
{
    if (!m_windowEligibility) {
        // The lambda holds its own shared pointer to the backend and not `this`, so the backend
        // lives as long as the predicate does.
        m_windowEligibility = [backend = m_backend](const AccessibilityElement &element) {
            return isEligibleStandardWindow(*backend, element);
        };
    }
}

std::optional<AccessibilityElement> AccessibilityRunningApplicationWindowSnapshotter::windowElement(
    qint32 processIdentifier, qint64 windowNumber, qint32 applicationProcessIdentifier)
{
    if (applicationProcessIdentifier != processIdentifier)
        return std::nullopt;
    // The first match wins. An element without a number equals no windowNumber, so it is passed
    // over.
    for (const AccessibilityElement &element : accessibilityWindows(*m_backend, applicationProcessIdentifier))
        if (m_windowEligibility(element) && m_windowNumberProvider->windowNumber(element) == windowNumber)
            return element;
    return std::nullopt;
}

QList<AccessibilityElement> AccessibilityRunningApplicationWindowSnapshotter::orderAccessibilityWindows(
    qint32 applicationProcessIdentifier, const QList<WindowOrderKey> &frontToBack)
{
    // A repeated key keeps its frontmost place: in A, B, A the position of A is 0, not 2.
    QHash<WindowOrderKey, qsizetype> positions;
    for (qsizetype i = 0; i < frontToBack.size(); ++i)
        if (!positions.contains(frontToBack[i]))
            positions.insert(frontToBack[i], i);

    std::vector<OrderedWindowElement> ordered;
    const QList<AccessibilityElement> windows = accessibilityWindows(*m_backend, applicationProcessIdentifier);
    for (qsizetype i = 0; i < windows.size(); ++i) {
        if (!m_windowEligibility(windows[i]))
            continue;
        std::optional<WindowOrderKey> key;
        if (const auto number = m_windowNumberProvider->windowNumber(windows[i]))
            key = WindowOrderKey { applicationProcessIdentifier, *number };
        // A window without a number stays in the list without a key, so it is sorted behind the
        // placed ones and not dropped.
        ordered.push_back({ windows[i], i, key });
    }

    const auto position = [&](const OrderedWindowElement &window) -> std::optional<qsizetype> {
        if (!window.orderKey)
            return std::nullopt;
        const auto found = positions.constFind(*window.orderKey);
        return found == positions.constEnd() ? std::nullopt : std::optional<qsizetype>(*found);
    };
    // Placed windows come first by position, the rest follow in their original order. If window 0
    // has no position, window 1 has position 5 and window 2 has position 2, the result is 2, 1, 0.
    std::stable_sort(ordered.begin(), ordered.end(), [&](const OrderedWindowElement &a, const OrderedWindowElement &b) {
        const auto pa = position(a);
        const auto pb = position(b);
        if (pa && pb)
            return *pa != *pb ? *pa < *pb : a.originalIndex < b.originalIndex;
        if (pa || pb)
            return pa.has_value();
        return a.originalIndex < b.originalIndex;
    });

    QList<AccessibilityElement> result;
    result.reserve(qsizetype(ordered.size()));
    for (const OrderedWindowElement &window : ordered)
        result.append(window.element);
    return result;
}

} // namespace pellix
