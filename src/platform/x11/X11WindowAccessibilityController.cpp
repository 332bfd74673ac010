/*
 * Turns accessibility writes and actions on other processes' windows into X requests, then waits
 * for the session to show the result. The public calls check the session, the process identifier
 * and the attribute or action first, and confirm through validWindow that the window still belongs
 * to its process before anything is sent. Activation is handed to the session, while minimizing
 * and raising follow one pattern here: return early if the state already holds, call
 * endReadsBeforeChange, send, flush, and poll the same test that allowed the early return.
 */
#include "platform/x11/X11WindowAccessibilityController.h"

#include "core/Clock.h"
#include "platform/x11/X11AccessibilityBackend.h"
#include "platform/x11/X11Session.h"
#include "platform/x11/X11WindowClassification.h"
#include "platform/x11/X11WindowInfoProvider.h"
#include "windows/AccessibilityWindows.h"
#include "windows/CGWindowOrderingProvider.h"
#include "windows/QtMainLoopPump.h"

#include <xcb/xcb_icccm.h>

namespace pellix {

namespace {

// Builds a QString from the null-terminated literal and compares exactly, so a name in different
// case does not match.
bool is(const QString &name, const char16_t *literal)
{
    return name == QString::fromUtf16(literal);
}

// ICCCM's number for IconicState, sent by setMinimized as the first data word of WM_CHANGE_STATE.
constexpr uint32_t kIconicState = 3;
// How often a change's outcome is looked at while the window manager has not answered.
constexpr double kConfirmationStepSeconds = 0.005;

} // namespace

X11WindowAccessibilityController::X11WindowAccessibilityController(
    std::shared_ptr<X11Session> session, std::function<std::shared_ptr<void>()> beginListing)
    : m_session(std::move(session))
    , m_beginListing(std::move(beginListing))
{ }

// Application elements give AttributeUnsupported, which performAction turns into ActionUnsupported
// and activate into IllegalArgument, so each reports it in its own terms.
AccessibilityError X11WindowAccessibilityController::validWindow(const AccessibilityElement &element)
{
    if (element.isApplication())
        return AccessibilityError::AttributeUnsupported;
    // Like the reads: a window that is no longer a client of its process is no longer the element.
    if (!m_session->clients().contains(element.window))
        return AccessibilityError::InvalidUIElement;
    // Only a known, different owner rejects the window: with element process 640, owner 812 gives
    // InvalidUIElement, but a window whose owner cannot be told passes.
    if (const auto owner = m_session->windowProcess(element.window); owner && *owner != element.processIdentifier)
        return AccessibilityError::InvalidUIElement;
    return AccessibilityError::Success;
}

AccessibilityError X11WindowAccessibilityController::setAttributeValue(const AccessibilityElement &element,
    const QString &attribute, const QVariant &value)
{
    if (!m_session || !m_session->isValid())
        return AccessibilityError::APIDisabled;
    if (element.processIdentifier <= 0)
        return AccessibilityError::IllegalArgument;

    // The one attribute written on an application element: the window to focus comes in the value.
    // It has to be handled before validWindow below, which refuses application elements.
    if (is(attribute, kAXFocusedWindowAttribute)) {
        if (!element.isApplication())
            return AccessibilityError::AttributeUnsupported;
        if (value.typeId() != qMetaTypeId<AccessibilityElement>())
            return AccessibilityError::IllegalArgument;
        const auto window = value.value<AccessibilityElement>();
        // Only the process identifiers are compared here; activate still has to check that the
        // window is a current client.
        if (window.isApplication() || window.processIdentifier != element.processIdentifier)
            return AccessibilityError::IllegalArgument;
        return activate(window);
    }

    const bool settable = is(attribute, kAXMinimizedAttribute) || is(attribute, kAXMainAttribute)
        || is(attribute, kAXFocusedAttribute);
    if (!settable)
        return AccessibilityError::AttributeUnsupported;
    // The order of checks decides which error is seen: an unsupported attribute wins over a
    // vanished window, and a vanished window over a value of the wrong type.
    if (const AccessibilityError error = validWindow(element); error != AccessibilityError::Success)
        return error;
    // No conversion is made: an integer 1 is an IllegalArgument, not true.
    if (value.typeId() != QMetaType::Bool)
        return AccessibilityError::IllegalArgument;
    const bool on = value.toBool();

    if (is(attribute, kAXMinimizedAttribute))
        return setMinimized(element, on);
    // X has no way to take focus or main state away from one window without giving it to another.
    if (!on)
        return AccessibilityError::CannotComplete;
    // A failed read is not reported; it just falls through to activation. AXFocused gets no such
    // shortcut, because a main window need not be the active one.
    if (is(attribute, kAXMainAttribute)) {
        X11AccessibilityBackend reads(m_session);
        const AccessibilityValue main = reads.copyAttributeValue(element, QString::fromUtf16(kAXMainAttribute));
        if (main.isSuccess() && main.value.toBool())
            return AccessibilityError::Success;
    }
    return activate(element);
}

AccessibilityError X11WindowAccessibilityController::performAction(const AccessibilityElement &element,
    const QString &action)
{
    if (!m_session || !m_session->isValid())
        return AccessibilityError::APIDisabled;
    if (element.processIdentifier <= 0)
        return AccessibilityError::IllegalArgument;
    if (!is(action, kAXRaiseAction))
        return AccessibilityError::ActionUnsupported;
    if (const AccessibilityError error = validWindow(element); error != AccessibilityError::Success)
        return error == AccessibilityError::AttributeUnsupported ? AccessibilityError::ActionUnsupported : error;
    return raise(element);
}

AccessibilityError X11WindowAccessibilityController::activate(const AccessibilityElement &window)
{
    if (const AccessibilityError error = validWindow(window); error != AccessibilityError::Success)
        return error == AccessibilityError::AttributeUnsupported ? AccessibilityError::IllegalArgument : error;
    if (m_session->activeWindow() == window.window)
        return AccessibilityError::Success;
    // The session gets the timeout and its answer is final, so no waitFor follows here.
    return m_session->activateWindow(window.window, kConfirmationTimeoutSeconds) ? AccessibilityError::Success
                                                                                 : AccessibilityError::CannotComplete;
}

// Serves setMinimized twice, as the test for nothing to do and as the condition it waits for, so
// both judge the state alike.
bool X11WindowAccessibilityController::isMinimized(const AccessibilityElement &window)
{
    return X11WindowClassification(*m_session, m_session->clientState(window.window)).isMinimized();
}

AccessibilityError X11WindowAccessibilityController::setMinimized(const AccessibilityElement &window, bool minimized)
{
    if (isMinimized(window) == minimized)
        return AccessibilityError::Success;
    m_session->endReadsBeforeChange();
    xcb_connection_t *connection = m_session->connection();
    if (minimized) {
        // ICCCM 4.1.4: a client asks for the iconic state with WM_CHANGE_STATE to the root.
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        // Format 32 makes the payload five 32-bit words; the four after the state stay zero from
        // the initializer.
        message.format = 32;
        message.window = window.window;
        message.type = m_session->atom("WM_CHANGE_STATE");
        message.data.data32[0] = kIconicState;
        // The event goes to the root, where the window manager listens with these masks; the
        // client concerned is named only in the message's window field.
        xcb_send_event(connection, 0, m_session->root(),
            XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char *>(&message));
    } else {
        // ICCCM 4.1.4: mapping an iconic client returns it to the normal state; the map request
        // goes to the window manager, which restores the window.
        xcb_map_window(connection, window.window);
    }
    // xcb only queues requests, so they are pushed out before the waiting time starts to run.
    xcb_flush(connection);
    return waitFor([&] { return isMinimized(window) == minimized; }) ? AccessibilityError::Success
                                                                      : AccessibilityError::CannotComplete;
}

// Builds a new provider and ordering on each call, so repeated polls do not compare against an old
// list. An empty list counts as not first, which makes raise send its request.
bool X11WindowAccessibilityController::isFirstOrdinaryWindow(const AccessibilityElement &window)
{
    CGWindowOrderingProvider order(std::make_shared<X11WindowInfoProvider>(m_session, m_beginListing),
        kCGWindowListExcludeDesktopElements);
    const QList<WindowOrderKey> keys = order.orderedWindowKeys();
    return !keys.isEmpty() && keys.first().windowNumber == qint64(window.window);
}

AccessibilityError X11WindowAccessibilityController::raise(const AccessibilityElement &window)
{
    if (isFirstOrdinaryWindow(window))
        return AccessibilityError::Success;
    m_session->endReadsBeforeChange();
    // Without a sibling, the above mode means the top of the whole stack rather than above one
    // particular window.
    xcb_ewmh_request_restack_window(m_session->ewmh(), m_session->screenNumber(), window.window, XCB_NONE,
        XCB_STACK_MODE_ABOVE);
    xcb_flush(m_session->connection());
    return waitFor([&] { return isFirstOrdinaryWindow(window); }) ? AccessibilityError::Success
                                                                  : AccessibilityError::CannotComplete;
}

// With steps of 0.005 s and a limit of 0.25 s, about 50 looks fit in one wait. Other code may run
// from the event loop meanwhile, so conditions must ask the session again instead of relying on
// values read before the wait.
bool X11WindowAccessibilityController::waitFor(const std::function<bool()> &condition)
{
    // The main thread keeps serving its event loop (the keyboard grab's questions) meanwhile.
    return waitServingEventLoop(
        condition, kConfirmationTimeoutSeconds, kConfirmationStepSeconds, SteadyClock::shared(), QtMainLoopPump::shared());
}

} // namespace pellix
