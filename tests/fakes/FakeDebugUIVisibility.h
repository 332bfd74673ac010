#pragma once

#include "engine/DebugUIVisibility.h"

namespace pellix::test {

/// The debug strip's visibility as a flag the test sets.
class FakeDebugUIVisibility final : public DebugUIVisibility
{
public:
    bool isDebugUIVisible() const override { return visible; }

    bool visible = false;
};

} // namespace pellix::test
