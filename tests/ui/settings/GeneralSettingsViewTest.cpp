/*
 * Opens the settings window through the fixture's manager and checks the General tab from the
 * user's side: widgets are clicked or their hint actions performed, and the result is read back
 * from the defaults store, the configuration, the recorded file panel requests or the alert. The
 * helper accessors find the live view again on each call, and the first such call opens the
 * window. A stored value or factory that has to be there from the start is therefore set before
 * that call. Some tests also save a screenshot, and a failed save fails the test.
 */
#include "SettingsFixture.h"

#include "ui/settings/GeneralSettingsView.h"
#include "ui/settings/KeyboardSettingsSection.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/SettingsWidgets.h"
#include "ui/settings/StorageSettingsSection.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QToolButton>

namespace pellix::test {
namespace {

using namespace Qt::StringLiterals;

class GeneralSettingsViewTest : public SettingsFixture
{
protected:
    GeneralSettingsView &general()
    {
        // Shows the window only when none is open: manager->show() builds a new view, so calling
        // it each time would replace the view that section references taken earlier belong to.
        if (!manager->window())
            manager->show();
        auto *view = qobject_cast<GeneralSettingsView *>(manager->rootView()->currentTabView());
        // A non-fatal check, because GoogleTest's ASSERT macros compile only in functions
        // returning void.
        EXPECT_TRUE(view);
        return *view;
    }
    KeyboardSettingsSection &keyboard() { return *general().keyboardSection(); }
    StorageSettingsSection &storage() { return *general().storageSection(); }

    void saveScreenshot(const QString &name)
    {
        // save() returns false when the image cannot be written, so an unusable screenshot path
        // fails the test.
        EXPECT_TRUE(manager->window()->grab().toImage().save(screenshotPath(name)));
    }
};

TEST_F(GeneralSettingsViewTest, SevenSectionsInOrderAndUnfilledOnesShowTheirTitle)
{
    // List equality compares order as well as content, so moving a section fails here just as
    // removing one does.
    EXPECT_EQ(general().sectionTitles(),
        (QStringList { u"Storage"_s, u"Demo Mode"_s, u"Permissions"_s, u"Launch"_s, u"Activation Debug"_s,
            u"Keyboard"_s, u"Advanced"_s }));
    // isVisible() is true only while the widget and its ancestors are shown, so the visibility
    // checks depend on general() having opened the window.
    EXPECT_FALSE(general().sectionBody(u"Demo Mode"_s)->isVisible()) << "no demo section was made";
    for (const QString &title : { u"Storage"_s, u"Permissions"_s, u"Launch"_s, u"Activation Debug"_s,
             u"Keyboard"_s, u"Advanced"_s })
        EXPECT_TRUE(general().sectionBody(title)->isVisible()) << title.toStdString();

    // Without their services the Permissions and Launch sections are titles only.
    SettingsEnvironment partial = environment();
    // `partial` is a separate copy, so emptying the probe and the manager pointer leaves the
    // environment of the fixture's window alone.
    partial.keyboardAccessProbe = {};
    partial.launchAtLoginManager = nullptr;
    GeneralSettingsView view(partial);
    // Without this show() each isVisible() below would be false whatever the sections hold, and
    // the test would prove nothing.
    view.show();
    EXPECT_FALSE(view.sectionBody(u"Permissions"_s)->isVisible());
    EXPECT_FALSE(view.sectionBody(u"Launch"_s)->isVisible());
    EXPECT_FALSE(view.permissionsSection());
}

TEST_F(GeneralSettingsViewTest, TheDemoSectionIsMadeOncePerViewWhenFirstShown)
{
    // The factory is set before a view is shown, since the first show is what calls it. The parent
    // it receives is checked against the section body below.
    makeDemoSection = [](QWidget *parent) { return new QLabel(u"demo controls"_s, parent); };
    GeneralSettingsView unshown(manager->environment());
    EXPECT_EQ(demoSectionsMade, 0) << "made lazily, not with the view";

    // `unshown` still exists here, so a count of 1 means that only the view on screen made a
    // section.
    GeneralSettingsView &shown = general();
    EXPECT_EQ(demoSectionsMade, 1);
    ASSERT_TRUE(shown.demoSection());
    EXPECT_TRUE(shown.sectionBody(u"Demo Mode"_s)->isVisible());
    EXPECT_EQ(shown.demoSection()->parentWidget(), shown.sectionBody(u"Demo Mode"_s));

    // Hiding and showing the window itself keeps the view, while manager->show() builds another
    // one, so `shown` is not used after that later call.
    manager->window()->hide();
    manager->window()->show();
    EXPECT_EQ(demoSectionsMade, 1) << "the same view keeps its demo section";
    manager->show();
    EXPECT_EQ(demoSectionsMade, 2) << "a new view makes a new one";
}

TEST_F(GeneralSettingsViewTest, KeyboardDefaultsAreShownAndNotWritten)
{
    KeyboardSettingsSection &section = keyboard();
    EXPECT_FALSE(section.demoModeToggle()->isChecked());
    EXPECT_FALSE(section.demoModeCaption()->isVisible());
    EXPECT_FALSE(section.keepHintsToggle()->isChecked());
    EXPECT_TRUE(section.unlimitedButton()->isChecked());
    EXPECT_FALSE(section.sequenceStepper()->isVisible());
    // 1000 and 250 are the fallbacks for absent keys; the loop at the end checks that showing them
    // stored nothing.
    EXPECT_EQ(section.modifierTimeoutStepper()->valueText(), u"1000 ms"_s);
    EXPECT_EQ(section.tapThresholdStepper()->valueText(), u"250 ms"_s);
    saveScreenshot(u"settings-general-defaults.png"_s);

    for (const char *key : { "demoModeEnabled", "keepHintsOpenAfterInvalidInput", "sequenceStepTimeoutMilliseconds",
             "modifierSequenceStepTimeoutMilliseconds", "modifierTapThresholdMilliseconds" })
        EXPECT_FALSE(defaults.contains(QString::fromLatin1(key))) << key;
}

TEST_F(GeneralSettingsViewTest, KeyboardControlsWriteAndRedraw)
{
    KeyboardSettingsSection &section = keyboard();

    section.customButton()->click();
    // Choosing Custom with no stored timeout writes 2000 at once, so the stepper that appears has
    // a value to show.
    EXPECT_EQ(defaults.integerValue(u"sequenceStepTimeoutMilliseconds"_s), std::optional<qint64>(2000));
    EXPECT_TRUE(section.sequenceStepper()->isVisible());
    EXPECT_EQ(section.sequenceStepper()->valueText(), u"2000 ms"_s);
    // Scrolls to the tap threshold stepper so that the screenshot includes the keyboard controls.
    general().findChild<QScrollArea *>()->ensureWidgetVisible(section.tapThresholdStepper());
    saveScreenshot(u"settings-keyboard-custom.png"_s);

    // One click moves the timeout by 250: 2000 + 250 = 2250.
    section.sequenceStepper()->upButton()->click();
    EXPECT_EQ(section.sequenceStepper()->valueText(), u"2250 ms"_s);
    section.unlimitedButton()->click();
    EXPECT_FALSE(section.sequenceStepper()->isVisible());
    // Unlimited is stored as an explicit 0; the key is not removed.
    EXPECT_EQ(defaults.integerValue(u"sequenceStepTimeoutMilliseconds"_s), std::optional<qint64>(0));

    section.demoModeToggle()->click();
    EXPECT_TRUE(section.demoModeCaption()->isVisible()) << "the orange caption shows at once";
    section.demoModeToggle()->click();
    EXPECT_FALSE(section.demoModeCaption()->isVisible());

    // Nothing is stored yet for these two keys, so stepping starts from the shown fallbacks: 250 -
    // 25 = 225 and 1000 + 250 = 1250.
    section.tapThresholdStepper()->downButton()->click();
    EXPECT_EQ(defaults.integerValue(u"modifierTapThresholdMilliseconds"_s), std::optional<qint64>(225));
    section.modifierTimeoutStepper()->upButton()->click();
    EXPECT_EQ(section.modifierTimeoutStepper()->valueText(), u"1250 ms"_s);
}

TEST_F(GeneralSettingsViewTest, AValueWrittenFromOutsideShowsClampedAndStepsFromThere)
{
    // Written before the view exists. 100 is above zero, so the mode is Custom, but the shown
    // value is raised to the minimum of 250. The step starts from what is shown: 250 + 250 = 500,
    // not 100 + 250 = 350.
    defaults.setValue(u"sequenceStepTimeoutMilliseconds"_s, qint64(100));
    KeyboardSettingsSection &section = keyboard();
    EXPECT_TRUE(section.customButton()->isChecked());
    EXPECT_EQ(section.sequenceStepper()->valueText(), u"250 ms"_s);
    section.sequenceStepper()->upButton()->click();
    EXPECT_EQ(defaults.integerValue(u"sequenceStepTimeoutMilliseconds"_s), std::optional<qint64>(500));
}

TEST_F(GeneralSettingsViewTest, StorageButtonsReportThroughTheConfigurationAlert)
{
    GeneralSettingsView &view = general();
    storage().useDefaultButton()->click();

    ASSERT_TRUE(view.isAlertShown());
    EXPECT_EQ(view.alertMessage(), u"The default configuration is now active."_s);
    QMessageBox *alert = view.alert();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->windowTitle(), u"Configuration"_s);
    EXPECT_EQ(alert->text(), view.alertMessage());
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().first()->text(), u"OK"_s);
    // The alert is a window of its own, so it is grabbed directly and not through
    // saveScreenshot().
    EXPECT_TRUE(alert->grab().toImage().save(screenshotPath(u"settings-configuration-alert.png"_s)));

    alert->buttons().first()->click();
    EXPECT_FALSE(view.isAlertShown());
    EXPECT_EQ(view.alertMessage(), u"The default configuration is now active."_s) << "kept until the next report";

    // A cancelled panel reports nothing.
    storage().openButton()->click();
    // The panel request stays open until answer() is called, and std::nullopt stands for Cancel.
    // The alert was dismissed above, so isAlertShown() being false means that cancelling raised no
    // new one.
    ASSERT_TRUE(panels.hasOpenPanel());
    panels.answer(std::nullopt);
    EXPECT_FALSE(view.isAlertShown());
    EXPECT_EQ(panels.requests.last().kind, ConfigFilePanelRequest::Kind::open);

    storage().createButton()->click();
    EXPECT_EQ(panels.requests.last().kind, ConfigFilePanelRequest::Kind::create);
    // start.json is the configuration file that already exists in the home folder, so creating it
    // is refused. Only the start of the message is compared, because the path that follows depends
    // on that folder.
    panels.answer(QDir::home().filePath(u"start.json"_s));
    EXPECT_TRUE(view.isAlertShown());
    EXPECT_TRUE(view.alertMessage().startsWith(u"An error occurred while creating the configuration: A file "
                                               "already exists at "_s));
}

TEST_F(GeneralSettingsViewTest, ThePathRowAbbreviatesTheHomeFolderOnlyAndFollowsTheStore)
{
    // The label pointer is taken once and used again after the store changes, so the test also
    // shows that the row updates in place.
    SettingsElidedLabel *path = storage().pathLabel();
    EXPECT_EQ(path->text(), u"~/start.json"_s);
    EXPECT_EQ(path->toolTip(), QDir::home().filePath(u"start.json"_s));
    EXPECT_EQ(storage().openButton()->text(), u"Open Config File\u2026"_s);
    EXPECT_EQ(storage().createButton()->text(), u"Create New Config\u2026"_s);

    QTemporaryDir outside;
    const QString elsewhere = outside.filePath(u"c.json"_s);
    // createConfig() also makes the new file the current configuration, which is what changes the
    // row.
    ASSERT_TRUE(config->createConfig(elsewhere));
    EXPECT_EQ(path->text(), elsewhere) << "a path outside the home folder is shown in full";
    EXPECT_EQ(path->toolTip(), elsewhere);
}

TEST_F(GeneralSettingsViewTest, KeyboardHintsDoWhatTheControlsDo)
{
    KeyboardSettingsSection &section = keyboard();
    EXPECT_FALSE(registry.hintActions().contains(u"settings.keyboard.sequenceStepper"_s))
        << "no stepper, no target while Unlimited";

    // The sequence mode hint works as a toggle: from the absent key it goes to Custom and writes
    // 2000, and performed again it returns to Unlimited, which takes the stepper's target away.
    ASSERT_TRUE(performHint(registry, u"settings.keyboard.sequenceMode"_s));
    EXPECT_EQ(defaults.integerValue(u"sequenceStepTimeoutMilliseconds"_s), std::optional<qint64>(2000));
    EXPECT_TRUE(section.customButton()->isChecked());
    // The stepper hint goes up by one step: 2000 + 250 = 2250.
    ASSERT_TRUE(performHint(registry, u"settings.keyboard.sequenceStepper"_s));
    EXPECT_EQ(section.sequenceStepper()->valueText(), u"2250 ms"_s);
    ASSERT_TRUE(performHint(registry, u"settings.keyboard.sequenceMode"_s));
    EXPECT_FALSE(registry.hintActions().contains(u"settings.keyboard.sequenceStepper"_s));

    ASSERT_TRUE(performHint(registry, u"settings.keyboard.demoMode"_s));
    EXPECT_TRUE(section.demoModeToggle()->isChecked());
    EXPECT_TRUE(section.demoModeCaption()->isVisible());
    ASSERT_TRUE(performHint(registry, u"settings.keyboard.keepHintsOpenAfterInvalidInput"_s));
    EXPECT_TRUE(section.keepHintsToggle()->isChecked());

    // Changed in the store while the view is open. The first hint gives 990 + 25 = 1015, limited
    // to 1000, and the second stays at the limit.
    defaults.setValue(u"modifierTapThresholdMilliseconds"_s, qint64(990));
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(performHint(registry, u"settings.keyboard.modifierThreshold"_s));
    EXPECT_EQ(section.tapThresholdStepper()->valueText(), u"1000 ms"_s);
    ASSERT_TRUE(performHint(registry, u"settings.keyboard.modifierSequenceTimeout"_s));
    EXPECT_EQ(section.modifierTimeoutStepper()->valueText(), u"1250 ms"_s);
}

TEST_F(GeneralSettingsViewTest, StorageHintsDoWhatClickingDoes)
{
    GeneralSettingsView &view = general();

    ASSERT_TRUE(performHint(registry, u"settings.general.useDefaultConfig"_s));
    EXPECT_EQ(view.alertMessage(), u"The default configuration is now active."_s);
    EXPECT_EQ(config->currentConfigPath(), config->defaultConfigPath());

    ASSERT_TRUE(performHint(registry, u"settings.general.openConfigFile"_s));
    // A size of 1 also shows that switching to the default configuration asked for no file panel.
    ASSERT_EQ(panels.requests.size(), 1);
    EXPECT_EQ(panels.requests.last().title, u"Open a Configuration File"_s);
    panels.answer(QDir::home().filePath(u"start.json"_s));
    EXPECT_EQ(view.alertMessage(), u"The selected configuration was loaded."_s);

    ASSERT_TRUE(performHint(registry, u"settings.general.createNewConfig"_s));
    ASSERT_EQ(panels.requests.size(), 2);
    EXPECT_EQ(panels.requests.last().title, u"Create a New Configuration"_s);
    // Unlike start.json, this file does not exist yet, so the creation succeeds.
    panels.answer(QDir::home().filePath(u"fresh.json"_s));
    EXPECT_EQ(view.alertMessage(), u"A new empty configuration was created."_s);

    // The window's targets leave with it.
    manager->window()->close();
    EXPECT_FALSE(registry.hintActions().contains(u"settings.general.useDefaultConfig"_s));
}

} // namespace
} // namespace pellix::test
