/*
 * Answers accessibility reads from a table keyed by element and attribute, which a test fills and
 * may change between reads. `set` and `fail` write to the same table, so the later call for a pair
 * wins, and `copyAttributeValue` looks the pair up under the same mutex. The value of `trusted`
 * has no effect on what reads return.
 */
#pragma once

#include "windows/AccessibilityBackend.h"

#include <QHash>

#include <mutex>

namespace pellix::test {

/// Scripted accessibility answers per element and attribute; an attribute without an answer
/// reads as unsupported. Thread-safe.
class FakeAccessibilityBackend final : public AccessibilityBackend
{
public:
    bool trusted = true;

    void set(const AccessibilityElement &element, const QString &attribute, const QVariant &value)
    {
        std::lock_guard guard(m_mutex);
        m_values.insert({ element, attribute }, { AccessibilityError::Success, value });
    }

    void fail(const AccessibilityElement &element, const QString &attribute, AccessibilityError error)
    {
        std::lock_guard guard(m_mutex);
        m_values.insert({ element, attribute }, { error, {} });
    }

    /// A standard, not minimized window of the process.
    AccessibilityElement addStandardWindow(qint32 processIdentifier, quint32 window)
    {
        // Scripts the element's own attributes only; the application's window list includes it
        // once it is passed to `setWindows`. No lock is taken here because `set` locks the
        // non-recursive mutex itself.
        const AccessibilityElement element = AccessibilityElement::windowOf(processIdentifier, window);
        set(element, QStringLiteral("AXRole"), QStringLiteral("AXWindow"));
        set(element, QStringLiteral("AXSubrole"), QStringLiteral("AXStandardWindow"));
        set(element, QStringLiteral("AXMinimized"), false);
        return element;
    }

    void setWindows(qint32 processIdentifier, const QList<AccessibilityElement> &windows)
    {
        set(AccessibilityElement::application(processIdentifier), QStringLiteral("AXWindows"), QVariant::fromValue(windows));
    }

    bool isProcessTrusted() override { return trusted; }

    AccessibilityValue copyAttributeValue(const AccessibilityElement &element, const QString &attribute) override
    {
        std::lock_guard guard(m_mutex);
        // Reads of unscripted attributes and scripted failures count too.
        ++reads;
        return m_values.value({ element, attribute }, { AccessibilityError::AttributeUnsupported, {} });
    }

    std::optional<qint32> processIdentifier(const AccessibilityElement &element) override
    {
        // Comes from the element, not the table, so it needs no lock; 0 or a negative identifier
        // gives no value.
        return element.processIdentifier > 0 ? std::optional<qint32>(element.processIdentifier) : std::nullopt;
    }

    int reads = 0;

private:
    std::mutex m_mutex;
    QHash<std::pair<AccessibilityElement, QString>, AccessibilityValue> m_values;
};

} // namespace pellix::test
