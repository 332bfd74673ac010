/*
 * Builds the keyboard preference controls and ties them to a `KeyboardTimingSettings` object that
 * reads and writes the user defaults. A click or step calls a setter there, the setter emits
 * `changed`, and `refresh` then copies the stored values back into every control. The widgets must
 * all exist before the first `refresh`, which is why the constructor calls it after building them.
 * When a registry is given, the controls are also registered as hint targets that act on the same
 * settings object.
 */
#include "ui/settings/KeyboardSettingsSection.h"

#include "navigation/widgets/HintTargetModifier.h"
#include "ui/settings/SettingsWidgets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellix {

KeyboardSettingsSection::KeyboardSettingsSection(
    UserDefaults &userDefaults, AppActionRegistry *registry, QWidget *parent)
    : QWidget(parent)
    , m_settings(userDefaults)
{
    using settingsui::TextStyle;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    m_demoMode = new QCheckBox(tr("Demo Mode"), this);
    column->addWidget(m_demoMode);
    m_demoCaption = settingsui::caption(
        tr("Interactions are intentionally slowed for recording."), TextStyle::caption, this, false);
    // Works on a copy of the label's palette and replaces only the text colour, leaving its other
    // colours as they were.
    QPalette orange = m_demoCaption->palette();
    orange.setColor(QPalette::WindowText, settingsui::orange());
    m_demoCaption->setPalette(orange);
    column->addWidget(m_demoCaption);
    column->addWidget(settingsui::divider(this));

    m_keepHints = new QCheckBox(tr("Keep Hints Open After Invalid Input"), this);
    column->addWidget(m_keepHints);
    column->addWidget(settingsui::caption(tr("After invalid input, the current hints stay visible and keyboard "
                                             "shortcuts pass through to the focused application. Press Esc to close the hints."),
        TextStyle::caption, this));
    column->addWidget(settingsui::divider(this));

    // A segmented picker: two exclusive buttons side by side.
    m_picker = new QWidget(this);
    auto *pickerRow = new QHBoxLayout(m_picker);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->addWidget(new QLabel(tr("Time for Next Sequence Step"), m_picker));
    pickerRow->addStretch(1);
    auto *segments = new QButtonGroup(m_picker);
    // Exclusive means that checking one segment unchecks the other, and clicking the checked one
    // cannot clear it, so one choice remains selected.
    segments->setExclusive(true);
    auto *unlimited = new QPushButton(tr("Unlimited"), m_picker);
    auto *custom = new QPushButton(tr("Custom"), m_picker);
    for (QPushButton *segment : { unlimited, custom }) {
        segment->setCheckable(true);
        // Keeps Enter in a surrounding dialog from pressing a segment as an auto-default button.
        segment->setAutoDefault(false);
        segments->addButton(segment);
        pickerRow->addWidget(segment);
    }
    m_unlimited = unlimited;
    m_custom = custom;
    column->addWidget(m_picker);

    // The row passes on only a direction: a negative one steps down, anything else steps up. The
    // size of the step and its limits belong to the settings object.
    m_sequenceStepper = new StepperRow(
        tr("Time for Next Sequence Step"), [this](int direction) { m_settings.stepSequenceStepTimeout(direction); },
        this);
    column->addWidget(m_sequenceStepper);
    column->addWidget(settingsui::caption(tr("The hints window stays open for the next step. In Unlimited mode it "
                                             "closes only after `Esc` or a successful sequence completion."),
        TextStyle::caption, this));
    column->addWidget(settingsui::divider(this));

    m_modifierStepper = new StepperRow(tr("Time for the Next Key After a Modifier Tap"),
        [this](int direction) { m_settings.stepModifierSequenceTimeout(direction); }, this);
    column->addWidget(m_modifierStepper);
    column->addWidget(settingsui::caption(
        tr("After a single modifier tap, the app waits only this long for the next key. Once the timeout passes, "
           "the sequence and hints reset even if normal sequences are unlimited."),
        TextStyle::caption, this));
    column->addWidget(settingsui::divider(this));

    m_thresholdStepper = new StepperRow(tr("Tap / Hold Threshold for Modifiers"),
        [this](int direction) { m_settings.stepModifierTapThreshold(direction); }, this);
    column->addWidget(m_thresholdStepper);
    column->addWidget(settingsui::caption(tr("A short modifier press below this threshold counts as a tap. A longer "
                                             "hold counts as hold and does not trigger sequences like `super > w` or "
                                             "`super > super`."),
        TextStyle::caption, this));
    column->addWidget(settingsui::divider(this));
    // The key codec's table is positional, so a trigger names a key's place, not its label.
    m_positionNote = settingsui::caption(tr("Keys are matched by their position on the keyboard, named as on a US "
                                            "layout: under a German layout the item on \"z\" fires on the key "
                                            "labelled Y."),
        TextStyle::caption, this);
    column->addWidget(m_positionNote);

    // `clicked` is used rather than `toggled` because `setChecked` does not emit it. The calls in
    // `refresh` therefore do not write the values back and start another round of `changed`.
    connect(m_demoMode, &QCheckBox::clicked, this, [this](bool on) { m_settings.setDemoModeEnabled(on); });
    connect(m_keepHints, &QCheckBox::clicked, this,
        [this](bool on) { m_settings.setKeepHintsOpenAfterInvalidInput(on); });
    connect(unlimited, &QPushButton::clicked, this,
        [this] { m_settings.setSequenceMode(KeyboardTimingSettings::SequenceMode::unlimited); });
    connect(custom, &QPushButton::clicked, this,
        [this] { m_settings.setSequenceMode(KeyboardTimingSettings::SequenceMode::custom); });
    // Clicking Custom while the mode is unlimited shows the whole path: the default timeout is
    // written, `changed` fires, and `refresh` checks the segment and reveals the stepper.
    connect(&m_settings, &KeyboardTimingSettings::changed, this, &KeyboardSettingsSection::refresh);
    refresh();

    // Hint targets are an addition; without a registry the mouse and keyboard connections above
    // are already complete.
    if (!registry)
        return;
    // The stepper hints only go up and stop at the maximum.
    KeyboardTimingSettings *settings = &m_settings;
    const auto hint = [registry](QWidget *widget, const QString &id, const QString &title,
                          std::function<void()> action) {
        new HintTargetModifier(widget, *registry, id, title, 0, std::move(action));
    };
    hint(m_demoMode, u"settings.keyboard.demoMode"_s, tr("Demo Mode"), [settings] { settings->toggleDemoMode(); });
    hint(m_keepHints, u"settings.keyboard.keepHintsOpenAfterInvalidInput"_s,
        tr("Keep Hints Open After Invalid Input"), [settings] { settings->toggleKeepHintsOpenAfterInvalidInput(); });
    // One hint serves both segments by switching to the other mode. Going to unlimited and back
    // gives the default timeout, not the earlier custom one, because unlimited overwrites the
    // stored number with 0.
    hint(m_picker, u"settings.keyboard.sequenceMode"_s, tr("Time for Next Sequence Step"),
        [settings] { settings->toggleSequenceMode(); });
    // This goes through the `increase` method instead of the row's own callback, as a hint has no
    // direction to pass.
    hint(m_sequenceStepper, u"settings.keyboard.sequenceStepper"_s, tr("Time for Next Sequence Step"),
        [settings] { settings->increaseSequenceStepTimeout(); });
    hint(m_modifierStepper, u"settings.keyboard.modifierSequenceTimeout"_s, tr("Time After Modifier Tap"),
        [settings] { settings->increaseModifierSequenceTimeout(); });
    hint(m_thresholdStepper, u"settings.keyboard.modifierThreshold"_s, tr("Tap / Hold Threshold"),
        [settings] { settings->increaseModifierTapThreshold(); });
}

// Reads everything anew from the settings and keeps no copy, so calling it repeatedly is harmless.
// The timing values shown are the effective ones, which need not equal the raw stored numbers.
void KeyboardSettingsSection::refresh()
{
    m_demoMode->setChecked(m_settings.isDemoModeEnabled());
    m_demoCaption->setVisible(m_settings.isDemoModeEnabled());
    m_keepHints->setChecked(m_settings.keepHintsOpenAfterInvalidInput());
    const bool custom = m_settings.sequenceMode() == KeyboardTimingSettings::SequenceMode::custom;
    // Both calls are needed. In an exclusive group Qt ignores unchecking the checked button, so on
    // a change to unlimited the first call does nothing and the second, checking Unlimited, clears
    // Custom.
    m_custom->setChecked(custom);
    m_unlimited->setChecked(!custom);
    // In unlimited mode the row is hidden, and the text set next is "0 ms", since the getter gives
    // 0 when there is no timeout.
    m_sequenceStepper->setVisible(m_settings.showsSequenceStepper());
    m_sequenceStepper->setValueText(KeyboardTimingSettings::valueText(m_settings.sequenceStepTimeoutMilliseconds()));
    m_modifierStepper->setValueText(
        KeyboardTimingSettings::valueText(m_settings.modifierSequenceTimeoutMilliseconds()));
    m_thresholdStepper->setValueText(KeyboardTimingSettings::valueText(m_settings.modifierTapThresholdMilliseconds()));
}

} // namespace pellix
