#pragma once

#include "engine/KeyboardEventTapSession.h"

#include <memory>

namespace pellix {

/// Makes the tap of a keyboard monitor; called at every start of the monitor.
class KeyboardEventTapSessionCreating
{
public:
    virtual ~KeyboardEventTapSessionCreating() = default;

    /// Creates and installs a tap that calls the callback. None when no tap can be made (no
    /// display, missing input extensions, the keyboard cannot be watched): the caller falls back.
    /// The session is created disabled; `enable` starts the delivery.
    virtual std::unique_ptr<KeyboardEventTapSession> createSession(KeyTapCallback callback) = 0;
};

/// The factory used where no tap can exist: it never makes a session.
class UnavailableKeyboardEventTapSessionFactory final : public KeyboardEventTapSessionCreating
{
public:
    std::unique_ptr<KeyboardEventTapSession> createSession(KeyTapCallback) override { return nullptr; }
};

} // namespace pellix
