/*
 * Answers accessibility queries from what the X session reports about its client windows. The two
 * element queries first check the session, since the private methods use it unchecked, and then go
 * by the kind of element: an application is looked up by its process, a window by its client entry
 * and owner. This class stores no window data, so two attributes read one after the other may
 * describe different moments. Failures come back as an error code in the returned value, or as an
 * empty optional from processIdentifier.
 */
#include "platform/x11/X11AccessibilityBackend.h"

#include "platform/x11/X11AccessibilityProbe.h"
#include "platform/x11/X11Session.h"
#include "platform/x11/X11WindowClassification.h"
#include "windows/AccessibilityWindows.h"

#include <QPointF>
#include <QSizeF>

#include <cerrno>
#include <csignal>
#include <mutex>

namespace pellix {

namespace {

QString text(const char16_t *literal)
{
    return QString::fromUtf16(literal);
}

AccessibilityValue success(const QVariant &value)
{
    return { AccessibilityError::Success, value };
}

AccessibilityValue failure(AccessibilityError error)
{
    return { error, {} };
}

bool processExists(qint32 processIdentifier)
{
    // Signal 0 sends nothing and only checks that the process can be signalled. EPERM still means
    // it exists, under another user. The test for a positive number comes first because kill takes
    // 0 and negative numbers as process groups.
    return processIdentifier > 0 && (::kill(processIdentifier, 0) == 0 || errno == EPERM);
}

} // namespace

X11AccessibilityBackend::X11AccessibilityBackend(std::shared_ptr<X11Session> session)
    : m_session(std::move(session))
{ }

bool X11AccessibilityBackend::isProcessTrusted()
{
    // The probe runs once for the whole process, shared by every backend object, and its answer is
    // kept; only the session is looked at anew on later calls.
    static std::once_flag once;
    static bool trusted = false;
    std::call_once(once, [] { trusted = probeX11Accessibility().trusted; });
    return trusted && m_session && m_session->isValid();
}

AccessibilityValue X11AccessibilityBackend::copyAttributeValue(const AccessibilityElement &element,
    const QString &attribute)
{
    if (!m_session || !m_session->isValid())
        return failure(AccessibilityError::APIDisabled);
    if (element.processIdentifier <= 0)
        return failure(AccessibilityError::IllegalArgument);
    return element.isApplication() ? applicationAttribute(element.processIdentifier, attribute)
                                   : windowAttribute(element, attribute);
}

std::optional<qint32> X11AccessibilityBackend::processIdentifier(const AccessibilityElement &element)
{
    if (!m_session || !m_session->isValid() || element.processIdentifier <= 0)
        return std::nullopt;
    if (element.isApplication())
        return processExists(element.processIdentifier) ? std::optional<qint32>(element.processIdentifier) : std::nullopt;
    if (!m_session->clients().contains(element.window))
        return std::nullopt;
    // The owner reported now wins over the one stored in the element, which serves only when the
    // window has no known owner.
    return m_session->windowProcess(element.window).value_or(element.processIdentifier);
}

QList<AccessibilityElement> X11AccessibilityBackend::windowsOf(qint32 processIdentifier)
{
    const QList<xcb_window_t> clients = m_session->clientsFrontToBack();
    const QList<std::optional<qint32>> owners = m_session->windowProcesses(clients);
    QList<AccessibilityElement> windows;
    // owners[i] belongs to clients[i]. A window without a known owner matches no process, and the
    // front to back order carries over to the result.
    for (qsizetype i = 0; i < clients.size(); ++i)
        if (owners[i] == processIdentifier)
            windows.append(AccessibilityElement::windowOf(processIdentifier, clients[i]));
    return windows;
}

std::optional<AccessibilityElement> X11AccessibilityBackend::focusedWindowOf(qint32 processIdentifier)
{
    const QList<AccessibilityElement> windows = windowsOf(processIdentifier);
    const auto active = m_session->activeWindow();
    for (const AccessibilityElement &window : windows)
        if (active == window.window)
            return window;
    // None of its windows is active, so the first in stacking order that is not minimized stands
    // in; with all of them minimized there is none.
    for (const AccessibilityElement &window : windows)
        if (!X11WindowClassification(*m_session, m_session->clientState(window.window)).isMinimized())
            return window;
    return std::nullopt;
}

AccessibilityValue X11AccessibilityBackend::applicationAttribute(qint32 processIdentifier, const QString &attribute)
{
    if (attribute == text(kAXRoleAttribute))
        return success(text(kAXApplicationRole));
    if (attribute == text(kAXWindowsAttribute)) {
        const QList<AccessibilityElement> windows = windowsOf(processIdentifier);
        // A running process without windows gets an empty list, not an error; the element is
        // invalid only once the process is gone too.
        if (windows.isEmpty() && !processExists(processIdentifier))
            return failure(AccessibilityError::InvalidUIElement);
        return success(QVariant::fromValue(windows));
    }
    if (attribute == text(kAXFocusedWindowAttribute) || attribute == text(kAXMainWindowAttribute)) {
        const auto window = focusedWindowOf(processIdentifier);
        if (!window)
            return failure(AccessibilityError::NoValue);
        return success(QVariant::fromValue(*window));
    }
    return failure(AccessibilityError::AttributeUnsupported);
}

AccessibilityValue X11AccessibilityBackend::windowAttribute(const AccessibilityElement &element,
    const QString &attribute)
{
    // The element lives while the window is a client of its process; a withdrawn or destroyed
    // window, or one that another process owns, is no longer this element.
    if (!m_session->clients().contains(element.window))
        return failure(AccessibilityError::InvalidUIElement);
    // An unknown owner does not invalidate the element: only a known, different one does.
    if (const auto owner = m_session->windowProcess(element.window); owner && *owner != element.processIdentifier)
        return failure(AccessibilityError::InvalidUIElement);

    if (attribute == text(kAXRoleAttribute))
        return success(text(kAXWindowRole));
    if (attribute == text(kAXWindowNumberAttribute))
        return success(qint64(element.window));
    if (attribute == text(kAXSubroleAttribute))
        return success(X11WindowClassification(*m_session, m_session->clientState(element.window)).subrole());
    if (attribute == text(kAXMinimizedAttribute))
        return success(X11WindowClassification(*m_session, m_session->clientState(element.window)).isMinimized());
    if (attribute == text(kAXTitleAttribute)) {
        const auto title = m_session->windowTitle(element.window);
        return title ? success(*title) : failure(AccessibilityError::NoValue);
    }
    if (attribute == text(kAXPositionAttribute) || attribute == text(kAXSizeAttribute)) {
        const auto frame = m_session->frameGeometry(element.window);
        if (!frame)
            return failure(AccessibilityError::CannotComplete);
        return attribute == text(kAXPositionAttribute) ? success(QPointF(frame->topLeft()))
                                                       : success(QSizeF(frame->size()));
    }
    if (attribute == text(kAXFocusedAttribute))
        return success(m_session->activeWindow() == element.window);
    // Main is judged within the process, focused across the session. With another application
    // active and windows 7 (minimized) and 9 here, window 9 is main but not focused.
    if (attribute == text(kAXMainAttribute))
        return success(focusedWindowOf(element.processIdentifier) == element);
    return failure(AccessibilityError::AttributeUnsupported);
}

} // namespace pellix
