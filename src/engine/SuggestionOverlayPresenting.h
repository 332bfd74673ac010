#pragma once

#include "engine/SuggestionOverlayState.h"

namespace pellix {

/// The engine's way to the suggestion overlay. Implementations may be called from any thread and
/// do their window work on the main thread. `present` and `presentInteractive` may defer the window
/// work to a later main-thread turn; `hide` takes effect before it returns.
class SuggestionOverlayPresenting
{
public:
    virtual ~SuggestionOverlayPresenting() = default;

    /// Passive hints: the overlay never takes the keyboard and the application is not activated.
    virtual void present(const SuggestionOverlayState &state) = 0;

    /// Dynamic choices: the overlay window may become the key window and the application is
    /// activated.
    virtual void presentInteractive(const SuggestionOverlayState &state) = 0;

    virtual void hide() = 0;
};

} // namespace pellix
