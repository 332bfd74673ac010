#pragma once

#include "fakes/ManualExecutor.h"
#include "windows/MainLoopPumping.h"

#include <functional>
#include <vector>

namespace pellix::test {

/// Serves the event loop in virtual time: each pump advances the manual executor by the step
/// (running its due timers and queued work) and records the step.
class FakeMainLoopPump final : public MainLoopPumping
{
public:
    explicit FakeMainLoopPump(ManualExecutor &executor)
        : m_executor(executor)
    { }

    void pump(double seconds) override
    {
        steps.push_back(seconds);
        m_executor.advance(seconds);
    }

    std::vector<double> steps;

private:
    ManualExecutor &m_executor;
};

} // namespace pellix::test
