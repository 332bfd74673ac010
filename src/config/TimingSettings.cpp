/*
 * Turns raw timing numbers and switches from the user defaults into values that are ready to use.
 * Each timing goes through storedMilliseconds, then gets its fallback and its clamp in an
 * "effective" function, and a sibling function converts that result to seconds. Nothing is cached,
 * so a changed setting counts from the next call.
 */
#include "config/TimingSettings.h"

#include "core/Log.h"

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

// Returns 0 both for a stored 0 and when no integer can be read, so callers cannot tell the two
// apart.
qint64 storedMilliseconds(const UserDefaults &defaults, const char16_t *key)
{
    const QString name = QString::fromUtf16(key);
    // A stored double beyond the integer range is still a number: it reads as the nearest end of
    // the range, so a huge value clamps to the maximum instead of falling back to the default.
    if (const auto stored = defaults.value(name)) {
        // The bounds lie just inside the qint64 range, which ends near 9.22e18. A stored 1e30
        // becomes the largest qint64, which the step timeout then clamps to 30000.
        if (const auto *number = std::get_if<double>(&*stored)) {
            if (*number >= 9.2e18)
                return std::numeric_limits<qint64>::max();
            if (*number <= -9.2e18)
                return std::numeric_limits<qint64>::min();
        }
    }
    return defaults.integerValue(name).value_or(0);
}

double seconds(qint64 milliseconds)
{
    return static_cast<double>(milliseconds) / 1000.0;
}

} // namespace

// Zero, negative and missing values give nullopt instead of a default. From 1 upwards the value is
// clamped: 100 becomes 250 and 45000 becomes 30000.
std::optional<qint64> effectiveSequenceStepTimeoutMilliseconds(const UserDefaults &defaults)
{
    const qint64 milliseconds = storedMilliseconds(defaults, kSequenceStepTimeoutMillisecondsKey);
    if (milliseconds < 1)
        return std::nullopt;
    return std::clamp<qint64>(milliseconds, 250, 30000);
}

std::optional<double> sequenceStepTimeout(const UserDefaults &defaults)
{
    if (const auto milliseconds = effectiveSequenceStepTimeoutMilliseconds(defaults))
        return seconds(*milliseconds);
    return std::nullopt;
}

qint64 effectiveModifierTapThresholdMilliseconds(const UserDefaults &defaults)
{
    const qint64 milliseconds = storedMilliseconds(defaults, kModifierTapThresholdMillisecondsKey);
    // Only 0 selects the default. A negative number goes on to the clamp, so -5 gives 100, not
    // 250.
    if (milliseconds == 0)
        return 250;
    return std::clamp<qint64>(milliseconds, 100, 1000);
}

double modifierTapThreshold(const UserDefaults &defaults)
{
    return seconds(effectiveModifierTapThresholdMilliseconds(defaults));
}

qint64 effectiveModifierSequenceStepTimeoutMilliseconds(const UserDefaults &defaults)
{
    const qint64 milliseconds = storedMilliseconds(defaults, kModifierSequenceStepTimeoutMillisecondsKey);
    // Unlike the plain sequence timeout, this one always yields a number: 0 gives 1000, -5 gives
    // 250 and 7000 gives 5000.
    if (milliseconds == 0)
        return 1000;
    return std::clamp<qint64>(milliseconds, 250, 5000);
}

double modifierSequenceStepTimeout(const UserDefaults &defaults)
{
    return seconds(effectiveModifierSequenceStepTimeoutMilliseconds(defaults));
}

bool keepsHintsOpenAfterInvalidInput(const UserDefaults &defaults)
{
    return defaults.boolValue(QString::fromUtf16(kKeepHintsOpenAfterInvalidInputKey)).value_or(false);
}

bool isDemoModeEnabled(const UserDefaults &defaults)
{
    return defaults.boolValue(QString::fromUtf16(kDemoModeEnabledKey)).value_or(false);
}

// Opens nothing: it only logs the request together with the link, and callers get no result.
void openAccessibilitySettings()
{
    logMessage(LogLevel::Info, u"Permissions"_s,
        u"accessibilitySettings.open skipped reason=no Accessibility privacy pane on this desktop link="_s
            + QString::fromUtf16(kAccessibilitySettingsLink));
}

} // namespace pellix
