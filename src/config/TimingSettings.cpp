#include "config/TimingSettings.h"

#include "core/Log.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

qint64 storedMilliseconds(const UserDefaults &defaults, const char16_t *key)
{
    return defaults.integerValue(QString::fromUtf16(key)).value_or(0);
}

} // namespace

std::optional<double> sequenceStepTimeout(const UserDefaults &defaults)
{
    const qint64 milliseconds = storedMilliseconds(defaults, kSequenceStepTimeoutMillisecondsKey);
    if (milliseconds < 1)
        return std::nullopt;
    if (milliseconds <= 250)
        return 0.25;
    return static_cast<double>(std::min<qint64>(milliseconds, 30000)) / 1000.0;
}

double modifierTapThreshold(const UserDefaults &defaults)
{
    const qint64 milliseconds = storedMilliseconds(defaults, kModifierTapThresholdMillisecondsKey);
    if (milliseconds == 0)
        return 0.25;
    if (milliseconds <= 100)
        return 0.1;
    return static_cast<double>(std::min<qint64>(milliseconds, 1000)) / 1000.0;
}

bool keepsHintsOpenAfterInvalidInput(const UserDefaults &defaults)
{
    return defaults.boolValue(QString::fromUtf16(kKeepHintsOpenAfterInvalidInputKey)).value_or(false);
}

bool isDemoModeEnabled(const UserDefaults &defaults)
{
    return defaults.boolValue(QString::fromUtf16(kDemoModeEnabledKey)).value_or(false);
}

void openAccessibilitySettings()
{
    logMessage(LogLevel::Info, u"Permissions"_s,
        u"accessibilitySettings.open skipped reason=no Accessibility privacy pane on this desktop link="_s
            + QString::fromUtf16(kAccessibilitySettingsLink));
}

} // namespace pellix
