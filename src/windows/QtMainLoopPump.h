#pragma once

#include "windows/MainLoopPumping.h"

namespace pellix {

/// Serves Qt's event loop of the calling thread: every kind of event, timers, socket notifiers
/// (the keyboard tap's hop among them) and posted tasks, until the time has passed. Without an
/// application object, or on a thread without an event loop (a worker), the thread just sleeps.
class QtMainLoopPump final : public MainLoopPumping
{
public:
    void pump(double seconds) override;

    static QtMainLoopPump &shared();
};

} // namespace pellix
