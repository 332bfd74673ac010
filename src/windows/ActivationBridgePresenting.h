#pragma once

#include "windows/RunningApplication.h"

#include <QString>

namespace pellix {

/// The suggestion overlay's activation bridge as the activation paths use it: a key-capable
/// window of this application, shown for a moment so that this application can take the
/// foreground and pass it on. Every call happens on the main thread.
class ActivationBridgePresenting
{
public:
    virtual ~ActivationBridgePresenting() = default;

    virtual void beginActivationBridge(const QString &reason, const RunningApplication &target) = 0;
    /// Answers whether the bridge window became key or main.
    virtual bool promoteActivationBridge(const QString &reason, const RunningApplication &target) = 0;
    virtual void endActivationBridge(const QString &reason, const RunningApplication &target) = 0;
};

} // namespace pellix
