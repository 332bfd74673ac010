/*
 * Exercises the sections of the General tab in the assembled settings window: permissions, launch
 * at login, the activation log and reset. A test sets the outside state through the fixture, acts
 * by a click or by the matching keyboard hint, and then reads the widgets. The fixture and the
 * signal handlers append to one shared list of steps, which is how the order of probing,
 * refreshing and quitting is checked; it is cleared shortly before an action whose exact steps
 * matter. One reset test instead builds its section alone, over a store in a temporary file.
 */
#include "SettingsFixture.h"

#include "config/SettingsUserDefaults.h"
#include "ui/settings/ActivationLogSection.h"
#include "ui/settings/AdvancedSettingsSection.h"
#include "ui/settings/GeneralSettingsView.h"
#include "ui/settings/LaunchSettingsSection.h"
#include "ui/settings/PermissionsSettingsSection.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/SettingsWidgets.h"

#include <QCheckBox>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>

namespace pellix::test {
namespace {

using namespace Qt::StringLiterals;

class GeneralSectionsTest : public SettingsFixture
{
protected:
    GeneralSettingsView &general()
    {
        if (!manager->window())
            manager->show();
        // No tab is selected here, so the cast relies on General being the current tab, as it is
        // when the window has just been shown.
        auto *view = qobject_cast<GeneralSettingsView *>(manager->rootView()->currentTabView());
        EXPECT_TRUE(view);
        return *view;
    }
    // These go through general(), so the first use also opens the window. State that must be in
    // place when the window appears has to be set before it.
    PermissionsSettingsSection &permissions() { return *general().permissionsSection(); }
    LaunchSettingsSection &launch() { return *general().launchSection(); }
    ActivationLogSection &activationLog() { return *general().activationLogSection(); }

    /// Scrolls the General tab so the section is in the window, then saves the window.
    void saveScreenshot(const QString &section, const QString &name)
    {
        auto *scroll = general().findChild<QScrollArea *>();
        // The scrolling has to come before the grab, which paints only what the scroll area
        // currently shows. The margin of 40 pixels keeps the section off the edge of the view.
        scroll->ensureWidgetVisible(general().sectionBody(section), 0, 40);
        EXPECT_TRUE(manager->window()->grab().toImage().save(screenshotPath(name)));
    }
};

TEST_F(GeneralSectionsTest, PermissionsRowShowsGrantedOrWhatToDo)
{
    struct Row
    {
        const char *name;
        bool trusted;
        QString state;
    };
    for (const Row &row : { Row { "granted", true, u"Granted"_s }, Row { "missing", false, u"No permission"_s } }) {
        SCOPED_TRACE(row.name);
        engine->setAxTrusted(row.trusted);
        manager->show();
        PermissionsSettingsSection &section = permissions();
        EXPECT_EQ(section.indicator()->isGranted(), row.trusted);
        EXPECT_EQ(section.stateLabel()->text(), row.state);
        EXPECT_EQ(section.fixButton()->isVisible(), !row.trusted);
        EXPECT_EQ(section.checkAgainButton()->isVisible(), !row.trusted);
        EXPECT_EQ(section.explanationLabel()->isVisible(), !row.trusted);
        // The hints must come and go with their buttons, or a key could still trigger a control
        // that is not on screen.
        EXPECT_EQ(registry.hintActions().contains(u"settings.general.fixAccessibility"_s), !row.trusted);
        EXPECT_EQ(registry.hintActions().contains(u"settings.general.refreshPermissions"_s), !row.trusted);
    }

    // The row follows the engine's property with no check of its own.
    steps.clear();
    // The loop ended with access missing, so this is a real change from false to true, and the
    // property's signal is all the row has to go by.
    engine->setAxTrusted(true);
    EXPECT_EQ(permissions().stateLabel()->text(), u"Granted"_s);
    EXPECT_FALSE(permissions().fixButton()->isVisible());
    EXPECT_TRUE(steps.isEmpty()) << "the section never probes by itself";
}

TEST_F(GeneralSectionsTest, CheckAgainProbesThenRefreshesDebugLinesThenRestartsTheMonitor)
{
    // The access value is what a probe will answer, while the engine keeps its own property until
    // an answer is assigned to it. Both are set so that they agree at the start.
    access = { false, u"the XTEST extension is missing"_s };
    engine->setAxTrusted(false);
    manager->show();
    // These two connections put the engine's signals into the same list as the fixture's own
    // steps, which gives one order across all of them. Sender and receiver share a thread, so a
    // step is added during the emit, not later.
    QObject::connect(engine.get(), &HotkeyManager::axTrustedChanged, engine.get(), [this] { steps.append(u"axTrusted"_s); });
    QObject::connect(engine.get(), &HotkeyManager::debugTokensChanged, engine.get(), [this] { steps.append(u"debug lines"_s); });

    // Still missing: nothing changes and nothing fails; the monitor is tried and stays off.
    monitors.startResult = false;
    steps.clear();
    permissions().checkAgainButton()->click();
    // There is no "axTrusted" step: the probe answered false and the property was false already,
    // so no change is signalled. The debug lines are refreshed and the monitor is tried all the
    // same.
    EXPECT_EQ(steps, (QStringList { u"probe"_s, u"debug lines"_s, u"engine reads access"_s }));
    // A failed start leaves a record too, so the count is the number of attempts: 1 here, 2 after
    // the second check.
    EXPECT_EQ(monitors.records.size(), 1u);
    EXPECT_FALSE(engine->isGlobalOn());
    EXPECT_EQ(permissions().stateLabel()->text(), u"No permission"_s);

    // Now available: the row turns green at once and the monitor runs.
    access = { true, {} };
    monitors.startResult = true;
    steps.clear();
    ASSERT_TRUE(performHint(registry, u"settings.general.refreshPermissions"_s));
    // This time the property goes from false to true, so "axTrusted" appears right after the probe
    // and before the debug lines. Only the first four steps are compared, so whatever the running
    // monitor adds after them does not matter.
    EXPECT_EQ(steps.mid(0, 4),
        (QStringList { u"probe"_s, u"axTrusted"_s, u"debug lines"_s, u"engine reads access"_s }));
    EXPECT_EQ(monitors.records.size(), 2u);
    EXPECT_TRUE(engine->isGlobalOn());
    EXPECT_TRUE(engine->axTrusted());
    EXPECT_EQ(permissions().stateLabel()->text(), u"Granted"_s);
    EXPECT_FALSE(permissions().fixButton()->isVisible());
}

TEST_F(GeneralSectionsTest, FixSaysWhatIsMissingSinceThereIsNoPaneToOpen)
{
    access = { false, u"the XTEST extension is missing"_s };
    engine->setAxTrusted(false);
    manager->show();
    // The reason stays hidden until it is asked for, even though access is already missing.
    EXPECT_FALSE(permissions().missingLabel()->isVisible());

    permissions().fixButton()->click();
    EXPECT_TRUE(permissions().missingLabel()->isVisible());
    EXPECT_TRUE(permissions().missingLabel()->text().startsWith(u"Missing: the XTEST extension is missing."_s))
        << permissions().missingLabel()->text().toStdString();
    EXPECT_FALSE(engine->axTrusted()) << "explaining grants nothing";
    saveScreenshot(u"Permissions"_s, u"settings-permissions-missing.png"_s);

    // From here the probe's answer and the engine's property disagree. Fix describes the fresh
    // answer, so it reports that nothing is missing, while the property stays false. That is also
    // why the hint is still there to be performed.
    access = { true, {} };
    ASSERT_TRUE(performHint(registry, u"settings.general.fixAccessibility"_s));
    EXPECT_TRUE(permissions().missingLabel()->text().startsWith(u"Nothing is missing now."_s));
    EXPECT_FALSE(engine->axTrusted()) << "only Check Again assigns the answer";
}

TEST_F(GeneralSectionsTest, AWaylandSessionIsNamedUnderTheRowWithoutFixAndWithoutProbing)
{
    SettingsEnvironment withWayland = environment();
    QString refusal = u"this session is Wayland (WAYLAND_DISPLAY is set), and pellix needs an X11 session"_s;
    // Captured by reference, so clearing the string later withdraws the refusal without setting
    // another environment.
    withWayland.keyboardAccessSessionRefusal = [&refusal] { return refusal; };
    // Set before the window is shown, because the row must name the session on its first display,
    // without a click on Fix.
    manager->setEnvironment(std::move(withWayland));
    engine->setAxTrusted(false);
    steps.clear();
    manager->show();
    EXPECT_TRUE(permissions().missingLabel()->isVisible());
    EXPECT_TRUE(permissions().missingLabel()->text().startsWith(u"Missing: "_s + refusal + u". "_s))
        << permissions().missingLabel()->text().toStdString();
    EXPECT_TRUE(steps.isEmpty()) << "the session is read from the environment, the display is not probed";
    saveScreenshot(u"Permissions"_s, u"settings-permissions-wayland.png"_s);

    // Granted (an X11 session after all): nothing is missing.
    refusal.clear();
    // Clearing the string signals nothing by itself; the change of the engine's property is the
    // event that updates the row.
    engine->setAxTrusted(true);
    EXPECT_FALSE(permissions().missingLabel()->isVisible());
}

TEST_F(GeneralSectionsTest, LaunchToggleFollowsTheWishAndShowsWaitingAndErrorLines)
{
    // An installed copy: the toggle registers and unregisters.
    manager->show();
    LaunchSettingsSection &section = launch();
    EXPECT_FALSE(section.toggle()->isChecked());
    EXPECT_EQ(section.statusLabel()->text(), launchAtLogin->statusMessage());
    EXPECT_FALSE(section.waitingLabel()->isVisible());
    EXPECT_FALSE(section.errorLabel()->isVisible());

    section.toggle()->click();
    EXPECT_TRUE(section.toggle()->isChecked());
    // The wish is stored separately from the registration, so the two are checked one by one: the
    // stored value here, the calls to the login item next.
    EXPECT_EQ(defaults.boolValue(u"launchAtLoginDesired"_s), true);
    // The list of calls is not cleared during the test, so each comparison gives the full history
    // so far.
    EXPECT_EQ(loginItem.calls, QStringList { u"register"_s });
    EXPECT_EQ(section.statusLabel()->text(), launchAtLogin->statusMessage());

    // The hint does exactly what a click does.
    ASSERT_TRUE(performHint(registry, u"settings.general.launchAtLogin"_s));
    EXPECT_FALSE(section.toggle()->isChecked());
    EXPECT_EQ(defaults.boolValue(u"launchAtLoginDesired"_s), false);
    EXPECT_EQ(loginItem.calls, (QStringList { u"register"_s, u"unregister"_s }));

    // A failed change shows the error in red and keeps the toggle at the wish.
    loginItem.registerFailure = u"autostart folder is read-only"_s;
    section.toggle()->click();
    EXPECT_TRUE(section.toggle()->isChecked());
    EXPECT_TRUE(section.errorLabel()->isVisible());
    EXPECT_EQ(section.errorLabel()->text(), u"autostart folder is read-only"_s);
    EXPECT_FALSE(section.waitingLabel()->isVisible());

    // Run from outside the install folders (a copy in ~/bin is installed too, but not there):
    // nothing registers, and one refusal says where the copy must be.
    loginItem.registerFailure.reset();
    executablePath = u"/home/me/bin/pellix"_s;
    // The toggle is still on after the failed click, so the first hint turns it off and the second
    // turns it on again. The second one is therefore a fresh attempt made from the new path.
    ASSERT_TRUE(performHint(registry, u"settings.general.launchAtLogin"_s));
    ASSERT_TRUE(performHint(registry, u"settings.general.launchAtLogin"_s));
    EXPECT_TRUE(section.toggle()->isChecked());
    EXPECT_TRUE(launchAtLogin->isWaitingForApplicationsFolder());
    // The manager counts as waiting, yet the waiting line stays hidden, because the error line
    // already gives the reason and it should not appear twice.
    EXPECT_FALSE(section.waitingLabel()->isVisible());
    EXPECT_TRUE(section.errorLabel()->isVisible());
    EXPECT_EQ(section.errorLabel()->text(), LaunchAtLoginManager::errorMessage(LaunchAtLoginError::AppNotInApplications));
    EXPECT_FALSE(section.errorLabel()->text().contains(u"build"_s));
    EXPECT_FALSE(section.statusLabel()->text().contains(u"/usr"_s)) << "the status does not repeat the refusal";
    EXPECT_EQ(section.statusLabel()->text(), launchAtLogin->statusMessage());
    saveScreenshot(u"Launch"_s, u"settings-launch-waiting.png"_s);
}

TEST_F(GeneralSectionsTest, LaunchToggleBoxStandsOutFromItsCardInLightAndDarkPalettes)
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
    dark.setColor(QPalette::AlternateBase, QColor(0x42, 0x42, 0x42));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::Mid, QColor(0x50, 0x50, 0x50));
    dark.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a));
    manager->show();
    QWidget *window = manager->window();
    const QPalette light = window->palette();
    for (const auto &[name, palette] : { std::pair { "light", light }, std::pair { "dark", dark } }) {
        SCOPED_TRACE(name);
        // Setting the palette on the window is enough, since Qt hands it down to child widgets
        // that have not set those colours themselves.
        window->setPalette(palette);
        QCheckBox *toggle = launch().toggle();
        QStyleOptionButton option;
        // The style needs the toggle's size and state to place the box. The rectangle it returns
        // covers the box alone, so the dark or light label text cannot count as contrast.
        option.initFrom(toggle);
        const QRect box = toggle->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, toggle);
        general().findChild<QScrollArea *>()->ensureWidgetVisible(toggle, 0, 40);
        // Lets the palette change and the scrolling take effect before the box's position is
        // mapped to the window, as that position depends on how far the area is scrolled.
        QApplication::processEvents();
        // From the window, so the card under the box is in the picture.
        const QImage image = window->grab(QRect(toggle->mapTo(window, box.topLeft()), box.size())).toImage();
        const int card = palette.color(QPalette::Base).lightness();
        // Holds the largest difference in lightness between a pixel of the box and the card. One
        // clearly different pixel is enough, so a thin border will do.
        int strongest = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                strongest = std::max(strongest, std::abs(QColor(image.pixel(x, y)).lightness() - card));
        }
        // In the dark palette the card's colour is 0x2a in each channel, a lightness of 42. Some
        // pixel must therefore reach at least 102, since even black differs from the card by only
        // 42.
        EXPECT_GE(strongest, 60) << "the unchecked box is barely seen on its card";
    }
    // The loop ends with the dark palette, which is still set when this picture is taken.
    saveScreenshot(u"Launch"_s, u"settings-launch-dark.png"_s);
}

TEST_F(GeneralSectionsTest, ActivationLogCountsCopiesAndClears)
{
    struct Row
    {
        const char *name;
        QStringList entries;
        QString count;
        QString shown;
        bool enabled;
        /// Null: the clipboard keeps what it had.
        std::optional<QString> copied;
    };
    // The middle row separates the number of entries from their text. One empty entry counts as 1
    // and enables both buttons, but the joined text is empty, so the placeholder is shown and
    // nothing is copied. Three entries are joined by line breaks into "a\nb\nc", and the same text
    // is shown and copied.
    const QList<Row> rows {
        { "empty", {}, u"0 events buffered"_s, u"No activation events yet."_s, false, std::nullopt },
        { "one empty line", { QString() }, u"1 events buffered"_s, u"No activation events yet."_s, true,
            std::nullopt },
        { "three lines", { u"a"_s, u"b"_s, u"c"_s }, u"3 events buffered"_s, u"a\nb\nc"_s, true, u"a\nb\nc"_s },
    };
    manager->show();
    ActivationLogSection &section = activationLog();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        traceStore.setEntries(row.entries);
        EXPECT_EQ(section.countLabel()->text(), row.count);
        EXPECT_EQ(section.logLabel()->text(), row.shown);
        EXPECT_EQ(section.copyButton()->isEnabled(), row.enabled);
        EXPECT_EQ(section.clearButton()->isEnabled(), row.enabled);
        // Set anew for each row, so that text left by an earlier copy cannot pass for this row's
        // result.
        QGuiApplication::clipboard()->setText(u"before"_s);
        // Called directly and not through the button, because a disabled button ignores clicks.
        // The row without entries must show that copying itself leaves the clipboard alone.
        section.copyLog();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), row.copied.value_or(u"before"_s));
    }
    saveScreenshot(u"Activation Debug"_s, u"settings-activation-log.png"_s);

    // The last row left three entries in the store, so the button is enabled and there is
    // something to clear.
    section.clearButton()->click();
    EXPECT_TRUE(traceStore.entries().isEmpty());
    EXPECT_EQ(section.countLabel()->text(), u"0 events buffered"_s);
    EXPECT_EQ(section.logLabel()->text(), u"No activation events yet."_s);
    EXPECT_FALSE(section.copyButton()->isEnabled());
}

TEST_F(GeneralSectionsTest, ResetEmptiesTheStoreOnDiskThenQuits)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(u"defaults.json"_s);
    {
        // The store and the section live in an inner scope, so both are gone before the file is
        // opened again and the last checks depend on the disk alone.
        SettingsUserDefaults store(file);
        store.setValue(u"launchAtLoginDesired"_s, true);
        store.setValue(u"customConfigPath"_s, u"/tmp/x.json"_s);
        store.setValue(u"sequenceStepTimeoutMilliseconds"_s, qint64 { 750 });

        QStringList order;
        AdvancedSettingsSection section(store, [&] {
            order.append(u"quit"_s);
            // The store is already written when the application is told to quit.
            SettingsUserDefaults reread(file);
            EXPECT_FALSE(reread.contains(u"launchAtLoginDesired"_s));
            EXPECT_FALSE(reread.contains(u"customConfigPath"_s));
        }, &registry);
        section.show();
        ASSERT_TRUE(performHint(registry, u"settings.general.resetState"_s));
        // This also proves that the callback ran, and ran once. Without it, a reset that never
        // quits would skip the checks inside the callback and still pass.
        EXPECT_EQ(order, QStringList { u"quit"_s });
        // The live store must be emptied as well as the file, or a later write could bring the old
        // values back.
        EXPECT_FALSE(store.contains(u"sequenceStepTimeoutMilliseconds"_s));
    }
    SettingsUserDefaults reopened(file);
    EXPECT_FALSE(reopened.contains(u"launchAtLoginDesired"_s));
    EXPECT_FALSE(reopened.contains(u"sequenceStepTimeoutMilliseconds"_s));
}

TEST_F(GeneralSectionsTest, AfterResetTheWindowDoesNotWriteItsFrameBack)
{
    // A value that is known to be present before the reset, so its absence afterwards shows that
    // the fixture's defaults were emptied.
    defaults.setValue(u"demoModeEnabled"_s, true);
    manager->show();
    general().advancedSection()->resetButton()->click();
    // The list was not cleared in this test, so it is filtered for the quit step instead of being
    // compared as a whole.
    EXPECT_EQ(steps.filter(u"quit"_s).size(), 1);
    EXPECT_FALSE(defaults.contains(u"demoModeEnabled"_s));

    // Quitting closes the window and ends its host.
    manager->window()->close();
    // Closing the window and destroying its manager are both moments at which a frame could be
    // saved. The key is checked after both, since a write at either point would put a value back
    // into the emptied store.
    manager.reset();
    EXPECT_FALSE(defaults.contains(QString::fromUtf16(SettingsWindowManager::kFrameAutosaveName)));
}

} // namespace
} // namespace pellix::test
