#pragma once

#include "platform/x11/X11OverlayWindowHints.h"

#include <QProcess>
#include <QtCore/qtestsupport_core.h>

namespace pellix::test {

/// A compositing manager (xcompmgr) running for as long as this object lives.
class CompositingManager
{
public:
    /// Starts it and waits until it owns the screen's compositing selection.
    bool start(X11OverlayWindowHints &hints)
    {
        m_process.start(QStringLiteral("xcompmgr"), QStringList {});
        return m_process.waitForStarted(5000) && QTest::qWaitFor([&] { return hints.isCompositing(); }, 10000);
    }

    /// Stops it and waits until the selection has no owner.
    bool stop(X11OverlayWindowHints &hints)
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
        return QTest::qWaitFor([&] { return !hints.isCompositing(); }, 10000);
    }

    ~CompositingManager()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(3000);
    }

private:
    QProcess m_process;
};

} // namespace pellix::test
