/*
 * Reads the standard monotonic clock as fractional seconds, through one shared instance created on
 * first use.
 */
#include "core/Clock.h"

#include <chrono>

namespace pellix {

double SteadyClock::now() const
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

SteadyClock &SteadyClock::shared()
{
    static SteadyClock clock;
    return clock;
}

} // namespace pellix
