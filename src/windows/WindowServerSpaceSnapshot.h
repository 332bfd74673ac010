#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace pellix {

/// The Space layout of all displays with the windows of every Space, as one read of the window
/// server saw it. On X11 a Space is a desktop index + 1 and a window number is a client window id.
struct WindowServerSpaceSnapshot
{
    /// The Space in front on the main display.
    std::optional<quint64> currentSpaceID;
    /// The current Space of each display, in the window server's display order.
    QList<quint64> visibleSpaceIDs;
    /// Position of each Space over all displays, counted from 1.
    QHash<quint64, int> spaceIndexesByID;
    /// Every window found on any Space, once each, in the order of first sight.
    QList<quint32> windowIDsInAllSpaces;
    /// The Spaces each window was found on, in Space order.
    QHash<quint32, QList<quint64>> spaceIDsByWindowID;
    QHash<quint64, QString> displayIDBySpaceID;
    QHash<QString, quint64> currentSpaceIDByDisplayID;
    /// Each display's Spaces in the window server's order.
    QHash<QString, QList<quint64>> spaceIDsByDisplayID;

    /// No current Space, empty lists and maps: the answer whenever nothing usable was read.
    static WindowServerSpaceSnapshot empty() { return {}; }

    bool operator==(const WindowServerSpaceSnapshot &) const = default;
};

} // namespace pellix
