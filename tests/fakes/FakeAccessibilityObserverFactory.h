#pragma once

#include "windows/AccessibilityObserving.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <functional>
#include <memory>
#include <mutex>

namespace pellix::test {

/// Accessibility observers in memory. Registrations answer success unless a result is scripted
/// for an element and notification (or for a notification on any element); a second success
/// for the same pair answers already registered, as the live interface does. `deliver` calls
/// an attached observer's callback. Thread-safe.
class FakeAccessibilityObserverFactory final : public AccessibilityObserverCreating
{
public:
    struct Registration
    {
        qint32 processIdentifier = 0;
        AccessibilityElement element;
        QString notification;
        AccessibilityError result = AccessibilityError::Success;
        const void *observer = nullptr;
    };

    class Observer final : public AccessibilityObserver
    {
    public:
        Observer(FakeAccessibilityObserverFactory &factory, qint32 processIdentifier,
            AccessibilityNotificationCallback callback)
            : m_factory(factory)
            , processIdentifier(processIdentifier)
            , callback(std::move(callback))
        { }

        AccessibilityError addNotification(const AccessibilityElement &element, const QString &notification) override
        {
            return m_factory.registerNotification(*this, element, notification);
        }

        void attachToMainThread() override
        {
            std::lock_guard guard(m_factory.m_mutex);
            attached = true;
            ++attachCount;
        }

        void detachFromMainThread() override
        {
            std::lock_guard guard(m_factory.m_mutex);
            attached = false;
        }

        FakeAccessibilityObserverFactory &m_factory;
        const qint32 processIdentifier;
        const AccessibilityNotificationCallback callback;
        bool attached = false;
        int attachCount = 0;
        QSet<std::pair<AccessibilityElement, QString>> registered;
    };

    /// Scripts `createObserver` for a process to give no observer, with this code (success
    /// stands for a call that succeeded without giving one).
    void failCreation(qint32 processIdentifier, AccessibilityError error)
    {
        std::lock_guard guard(m_mutex);
        m_creationFailures.insert(processIdentifier, error);
    }

    void allowCreation(qint32 processIdentifier)
    {
        std::lock_guard guard(m_mutex);
        m_creationFailures.remove(processIdentifier);
    }

    /// Scripts the answer for one element and notification.
    void answer(const AccessibilityElement &element, const QString &notification, AccessibilityError result)
    {
        std::lock_guard guard(m_mutex);
        m_answers.insert({ element, notification }, result);
    }

    /// Scripts the answer for a notification on every element.
    void answerEverywhere(const QString &notification, AccessibilityError result)
    {
        std::lock_guard guard(m_mutex);
        m_answersEverywhere.insert(notification, result);
    }

    /// Runs inside `createObserver` before it answers (tests use it to hold two threads there).
    std::function<void()> onCreate;

    AccessibilityObserverCreating::Result createObserver(
        qint32 processIdentifier, AccessibilityNotificationCallback callback) override
    {
        if (onCreate)
            onCreate();
        std::lock_guard guard(m_mutex);
        ++m_creations;
        const auto failure = m_creationFailures.constFind(processIdentifier);
        if (failure != m_creationFailures.cend())
            return { *failure, nullptr };
        auto observer = std::make_shared<Observer>(*this, processIdentifier, std::move(callback));
        m_observers.append(observer);
        return { AccessibilityError::Success, observer };
    }

    /// Calls the callback of every attached observer of the process.
    void deliver(qint32 processIdentifier, const AccessibilityElement &element, const QString &notification)
    {
        QList<std::shared_ptr<Observer>> targets;
        {
            std::lock_guard guard(m_mutex);
            for (const auto &observer : std::as_const(m_observers))
                if (observer->processIdentifier == processIdentifier && observer->attached)
                    targets.append(observer);
        }
        for (const auto &observer : std::as_const(targets))
            observer->callback(element, notification);
    }

    int creations() const
    {
        std::lock_guard guard(m_mutex);
        return m_creations;
    }

    /// Observers of the process that are attached now.
    int attachedObservers(qint32 processIdentifier) const
    {
        std::lock_guard guard(m_mutex);
        int count = 0;
        for (const auto &observer : std::as_const(m_observers))
            count += observer->processIdentifier == processIdentifier && observer->attached ? 1 : 0;
        return count;
    }

    /// Observers of the process that were ever attached.
    int everAttachedObservers(qint32 processIdentifier) const
    {
        std::lock_guard guard(m_mutex);
        int count = 0;
        for (const auto &observer : std::as_const(m_observers))
            count += observer->processIdentifier == processIdentifier && observer->attachCount > 0 ? 1 : 0;
        return count;
    }

    /// Registrations made on observers that were never attached (they would deliver nothing).
    int registrationsOnNeverAttachedObservers() const
    {
        std::lock_guard guard(m_mutex);
        int count = 0;
        for (const Registration &registration : m_registrations)
            for (const auto &observer : m_observers)
                if (observer.get() == registration.observer && observer->attachCount == 0)
                    ++count;
        return count;
    }

    QList<Registration> registrations() const
    {
        std::lock_guard guard(m_mutex);
        return m_registrations;
    }

    /// Registration attempts of a notification on an element.
    int attempts(const AccessibilityElement &element, const QString &notification) const
    {
        std::lock_guard guard(m_mutex);
        int count = 0;
        for (const Registration &registration : m_registrations)
            count += registration.element == element && registration.notification == notification ? 1 : 0;
        return count;
    }

    void clearRegistrations()
    {
        std::lock_guard guard(m_mutex);
        m_registrations.clear();
    }

private:
    AccessibilityError registerNotification(
        Observer &observer, const AccessibilityElement &element, const QString &notification)
    {
        std::lock_guard guard(m_mutex);
        AccessibilityError result = AccessibilityError::Success;
        const auto scripted = m_answers.constFind({ element, notification });
        const auto everywhere = m_answersEverywhere.constFind(notification);
        if (scripted != m_answers.cend())
            result = *scripted;
        else if (everywhere != m_answersEverywhere.cend())
            result = *everywhere;
        if (result == AccessibilityError::Success) {
            if (observer.registered.contains({ element, notification }))
                result = AccessibilityError::NotificationAlreadyRegistered;
            observer.registered.insert({ element, notification });
        }
        m_registrations.append({ observer.processIdentifier, element, notification, result, &observer });
        return result;
    }

    mutable std::mutex m_mutex;
    QList<std::shared_ptr<Observer>> m_observers;
    QHash<qint32, AccessibilityError> m_creationFailures;
    QHash<std::pair<AccessibilityElement, QString>, AccessibilityError> m_answers;
    QHash<QString, AccessibilityError> m_answersEverywhere;
    QList<Registration> m_registrations;
    int m_creations = 0;
};

} // namespace pellix::test
