#pragma once

#include "engine/KeyboardMonitoring.h"

#include <memory>

namespace pellix {

class KeyboardMonitorCreating
{
public:
    virtual ~KeyboardMonitorCreating() = default;

    /// A stopped monitor with that handler; nothing is installed until its `start`.
    virtual std::unique_ptr<KeyboardMonitoring> makeMonitor(KeyTokenHandler handler) = 0;
};

} // namespace pellix
