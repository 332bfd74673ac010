#pragma once

// Real-display helpers for the window tests: xterms with fixed titles on chosen desktops, and
// polling with a deadline.

#include "platform/x11/X11Session.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

namespace pellix::test {

using namespace Qt::StringLiterals;

/// Polls a condition until it holds or ten seconds pass.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (condition())
            return true;
        QThread::msleep(10);
    }
    return condition();
}

inline bool runTool(const QStringList &arguments)
{
    return QProcess::execute(arguments.first(), arguments.mid(1)) == 0;
}

/// Makes the window manager keep `count` desktops and shows the first one.
inline bool useDesktops(X11Session &session, quint32 count)
{
    runTool({ u"xdotool"_s, u"set_num_desktops"_s, QString::number(count) });
    if (!waitUntil([&] { return session.numberOfDesktops() == count; }))
        return false;
    runTool({ u"xdotool"_s, u"set_desktop"_s, u"0"_s });
    return waitUntil([&] { return session.currentDesktop() == 0u; });
}

/// An xterm with a fixed title that runs `sleep`, found as a client of the window manager;
/// `program` may name a copy of xterm.
class TitledXterm
{
public:
    explicit TitledXterm(
        const QString &title, const QStringList &extraArguments = {}, const QString &program = u"xterm"_s)
    {
        m_session = X11Session::shared();
        m_process.start(program,
            QStringList { u"-T"_s, title, u"-geometry"_s, u"50x8+40+40"_s } + extraArguments
                + QStringList { u"-e"_s, u"sleep"_s, u"600"_s });
        if (!m_process.waitForStarted())
            return;
        const qint32 pid = qint32(m_process.processId());
        waitUntil([&] {
            const QList<xcb_window_t> clients = m_session->clients();
            const QList<std::optional<qint32>> owners = m_session->windowProcesses(clients);
            for (qsizetype i = 0; i < clients.size(); ++i)
                if (owners[i] == pid && m_session->clientState(clients[i]).viewable)
                    m_window = clients[i];
            return m_window != XCB_NONE;
        });
    }

    ~TitledXterm()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    xcb_window_t window() const { return m_window; }
    qint32 processIdentifier() const { return qint32(m_process.processId()); }

    /// Moves the window to a desktop (index) and waits until the window manager reports it.
    bool moveToDesktop(quint32 desktop)
    {
        runTool({ u"xdotool"_s, u"set_desktop_for_window"_s, QString::number(m_window), QString::number(desktop) });
        return waitUntil([&] { return m_session->windowDesktop(m_window) == desktop; });
    }

    bool activate()
    {
        runTool({ u"xdotool"_s, u"windowactivate"_s, QString::number(m_window) });
        return waitUntil([&] { return m_session->activeWindow() == m_window; });
    }

private:
    std::shared_ptr<X11Session> m_session;
    QProcess m_process;
    xcb_window_t m_window = XCB_NONE;
};

} // namespace pellix::test
