#include "platform/x11/X11BlockedKeyRelay.h"

#include "core/Log.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

/// The unused last byte of a key event marks the ones the relay sent: the server passes a sent
/// event on unchanged but for its "sent" bit, and other clients send keys too (xdotool --window).
constexpr quint8 kRelayMark = 0x52;
/// Undelivered keys are forgotten beyond this many (a flood must not grow the list).
constexpr std::size_t kMaxUndelivered = 256;

xcb_connection_t *qtConnection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

} // namespace

X11BlockedKeyRelay::X11BlockedKeyRelay(QObject *parent)
    : QObject(parent)
{
    m_isActive = qtConnection() != nullptr;
    if (!m_isActive)
        return;
    QCoreApplication::instance()->installNativeEventFilter(this);
    QCoreApplication::instance()->installEventFilter(this);
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &X11BlockedKeyRelay::sendKept);
    m_limit.setSingleShot(true);
    m_limit.setInterval(kLimitMs);
    connect(&m_limit, &QTimer::timeout, this, &X11BlockedKeyRelay::dropKept);
}

X11BlockedKeyRelay::~X11BlockedKeyRelay()
{
    if (!m_isActive || !QCoreApplication::instance())
        return;
    QCoreApplication::instance()->removeNativeEventFilter(this);
    QCoreApplication::instance()->removeEventFilter(this);
}

QWindow *X11BlockedKeyRelay::targetOf(xcb_window_t window) const
{
    // Qt hands a key to the window that has the focus, else to the window it was addressed to.
    if (QWindow *focus = QGuiApplication::focusWindow())
        return focus;
    const QWindowList windows = QGuiApplication::allWindows();
    const auto it = std::find_if(windows.begin(), windows.end(),
        [window](const QWindow *w) { return w->handle() && static_cast<xcb_window_t>(w->winId()) == window; });
    return it == windows.end() ? nullptr : *it;
}

bool X11BlockedKeyRelay::isBlocked(const QWindow *window) const
{
    return window && m_blocked.contains(window);
}

bool X11BlockedKeyRelay::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    auto *generic = static_cast<xcb_generic_event_t *>(message);
    const quint8 type = generic->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    auto *key = static_cast<xcb_key_press_event_t *>(message);
    const bool isSent = (generic->response_type & 0x80) != 0;
    if (isSent && key->pad0 == kRelayMark) {
        if (m_inFlight > 0)
            --m_inFlight;
        return false;
    }
    // A sent key that never came back (its window went away) must not keep every later key
    // waiting for it.
    if (m_inFlight > 0 && m_lastSent.isValid() && m_lastSent.elapsed() > kLimitMs)
        m_inFlight = 0;

    QWindow *target = targetOf(key->event);
    if (!m_kept.empty() || m_inFlight > 0 || isBlocked(target)) {
        m_kept.push_back(*key);
        sendKept();
        return true;
    }
    if (!isSent) {
        m_undelivered.push_back({ *key, target });
        if (m_undelivered.size() > kMaxUndelivered)
            m_undelivered.pop_front();
    }
    return false;
}

bool X11BlockedKeyRelay::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (event->spontaneous() && !m_undelivered.empty()) {
            const auto *key = static_cast<const QKeyEvent *>(event);
            markDelivered(key->nativeScanCode(), key->timestamp(), event->type() == QEvent::KeyRelease);
        }
        break;
    case QEvent::WindowBlocked:
        if (watched->isWindowType()) {
            auto *window = static_cast<QWindow *>(watched);
            if (!m_blocked.contains(window)) {
                m_blocked.insert(window);
                connect(window, &QObject::destroyed, this, [this, window] { m_blocked.remove(window); });
            }
            keepUndeliveredFor(window);
        }
        break;
    case QEvent::WindowUnblocked:
        if (watched->isWindowType()) {
            m_blocked.remove(static_cast<QWindow *>(watched));
            sendKept();
        }
        break;
    default:
        break;
    }
    return false;
}

void X11BlockedKeyRelay::markDelivered(quint32 keycode, quint64 timestamp, bool isRelease)
{
    const quint8 type = isRelease ? XCB_KEY_RELEASE : XCB_KEY_PRESS;
    const auto it = std::find_if(m_undelivered.begin(), m_undelivered.end(), [&](const ReadKey &read) {
        return read.event.detail == keycode && read.event.time == timestamp
            && (read.event.response_type & 0x7f) == type;
    });
    // Qt delivers in the order read: whatever came before it went already, or never will.
    if (it != m_undelivered.end())
        m_undelivered.erase(m_undelivered.begin(), std::next(it));
}

void X11BlockedKeyRelay::keepUndeliveredFor(QWindow *window)
{
    // Keys still waiting in Qt's queue for a window that is blocked now will be dropped there. They
    // were read before anything kept now (nothing is read into the list while keys are kept).
    std::deque<xcb_key_press_event_t> doomed;
    std::erase_if(m_undelivered, [&](const ReadKey &read) {
        if (read.target != window)
            return false;
        doomed.push_back(read.event);
        return true;
    });
    if (doomed.empty())
        return;
    m_kept.insert(m_kept.begin(), doomed.begin(), doomed.end());
    sendKept();
}

void X11BlockedKeyRelay::sendKept()
{
    if (m_kept.empty())
        return;
    QWindow *focus = QGuiApplication::focusWindow();
    xcb_connection_t *connection = qtConnection();
    if (!focus || isBlocked(focus) || !focus->handle() || !connection) {
        if (!m_limit.isActive())
            m_limit.start();
        return;
    }
    m_limit.stop();
    const auto window = static_cast<xcb_window_t>(focus->winId());
    for (xcb_key_press_event_t key : m_kept) {
        key.event = window;
        key.child = XCB_NONE;
        key.pad0 = kRelayMark;
        // No event mask: the server hands the event to the client that made the window, us.
        xcb_send_event(connection, false, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&key));
        ++m_inFlight;
    }
    xcb_flush(connection);
    m_lastSent.start();
    m_kept.clear();
}

void X11BlockedKeyRelay::dropKept()
{
    if (m_kept.empty())
        return;
    logMessage(LogLevel::Error, u"Keyboard"_s,
        u"%1 key events typed while a modal window opened are dropped: no window of the application took the keyboard within %2 ms"_s
            .arg(m_kept.size())
            .arg(kLimitMs));
    m_kept.clear();
}

} // namespace pellix
