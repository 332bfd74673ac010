#pragma once

#include <functional>

namespace pellix {

class Clock;

/// Lets the main thread serve its event loop while it waits for something that other work of
/// that loop may bring about.
class MainLoopPumping
{
public:
    virtual ~MainLoopPumping() = default;

    /// Runs the calling thread's event loop for about `seconds`, handling what arrives meanwhile.
    virtual void pump(double seconds) = 0;
};

/// Asks `condition` until it holds or `timeout` seconds passed, pumping in steps of at most `step`
/// seconds between the questions, and answers whether it held. On the main thread the loop keeps
/// serving (the keyboard grab's questions, timers, posted work) while another program, such as the
/// window manager, takes its time; one last question at the deadline.
bool waitServingEventLoop(
    const std::function<bool()> &condition, double timeout, double step, const Clock &clock, MainLoopPumping &pump);

} // namespace pellix
