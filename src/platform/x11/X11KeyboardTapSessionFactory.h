#pragma once

#include "engine/KeyboardEventTapSessionCreating.h"

#include <QByteArray>

namespace pellix {

/// Timing of the X11 tap; the defaults are the live values.
struct X11KeyboardTapOptions
{
    /// A grabbed key with no answer from the main thread after this long is passed on, so a busy
    /// main thread can never freeze the keyboard.
    double watchdogSeconds = 0.5;
    /// How long a keyboard grab that another client holds is retried before it is reported.
    double grabRetrySeconds = 0.25;
    /// The longest the tap holds events for the engine (its pause after a chosen row lasts 0.8 s
    /// at most); holding then ends on its own.
    double holdSeconds = 1.0;
};

/// Makes `X11KeyboardTapSession`s, each on a connection of its own to the display. Main thread.
class X11KeyboardTapSessionFactory final : public KeyboardEventTapSessionCreating
{
public:
    /// An empty display name uses $DISPLAY.
    explicit X11KeyboardTapSessionFactory(QByteArray displayName = {}, X11KeyboardTapOptions options = {});

    /// None when the display cannot be reached or lacks XInput 2.1 (raw key events) or XKEYBOARD;
    /// the reason goes to the log.
    std::unique_ptr<KeyboardEventTapSession> createSession(KeyTapCallback callback) override;

private:
    QByteArray m_displayName;
    X11KeyboardTapOptions m_options;
};

} // namespace pellix
