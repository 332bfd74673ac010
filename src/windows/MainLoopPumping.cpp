/*
 * Polls a condition against a fixed deadline, pumping the event loop in between. The condition is
 * asked before the time is checked, so even a zero timeout asks once.
 */
#include "windows/MainLoopPumping.h"

#include "core/Clock.h"

#include <algorithm>

namespace pellix {

bool waitServingEventLoop(
    const std::function<bool()> &condition, double timeout, double step, const Clock &clock, MainLoopPumping &pump)
{
    const double deadline = clock.now() + timeout;
    for (;;) {
        if (condition())
            return true;
        const double left = deadline - clock.now();
        if (left <= 0)
            return false;
        pump.pump(std::min(step, left));
    }
}

} // namespace pellix
