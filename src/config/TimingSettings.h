#pragma once

#include "config/UserDefaults.h"

#include <QString>

#include <optional>

namespace pellix {

/// User-default keys of the keyboard timing and behaviour settings (written by the settings window).
inline constexpr char16_t kSequenceStepTimeoutMillisecondsKey[] = u"sequenceStepTimeoutMilliseconds";
inline constexpr char16_t kModifierTapThresholdMillisecondsKey[] = u"modifierTapThresholdMilliseconds";
inline constexpr char16_t kModifierSequenceStepTimeoutMillisecondsKey[] = u"modifierSequenceStepTimeoutMilliseconds";
inline constexpr char16_t kKeepHintsOpenAfterInvalidInputKey[] = u"keepHintsOpenAfterInvalidInput";
inline constexpr char16_t kDemoModeEnabledKey[] = u"demoModeEnabled";

// Each reader reads the store anew at every call, so a changed setting applies without a restart.
// An absent key or one that holds no number reads as 0; a number outside the integer range reads as
// the nearest end of it. The engine and the settings window both read through these, so what the
// settings show is what the engine uses.

/// The step timeout in effect, in whole milliseconds; nullopt means steps never time out.
/// Below 1 ms: none; 1 to 250 ms: 250; above: the value, at most 30000.
std::optional<qint64> effectiveSequenceStepTimeoutMilliseconds(const UserDefaults &defaults);
/// Seconds a sequence step may take: the value above in seconds.
std::optional<double> sequenceStepTimeout(const UserDefaults &defaults);

/// The longest press that still counts as a modifier tap, in whole milliseconds.
/// 0: 250; any other value up to 100 (negative ones included): 100; above: the value, at most 1000.
qint64 effectiveModifierTapThresholdMilliseconds(const UserDefaults &defaults);
/// The same in seconds.
double modifierTapThreshold(const UserDefaults &defaults);

/// The step timeout after a lone modifier tap and of the passthrough wait, in whole milliseconds.
/// 0: 1000; any other value up to 250 (negative ones included): 250; above: the value, at most 5000.
qint64 effectiveModifierSequenceStepTimeoutMilliseconds(const UserDefaults &defaults);
/// The same in seconds.
double modifierSequenceStepTimeout(const UserDefaults &defaults);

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
