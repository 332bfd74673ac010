#pragma once

#include "config/UserDefaults.h"

#include <QString>

#include <optional>

namespace pellix {

/// User-default keys of the keyboard timing and behaviour settings (written by the settings window).
inline constexpr char16_t kSequenceStepTimeoutMillisecondsKey[] = u"sequenceStepTimeoutMilliseconds";
inline constexpr char16_t kModifierTapThresholdMillisecondsKey[] = u"modifierTapThresholdMilliseconds";
inline constexpr char16_t kKeepHintsOpenAfterInvalidInputKey[] = u"keepHintsOpenAfterInvalidInput";
inline constexpr char16_t kDemoModeEnabledKey[] = u"demoModeEnabled";

// Each reader reads the store anew at every call, so a changed setting applies without a restart.
// An absent key or one that holds no number reads as 0.

/// Seconds a sequence step may take; nullopt means steps never time out.
/// Below 1 ms: none; 1 to 250 ms: 0.25 s; above: the value, at most 30000 ms.
std::optional<double> sequenceStepTimeout(const UserDefaults &defaults);

/// Longest press, in seconds, that still counts as a modifier tap.
/// 0: 0.25 s; any other value up to 100 ms (negative ones included): 0.1 s; above: the value, at most 1000 ms.
double modifierTapThreshold(const UserDefaults &defaults);

/// True when a key that does not continue the open sequence freezes the overlay instead of
/// resetting the sequence. Absent: false.
bool keepsHintsOpenAfterInvalidInput(const UserDefaults &defaults);

/// True when demonstration mode lengthens feedback and animations. Absent: false.
bool isDemoModeEnabled(const UserDefaults &defaults);

/// The Accessibility privacy-pane link that the onboarding and settings screens offer; the Linux
/// desktop has nothing to open for it.
inline constexpr char16_t kAccessibilitySettingsLink[]
    = u"x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";

/// The Linux desktop has no Accessibility privacy pane to open: this only logs that nothing was
/// opened, so the onboarding and settings buttons stay harmless.
void openAccessibilitySettings();

} // namespace pellix
