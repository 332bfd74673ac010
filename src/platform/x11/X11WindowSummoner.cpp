#include "platform/x11/X11WindowSummoner.h"

#include "core/Log.h"
#include "platform/x11/X11Session.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {
constexpr quint32 kAllDesktops = 0xFFFFFFFF;

void logFailure(const QString &reason, quintptr window)
{
    logMessage(LogLevel::Warning, u"OwnWindows"_s,
        u"ownWindow.summon failed window="_s + QString::number(window) + u" reason="_s + reason);
}
} // namespace

X11WindowSummoner::X11WindowSummoner(std::shared_ptr<X11Session> session)
    : m_session(std::move(session))
{ }

bool X11WindowSummoner::bringToCurrentDesktop(quintptr window)
{
    if (!m_session || !m_session->isValid()) {
        logFailure(u"no X connection"_s, window);
        return false;
    }
    if (window == 0) {
        logFailure(u"no native window"_s, window);
        return false;
    }
    // Qt's map and raise of the window still sit in the buffer of Qt's own connection; they must
    // reach the server before these requests, or the manager would act on a window not mapped yet.
    if (auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        xcb_flush(x11->connection());

    const auto id = static_cast<xcb_window_t>(window);
    const auto current = m_session->currentDesktop();
    if (!current) {
        // No desktops to move between (or no EWMH manager): activation alone is all there is.
        logMessage(LogLevel::Debug, u"OwnWindows"_s,
            u"ownWindow.summon noCurrentDesktop window="_s + QString::number(window));
    } else {
        const auto desktop = m_session->windowDesktop(id);
        if (desktop && *desktop != kAllDesktops && *desktop != *current)
            xcb_ewmh_request_change_wm_desktop(
                m_session->ewmh(), m_session->screenNumber(), id, *current, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
    }
    const xcb_timestamp_t time = m_session->serverTime();
    xcb_ewmh_request_change_active_window(m_session->ewmh(), m_session->screenNumber(), id,
        XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, time, m_session->activeWindow().value_or(XCB_NONE));
    if (xcb_flush(m_session->connection()) <= 0) {
        logFailure(u"connection lost"_s, window);
        return false;
    }
    logMessage(LogLevel::Debug, u"OwnWindows"_s,
        u"ownWindow.summon window="_s + QString::number(window) + u" desktop="_s
            + (current ? QString::number(*current) : u"none"_s));
    return true;
}

} // namespace pellix
