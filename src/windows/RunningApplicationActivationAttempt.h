#pragma once

#include <QString>

namespace pellix {

/// Activation options; the one named flag activates all of the application's windows.
using ApplicationActivationOptions = quint64;
inline constexpr ApplicationActivationOptions kActivateAllWindows = 1;

/// The options as the activation log writes them: the named flags joined with "+", or "default".
QString activationOptionsText(ApplicationActivationOptions options);

/// On whose behalf an activation is requested: the system itself (`current`) or the target's own
/// activation (`direct`).
enum class RunningApplicationActivationSource { Current, Direct };

/// "current" or "direct".
QString activationSourceName(RunningApplicationActivationSource source);

struct RunningApplicationActivationAttempt
{
    RunningApplicationActivationSource source = RunningApplicationActivationSource::Direct;
    ApplicationActivationOptions options = 0;

    bool operator==(const RunningApplicationActivationAttempt &) const = default;
};

} // namespace pellix
