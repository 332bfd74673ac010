#pragma once

#include "windows/CGWindowInfoProviding.h"

#include <QHash>
#include <QList>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace pellix {

class X11Session;

/// The window list over EWMH: the window manager's clients front to back (the stacking list
/// reversed), each described by layer, number (client window id), owner, alpha
/// (_NET_WM_WINDOW_OPACITY), frame bounds, on-screen state and title. On screen means mapped,
/// not minimized and on the current desktop (or on every desktop); the desktop's own windows
/// are left out on request. Within one session snapshot (a listing), each list is described once,
/// however often it is asked for.
class X11WindowInfoProvider final : public CGWindowInfoProviding
{
public:
    /// Opens the snapshot a window list is read in. Without it each list is a plain snapshot
    /// that reads every window from the server; the shell passes its listing's, which answers
    /// from what the window observation kept (only what changed is read again).
    using BeginListing = std::function<std::shared_ptr<void>()>;

    explicit X11WindowInfoProvider(std::shared_ptr<X11Session> session, BeginListing beginListing = {});

    QVariant windowInfo(CGWindowListOption options) override;
    QList<QVariantMap> windowDescriptions(const QList<quint32> &windowNumbers) override;

private:
    /// What was described within one snapshot.
    struct Described
    {
        quint64 snapshot = 0;
        QHash<int, QVariant> windowInfo;
        std::optional<std::pair<QList<quint32>, QList<QVariantMap>>> descriptions;
    };

    std::shared_ptr<X11Session> m_session;
    BeginListing m_beginListing;
    std::mutex m_describedMutex;
    Described m_described;
};

} // namespace pellix
