#pragma once

#include "config/KeyTokenCodec.h"
#include "engine/KeyEventDecision.h"

#include <QtGlobal>

#include <functional>

namespace pellix {

/// Local key monitors: handlers that see the key-down and modifier-change events addressed to the
/// application's own windows, while the application is active. Main thread only.
class LocalKeyMonitoring
{
public:
    /// Only key-down and flags-changed events reach a handler. Drop swallows the event: neither
    /// the focused widget nor the monitors registered after this one see it.
    using Handler = std::function<KeyEventDecision(const KeyEventInfo &event)>;

    /// The opaque registration of one monitor; 0 is never issued.
    using Registration = quint64;

    virtual ~LocalKeyMonitoring() = default;

    /// Monitors are called in registration order.
    virtual Registration addLocalMonitor(Handler handler) = 0;

    /// Unknown or already removed registrations are ignored. Safe to call from inside a handler.
    virtual void removeLocalMonitor(Registration registration) = 0;

    /// The process-wide live hub the composition root registered (X11: `LocalKeyMonitorHub`);
    /// without one, a hub that never delivers an event.
    static LocalKeyMonitoring &shared();
    static void setShared(LocalKeyMonitoring *monitoring);
};

} // namespace pellix
