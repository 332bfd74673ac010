#pragma once

#include "windows/WindowFocusing.h"

#include <QHash>
#include <QStringList>

#include <functional>
#include <mutex>

namespace pellix::test {

/// Records every change in order ("AXMain 5:50=true", "AXRaise 5:50") and answers each attribute
/// or action with its scripted error (success by default). Thread-safe.
class FakeWindowAccessibilityController final : public WindowAccessibilityControlling
{
public:
    /// The answer of every later call to this attribute or action name.
    void answer(const QString &name, AccessibilityError error)
    {
        std::lock_guard guard(m_mutex);
        m_errors.insert(name, error);
    }
    void answerAll(AccessibilityError error)
    {
        std::lock_guard guard(m_mutex);
        m_default = error;
        m_errors.clear();
    }

    /// Runs after every call, on the caller's thread (lets a test move the window order).
    std::function<void(const QString &call)> onCall;

    AccessibilityError setAttributeValue(const AccessibilityElement &element, const QString &attribute,
        const QVariant &value) override
    {
        QString shown = value.toString();
        if (value.canConvert<AccessibilityElement>() && value.typeId() == qMetaTypeId<AccessibilityElement>())
            shown = name(value.value<AccessibilityElement>());
        return record(attribute + u' ' + name(element) + u'=' + shown, attribute);
    }

    AccessibilityError performAction(const AccessibilityElement &element, const QString &action) override
    {
        return record(action + u' ' + name(element), action);
    }

    QStringList calls() const
    {
        std::lock_guard guard(m_mutex);
        return m_calls;
    }

    static QString name(const AccessibilityElement &element)
    {
        return QString::number(element.processIdentifier) + u':' + QString::number(element.window);
    }

private:
    AccessibilityError record(const QString &call, const QString &key)
    {
        AccessibilityError error;
        {
            std::lock_guard guard(m_mutex);
            m_calls.append(call);
            error = m_errors.value(key, m_default);
        }
        if (onCall)
            onCall(call);
        return error;
    }

    mutable std::mutex m_mutex;
    QStringList m_calls;
    QHash<QString, AccessibilityError> m_errors;
    AccessibilityError m_default = AccessibilityError::Success;
};

} // namespace pellix::test
