#pragma once

#include <QObject>
#include <QString>

namespace pellix {

class UserDefaults;

/// The three clamps of the keyboard timing preferences; each is used for the value shown, the
/// value written and the step of a hint action, so a value written from outside never shows or
/// propagates out of range.
/// Below 1: 0 (unlimited); 1 to 250: 250; 30000 and above: 30000.
qint64 clampSequenceStepTimeout(qint64 milliseconds);
/// 250 and below: 250; 5000 and above: 5000.
qint64 clampModifierSequenceTimeout(qint64 milliseconds);
/// 100 and below: 100; 1000 and above: 1000.
qint64 clampModifierTapThreshold(qint64 milliseconds);

/// The preferences of the "Keyboard" settings section over the user defaults. Every read goes to
/// the store (the engine reads the same keys at each key press); the defaults returned for an
/// absent key are only shown, never written, so a key first appears when the user changes its
/// control. `changed` follows every write made through this object. Main thread only.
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

    /// Custom whenever the raw stored step timeout is not 0 (even one that clamps to 250).
    SequenceMode sequenceMode() const;
    /// Unlimited writes 0. Custom writes 2000 only over a stored 0, so a custom value stays.
    void setSequenceMode(SequenceMode mode);
    /// Whether the step-timeout stepper is shown: the raw stored value is not 0.
    bool showsSequenceStepper() const;

    /// Steppers: the getter is the clamped stored value, the setter writes the clamp of the
    /// proposed value.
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

    /// Hint actions: the toggles flip, the picker swaps 0 and 2000 (any other value becomes 0),
    /// the steppers write the clamp of the stored value plus one step; they only go up and stop at
    /// the maximum, also for stored values at the edge of the integer range.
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
    qint64 storedInteger(const char16_t *key, qint64 shownDefault) const;
    void writeInteger(const char16_t *key, qint64 value);
    void writeBool(const char16_t *key, bool value);

    UserDefaults &m_userDefaults;
};

} // namespace pellix
