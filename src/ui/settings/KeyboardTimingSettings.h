#pragma once

#include <QObject>
#include <QString>

namespace pellix {

class UserDefaults;

/// The three clamps of the keyboard timing preferences, applied to every value written, so the
/// settings never store a value out of range. (The value shown is the engine's reading of the
/// stored one, which also covers values written from outside.)
/// Below 1: 0 (unlimited); 1 to 250: 250; 30000 and above: 30000.
qint64 clampSequenceStepTimeout(qint64 milliseconds);
/// 250 and below: 250; 5000 and above: 5000.
qint64 clampModifierSequenceTimeout(qint64 milliseconds);
/// 100 and below: 100; 1000 and above: 1000.
qint64 clampModifierTapThreshold(qint64 milliseconds);

/// The preferences of the "Keyboard" settings section over the user defaults. Every read goes to
/// the store through the same readers the engine uses at each key press, so the value shown is the
/// value in effect (a stored 0 threshold shows the 250 ms the engine uses, a huge one 1000 ms); the
/// defaults returned for an absent key are only shown, never written, so a key first appears when
/// the user changes its control. `changed` follows every write made through this object. Main
/// thread only.
class KeyboardTimingSettings final : public QObject
{
    Q_OBJECT

public:
    enum class SequenceMode { unlimited = 0, custom = 1 };

    static constexpr qint64 kSequenceStepMinimum = 250;
    static constexpr qint64 kSequenceStepMaximum = 30000;
    static constexpr qint64 kSequenceStepStep = 250;
    static constexpr qint64 kCustomSequenceStepDefault = 2000;
    static constexpr qint64 kModifierTimeoutMinimum = 250;
    static constexpr qint64 kModifierTimeoutMaximum = 5000;
    static constexpr qint64 kModifierTimeoutStep = 250;
    static constexpr qint64 kModifierTimeoutDefault = 1000;
    static constexpr qint64 kTapThresholdMinimum = 100;
    static constexpr qint64 kTapThresholdMaximum = 1000;
    static constexpr qint64 kTapThresholdStep = 25;
    static constexpr qint64 kTapThresholdDefault = 250;

    explicit KeyboardTimingSettings(UserDefaults &userDefaults, QObject *parent = nullptr);

    bool isDemoModeEnabled() const;
    void setDemoModeEnabled(bool enabled);
    bool keepHintsOpenAfterInvalidInput() const;
    void setKeepHintsOpenAfterInvalidInput(bool keep);

    /// Custom whenever the engine has a step timeout (a stored value of 1 or more, even one that
    /// clamps to 250); a stored 0, negative value or non-number is Unlimited.
    SequenceMode sequenceMode() const;
    /// Unlimited writes 0. Custom writes 2000 only while Unlimited, so a custom value stays.
    void setSequenceMode(SequenceMode mode);
    /// Whether the step-timeout stepper is shown: the mode is Custom.
    bool showsSequenceStepper() const;

    /// Steppers: the getter is the value in effect (0 for an unlimited step timeout), the setter
    /// writes the clamp of the proposed value.
    qint64 sequenceStepTimeoutMilliseconds() const;
    void setSequenceStepTimeoutMilliseconds(qint64 milliseconds);
    qint64 modifierSequenceTimeoutMilliseconds() const;
    void setModifierSequenceTimeoutMilliseconds(qint64 milliseconds);
    qint64 modifierTapThresholdMilliseconds() const;
    void setModifierTapThresholdMilliseconds(qint64 milliseconds);

    /// One click of a stepper's arrow (direction +1 or -1): from the shown value by one step,
    /// kept inside the stepper's range.
    void stepSequenceStepTimeout(int direction);
    void stepModifierSequenceTimeout(int direction);
    void stepModifierTapThreshold(int direction);

    /// Hint actions: the toggles flip, the picker swaps Unlimited (writes 2000) and Custom (writes
    /// 0), the steppers write the clamp of the shown value plus one step; they only go up and stop
    /// at the maximum, also for stored values at the edge of the integer range.
    void toggleDemoMode();
    void toggleKeepHintsOpenAfterInvalidInput();
    void toggleSequenceMode();
    void increaseSequenceStepTimeout();
    void increaseModifierSequenceTimeout();
    void increaseModifierTapThreshold();

    /// "1000 ms".
    static QString valueText(qint64 milliseconds);

Q_SIGNALS:
    void changed();

private:
    void writeInteger(const char16_t *key, qint64 value);
    void writeBool(const char16_t *key, bool value);

    UserDefaults &m_userDefaults;
};

} // namespace pellix
