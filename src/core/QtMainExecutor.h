#pragma once

#include "core/Executor.h"

namespace pellix {

/// The live main executor over Qt's event loop. Must be created on the main (GUI) thread,
/// after the application object.
class QtMainExecutor final : public MainExecutor
{
public:
    QtMainExecutor();

    void post(Task task) override;
    void runOnMain(Task task) override;
    TimerHandle postAfter(double seconds, Task task) override;
    bool isMainThread() const override;

    static QtMainExecutor &shared();
};

} // namespace pellix
