#pragma once

#include "engine/EngineSuspending.h"
#include "engine/KeyRecordingHandler.h"

#include <functional>
#include <memory>

namespace pellix {

class AppActionRegistry;
class MainExecutor;
class UserDefaults;

/// What the editor cards and their inputs take from the window that shows them. `registry` and
/// `engine` are required; the others fall back to the live ones.
struct EditorEnvironment
{
    AppActionRegistry *registry = nullptr;
    /// The trigger engine, suspended while a recorder listens.
    EngineSuspending *engine = nullptr;
    /// Null: the live main queue.
    MainExecutor *executor = nullptr;
    /// Read for "demoModeEnabled" at each step of the slowed animations; null: demo mode off.
    UserDefaults *userDefaults = nullptr;
    /// Null: live recorders in manual completion mode.
    std::function<std::unique_ptr<KeyRecordingHandler>()> makeRecorder;
};

} // namespace pellix
