#pragma once

namespace pellix {

/// A monotonic clock. Durations are measured with it, never with wall-clock time.
class Clock
{
public:
    virtual ~Clock() = default;

    /// Seconds since an arbitrary fixed point; never goes backwards on the live clock.
    virtual double now() const = 0;
};

/// The live clock, backed by std::chrono::steady_clock.
class SteadyClock final : public Clock
{
public:
    double now() const override;

    static SteadyClock &shared();
};

} // namespace pellix
