#pragma once

#include "windows/WindowFocusing.h"

#include <functional>
#include <memory>

namespace pellix {

class X11Session;

/// Accessibility changes of other applications' windows over EWMH and ICCCM. X has one focused
/// window for the whole session, so focusing a window, making it main or making it an
/// application's focused window all ask the window manager to activate it (switching to its
/// desktop first). X changes are asynchronous: every change waits, at most
/// `kConfirmationTimeoutSeconds`, until the window manager shows it took effect, and answers
/// "cannotComplete" when it did not, so no step reports a change that did not happen. The waits
/// serve the calling thread's event loop, so the main thread keeps answering meanwhile.
///
/// - "AXMinimized" false: maps the client (the window manager restores it); true: asks for the
///   iconic state (WM_CHANGE_STATE).
/// - "AXFocusedWindow" of an application, "AXMain" true, "AXFocused" true: _NET_ACTIVE_WINDOW
///   (source 2) until it names the window; nothing is sent when it already does ("AXMain" holds
///   already when the window is its application's active or frontmost unminimized window).
/// - "AXRaise": _NET_RESTACK_WINDOW (source 2, above all) until the window is the first ordinary
///   window of the stacking order, over all desktops.
class X11WindowAccessibilityController final : public WindowAccessibilityControlling
{
public:
    static constexpr double kConfirmationTimeoutSeconds = 0.25;

    /// `beginListing` opens the snapshot the stacking order is read in (see X11WindowInfoProvider).
    explicit X11WindowAccessibilityController(
        std::shared_ptr<X11Session> session, std::function<std::shared_ptr<void>()> beginListing = {});

    AccessibilityError setAttributeValue(const AccessibilityElement &element, const QString &attribute,
        const QVariant &value) override;
    AccessibilityError performAction(const AccessibilityElement &element, const QString &action) override;

private:
    AccessibilityError validWindow(const AccessibilityElement &element);
    AccessibilityError activate(const AccessibilityElement &window);
    AccessibilityError setMinimized(const AccessibilityElement &window, bool minimized);
    AccessibilityError raise(const AccessibilityElement &window);
    bool isMinimized(const AccessibilityElement &window);
    bool isFirstOrdinaryWindow(const AccessibilityElement &window);
    bool waitFor(const std::function<bool()> &condition);

    std::shared_ptr<X11Session> m_session;
    std::function<std::shared_ptr<void>()> m_beginListing;
};

} // namespace pellix
