#pragma once

#include "ui/settings/KeyboardTimingSettings.h"

#include <QWidget>

class QAbstractButton;
class QCheckBox;
class QLabel;

namespace pellix {

class AppActionRegistry;
class StepperRow;

/// The "Keyboard" section of the General tab: demo mode, keeping hints after invalid input, and
/// the three timing steppers. It holds no state: every control shows the preferences as stored,
/// and it redraws after each write.
class KeyboardSettingsSection final : public QWidget
{
    Q_OBJECT

public:
    /// With a registry, every control is also a hint target whose action matches using it.
    KeyboardSettingsSection(UserDefaults &userDefaults, AppActionRegistry *registry, QWidget *parent = nullptr);

    KeyboardTimingSettings &settings() { return m_settings; }

    QCheckBox *demoModeToggle() const { return m_demoMode; }
    QLabel *demoModeCaption() const { return m_demoCaption; }
    QCheckBox *keepHintsToggle() const { return m_keepHints; }
    QAbstractButton *unlimitedButton() const { return m_unlimited; }
    QAbstractButton *customButton() const { return m_custom; }
    QWidget *sequenceModePicker() const { return m_picker; }
    StepperRow *sequenceStepper() const { return m_sequenceStepper; }
    StepperRow *modifierTimeoutStepper() const { return m_modifierStepper; }
    StepperRow *tapThresholdStepper() const { return m_thresholdStepper; }
    /// Says that triggers name key positions (US names), not the labels of the active layout.
    QLabel *keyPositionNote() const { return m_positionNote; }

    /// Shows the stored values again (also after a change made elsewhere).
    void refresh();

private:
    KeyboardTimingSettings m_settings;
    QCheckBox *m_demoMode = nullptr;
    QLabel *m_demoCaption = nullptr;
    QCheckBox *m_keepHints = nullptr;
    QAbstractButton *m_unlimited = nullptr;
    QAbstractButton *m_custom = nullptr;
    QWidget *m_picker = nullptr;
    StepperRow *m_sequenceStepper = nullptr;
    StepperRow *m_modifierStepper = nullptr;
    StepperRow *m_thresholdStepper = nullptr;
    QLabel *m_positionNote = nullptr;
};

} // namespace pellix
