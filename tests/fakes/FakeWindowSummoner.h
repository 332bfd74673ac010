#pragma once

#include "navigation/WindowSummoning.h"

#include <QList>

namespace pellix::test {

/// Records every window that was brought to the current desktop.
class FakeWindowSummoner final : public WindowSummoning
{
public:
    QList<quintptr> summoned;

    bool bringToCurrentDesktop(quintptr window) override
    {
        summoned.append(window);
        return true;
    }
};

} // namespace pellix::test
