#pragma once

#include "windows/AccessibilityBackend.h"
#include "windows/AccessibilityElement.h"

#include <QString>

#include <functional>
#include <memory>

namespace pellix {

inline constexpr char16_t kAXWindowCreatedNotification[] = u"AXWindowCreated";
inline constexpr char16_t kAXFocusedWindowChangedNotification[] = u"AXFocusedWindowChanged";
inline constexpr char16_t kAXMainWindowChangedNotification[] = u"AXMainWindowChanged";
inline constexpr char16_t kAXTitleChangedNotification[] = u"AXTitleChanged";
inline constexpr char16_t kAXMovedNotification[] = u"AXMoved";
inline constexpr char16_t kAXResizedNotification[] = u"AXResized";
inline constexpr char16_t kAXUIElementDestroyedNotification[] = u"AXUIElementDestroyed";

/// Receives one notification: the element it is about and its name.
using AccessibilityNotificationCallback
    = std::function<void(const AccessibilityElement &element, const QString &notification)>;

/// The accessibility observer of one application. Notifications registered on it reach its
/// callback on the main thread once it is attached there, and never after it is detached.
class AccessibilityObserver
{
public:
    virtual ~AccessibilityObserver() = default;

    /// Registers a notification on an element of the observer's application: success,
    /// `NotificationAlreadyRegistered`, `NotificationUnsupported` or another failure.
    virtual AccessibilityError addNotification(const AccessibilityElement &element, const QString &notification) = 0;

    /// Starts and stops delivery. Called on the main thread only.
    virtual void attachToMainThread() = 0;
    virtual void detachFromMainThread() = 0;
};

/// Makes accessibility observers. May be called from any thread.
class AccessibilityObserverCreating
{
public:
    struct Result
    {
        AccessibilityError error = AccessibilityError::Failure;
        /// Absent when the call failed, or succeeded without giving an observer.
        std::shared_ptr<AccessibilityObserver> observer;
    };

    virtual ~AccessibilityObserverCreating() = default;

    virtual Result createObserver(qint32 processIdentifier, AccessibilityNotificationCallback callback) = 0;
};

} // namespace pellix
