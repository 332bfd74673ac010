#pragma once

#include "engine/KeyRecordingHandler.h"
#include "fakes/FakeKeyboardMonitor.h"
#include "fakes/FakeLocalKeyMonitoring.h"
#include "fakes/ManualExecutor.h"

#include <memory>

namespace pellix::test {

/// A recorder over fake keyboard monitors, on the virtual time of `executor`, with no callbacks
/// or validator of its own: what editors and the list create when a recording starts.
inline std::unique_ptr<KeyRecordingHandler> makeRecorderOverFakes(KeyRecordingHandler::CompletionMode mode,
    const std::shared_ptr<FakeKeyboardMonitorFactory> &monitors, LocalKeyMonitoring &local,
    ManualExecutor &executor)
{
    KeyRecordingEnvironment environment;
    environment.monitorFactory = monitors;
    environment.localMonitoring = &local;
    environment.executor = &executor;
    environment.clock = &executor;
    environment.tapThreshold = [] { return 0.25; };
    return std::make_unique<KeyRecordingHandler>(mode, std::nullopt, KeyRecordingHandler::TokensCallback {},
        KeyRecordingHandler::TokensCallback {}, KeyRecordingHandler::Validator {}, environment);
}

} // namespace pellix::test
