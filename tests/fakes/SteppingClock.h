#pragma once

#include "core/Clock.h"

namespace pellix::test {

/// A clock that moves on by `step` seconds every time it is read, as a live clock does on a busy
/// machine between two reads. One thread only.
class SteppingClock final : public Clock
{
public:
    explicit SteppingClock(double step, double start = 1000.0)
        : m_step(step)
        , m_next(start)
    { }

    double now() const override
    {
        const double now = m_next;
        m_next += m_step;
        return now;
    }

private:
    const double m_step;
    mutable double m_next;
};

} // namespace pellix::test
