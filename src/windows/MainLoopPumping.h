#pragma once

namespace pellix {

/// Lets the main thread serve its event loop while it waits for something that other work of
/// that loop may bring about.
class MainLoopPumping
{
public:
    virtual ~MainLoopPumping() = default;

    /// Runs the calling thread's event loop for about `seconds`, handling what arrives meanwhile.
    virtual void pump(double seconds) = 0;
};

} // namespace pellix
