/*
 * Reads and writes the keyboard timing preferences in the user defaults, with no cached copy.
 * Reads of timeouts go through the shared `effective…` functions, while writes pass through a
 * clamp and then one of two helpers that store the value and emit `changed`. The sequence mode is
 * not stored by itself: it follows from whether a sequence timeout is in effect, and writing 0
 * selects unlimited.
 */
#include "ui/settings/KeyboardTimingSettings.h"

#include "config/TimingSettings.h"
#include "config/UserDefaults.h"

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

/// A value written from outside may sit at the edge of the integer range; adding a step must
/// neither overflow nor wrap to a small value.
qint64 saturatingAdd(qint64 value, qint64 step)
{
    // The limit is moved to the other side of the comparison so that the check itself cannot
    // overflow. With a step of 50 and a value 10 below the maximum, the sum would not fit, so the
    // maximum is returned.
    if (step > 0 && value > std::numeric_limits<qint64>::max() - step)
        return std::numeric_limits<qint64>::max();
    if (step < 0 && value < std::numeric_limits<qint64>::min() - step)
        return std::numeric_limits<qint64>::min();
    return value + step;
}

// A direction of zero counts as up. Within 100 to 200, a shown 180 and a step of 50 give 230, cut
// to 200; stepping down from 120 gives 70, raised to 100.
qint64 stepWithin(qint64 shown, int direction, qint64 step, qint64 minimum, qint64 maximum)
{
    return std::clamp(saturatingAdd(shown, direction < 0 ? -step : step), minimum, maximum);
}

} // namespace

qint64 clampSequenceStepTimeout(qint64 milliseconds)
{
    // Zero and negative input become 0, the value for unlimited, and are not raised to the
    // minimum. Only input of 1 or more is held to the custom range.
    if (milliseconds < 1)
        return 0;
    return std::clamp<qint64>(milliseconds, KeyboardTimingSettings::kSequenceStepMinimum,
        KeyboardTimingSettings::kSequenceStepMaximum);
}

// Unlike the sequence timeout, this one has no special case for zero: anything below the minimum
// becomes the minimum.
qint64 clampModifierSequenceTimeout(qint64 milliseconds)
{
    return std::clamp<qint64>(milliseconds, KeyboardTimingSettings::kModifierTimeoutMinimum,
        KeyboardTimingSettings::kModifierTimeoutMaximum);
}

qint64 clampModifierTapThreshold(qint64 milliseconds)
{
    return std::clamp<qint64>(
        milliseconds, KeyboardTimingSettings::kTapThresholdMinimum, KeyboardTimingSettings::kTapThresholdMaximum);
}

KeyboardTimingSettings::KeyboardTimingSettings(UserDefaults &userDefaults, QObject *parent)
    : QObject(parent)
    , m_userDefaults(userDefaults)
{ }

// A preference that has no stored value reads as off.
bool KeyboardTimingSettings::isDemoModeEnabled() const
{
    return m_userDefaults.boolValue(QString::fromUtf16(kDemoModeEnabledKey)).value_or(false);
}

void KeyboardTimingSettings::setDemoModeEnabled(bool enabled)
{
    writeBool(kDemoModeEnabledKey, enabled);
}

bool KeyboardTimingSettings::keepHintsOpenAfterInvalidInput() const
{
    return m_userDefaults.boolValue(QString::fromUtf16(kKeepHintsOpenAfterInvalidInputKey)).value_or(false);
}

void KeyboardTimingSettings::setKeepHintsOpenAfterInvalidInput(bool keep)
{
    writeBool(kKeepHintsOpenAfterInvalidInputKey, keep);
}

KeyboardTimingSettings::SequenceMode KeyboardTimingSettings::sequenceMode() const
{
    return showsSequenceStepper() ? SequenceMode::custom : SequenceMode::unlimited;
}

void KeyboardTimingSettings::setSequenceMode(SequenceMode mode)
{
    if (mode == SequenceMode::unlimited) {
        writeInteger(kSequenceStepTimeoutMillisecondsKey, 0);
        return;
    }
    // Choosing custom when it is already in effect writes nothing, so a repeated click keeps the
    // user's timeout and emits no `changed`.
    if (!showsSequenceStepper())
        writeInteger(kSequenceStepTimeoutMillisecondsKey, kCustomSequenceStepDefault);
}

bool KeyboardTimingSettings::showsSequenceStepper() const
{
    // An empty result means that no timeout applies, which is the unlimited mode.
    return effectiveSequenceStepTimeoutMilliseconds(m_userDefaults).has_value();
}

qint64 KeyboardTimingSettings::sequenceStepTimeoutMilliseconds() const
{
    return effectiveSequenceStepTimeoutMilliseconds(m_userDefaults).value_or(0);
}

void KeyboardTimingSettings::setSequenceStepTimeoutMilliseconds(qint64 milliseconds)
{
    writeInteger(kSequenceStepTimeoutMillisecondsKey, clampSequenceStepTimeout(milliseconds));
}

qint64 KeyboardTimingSettings::modifierSequenceTimeoutMilliseconds() const
{
    return effectiveModifierSequenceStepTimeoutMilliseconds(m_userDefaults);
}

void KeyboardTimingSettings::setModifierSequenceTimeoutMilliseconds(qint64 milliseconds)
{
    writeInteger(kModifierSequenceStepTimeoutMillisecondsKey, clampModifierSequenceTimeout(milliseconds));
}

qint64 KeyboardTimingSettings::modifierTapThresholdMilliseconds() const
{
    return effectiveModifierTapThresholdMilliseconds(m_userDefaults);
}

void KeyboardTimingSettings::setModifierTapThresholdMilliseconds(qint64 milliseconds)
{
    writeInteger(kModifierTapThresholdMillisecondsKey, clampModifierTapThreshold(milliseconds));
}

void KeyboardTimingSettings::stepSequenceStepTimeout(int direction)
{
    // In unlimited mode the starting value is 0, and the range check lifts the result to at least
    // the minimum, so a step in either direction selects a custom timeout. Stepping down from the
    // minimum stays there and does not fall through to unlimited.
    setSequenceStepTimeoutMilliseconds(stepWithin(sequenceStepTimeoutMilliseconds(), direction, kSequenceStepStep,
        kSequenceStepMinimum, kSequenceStepMaximum));
}

void KeyboardTimingSettings::stepModifierSequenceTimeout(int direction)
{
    setModifierSequenceTimeoutMilliseconds(stepWithin(modifierSequenceTimeoutMilliseconds(), direction,
        kModifierTimeoutStep, kModifierTimeoutMinimum, kModifierTimeoutMaximum));
}

void KeyboardTimingSettings::stepModifierTapThreshold(int direction)
{
    setModifierTapThresholdMilliseconds(stepWithin(modifierTapThresholdMilliseconds(), direction, kTapThresholdStep,
        kTapThresholdMinimum, kTapThresholdMaximum));
}

void KeyboardTimingSettings::toggleDemoMode()
{
    setDemoModeEnabled(!isDemoModeEnabled());
}

void KeyboardTimingSettings::toggleKeepHintsOpenAfterInvalidInput()
{
    setKeepHintsOpenAfterInvalidInput(!keepHintsOpenAfterInvalidInput());
}

void KeyboardTimingSettings::toggleSequenceMode()
{
    // The custom default is written each time the mode leaves unlimited, since the 0 stored for
    // unlimited keeps no trace of an earlier timeout.
    writeInteger(kSequenceStepTimeoutMillisecondsKey, showsSequenceStepper() ? 0 : kCustomSequenceStepDefault);
}

void KeyboardTimingSettings::increaseSequenceStepTimeout()
{
    // The upper limit comes from the clamp in the setter, so an increase at the maximum stores the
    // maximum again.
    setSequenceStepTimeoutMilliseconds(sequenceStepTimeoutMilliseconds() + kSequenceStepStep);
}

void KeyboardTimingSettings::increaseModifierSequenceTimeout()
{
    setModifierSequenceTimeoutMilliseconds(modifierSequenceTimeoutMilliseconds() + kModifierTimeoutStep);
}

void KeyboardTimingSettings::increaseModifierTapThreshold()
{
    setModifierTapThresholdMilliseconds(modifierTapThresholdMilliseconds() + kTapThresholdStep);
}

QString KeyboardTimingSettings::valueText(qint64 milliseconds)
{
    return QString::number(milliseconds) + u" ms"_s;
}

void KeyboardTimingSettings::writeInteger(const char16_t *key, qint64 value)
{
    // The value is stored before the signal goes out because listeners read it back from the
    // defaults. `changed` is emitted on every write, even when the value is the same as before.
    m_userDefaults.setValue(QString::fromUtf16(key), value);
    Q_EMIT changed();
}

void KeyboardTimingSettings::writeBool(const char16_t *key, bool value)
{
    m_userDefaults.setValue(QString::fromUtf16(key), value);
    Q_EMIT changed();
}

} // namespace pellix
