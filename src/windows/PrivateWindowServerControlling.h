#pragma once

#include "windows/WindowServerSpaceSnapshot.h"

#include <QString>

#include <optional>

namespace pellix {

/// The outcome of one request to bring a window to front through the window server.
struct PrivateWindowFocusResult
{
    /// False only when the window-server functions are not available.
    bool attempted = false;
    /// True when the window server accepted the front-process request.
    bool succeeded = false;
    /// For the activation log.
    QString detail;
    /// The Space that was current before the request; only on success.
    std::optional<quint64> originSpaceID;
    /// The process that was frontmost before, kept only when the window lies on other Spaces than
    /// the current one; only on success.
    std::optional<qint32> originFrontProcessIdentifier;

    bool operator==(const PrivateWindowFocusResult &) const = default;
};

/// The window-server operations the window registry, the resolvers and the focus paths use.
/// Every operation may be called from any thread.
class PrivateWindowServerControlling
{
public:
    virtual ~PrivateWindowServerControlling() = default;

    virtual WindowServerSpaceSnapshot spaceSnapshot() = 0;
    virtual QList<quint64> spaceIDsForWindow(quint32 windowNumber) = 0;
    /// Absent when unreadable; an empty title is empty text.
    virtual std::optional<QString> windowTitle(quint32 windowNumber) = 0;
    virtual PrivateWindowFocusResult focusWindow(qint32 processIdentifier, quint32 windowNumber) = 0;
    /// Puts the process that was in front of the Space left behind back in front of it.
    virtual void restoreOrigin(std::optional<quint64> originSpaceID, std::optional<qint32> originFrontProcessIdentifier,
        qint32 targetProcessIdentifier)
        = 0;
};

} // namespace pellix
