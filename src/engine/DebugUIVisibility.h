#pragma once

namespace pellix {

/// Whether the debug strip is on screen: only then does the engine record each key for it, so the
/// key path pays nothing for a strip nobody sees.
class DebugUIVisibility
{
public:
    virtual ~DebugUIVisibility() = default;
    virtual bool isDebugUIVisible() const = 0;
};

} // namespace pellix
