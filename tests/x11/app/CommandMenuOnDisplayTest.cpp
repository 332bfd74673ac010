// The command menu of the main window on a real display: a menu left open in a window the user
// left behind must not keep the global triggers quiet in the application now in front, and the
// Ctrl forms of the Super shortcuts reach their actions.

#include "app/MainWindow.h"
#include "app/PellixApplication.h"
#include "ui/settings/SettingsWindowManager.h"
#include "config/SettingsUserDefaults.h"
#include "engine/HotkeyManager.h"
#include "engine/overlay/SuggestionOverlay.h"
#include "navigation/AppActionRegistry.h"
#include "x11/app/AppTestSupport.h"
#include "x11/monitor/X11KeyTestSupport.h"

#include <gtest/gtest.h>

using namespace pellix;
using namespace pellix::test;
using namespace Qt::StringLiterals;

namespace {

constexpr quint8 kSlash = 61; // "?" with shift on the test display's US layout
constexpr quint8 kComma = 59;

bool overlayVisible()
{
    return SuggestionOverlay::shared().presentationSession().isVisible;
}

TEST(CommandMenuOnDisplay, MenuLeftOpenClosesWhenAnotherApplicationTakesTheFocus)
{
    writeConfiguration({
        groupItem(u"Road"_s, { u"ctrl+j"_s }),
        groupItem(u"Web"_s, { u"ctrl+j"_s, u"w"_s }),
    });
    SettingsUserDefaults::shared().setValue(u"hasShownInitialWindow"_s, true);
    RecordingClient client;
    XTestKeyboard keyboard;
    PellixApplication app;
    app.start();
    ASSERT_TRUE(waitOnMain([&] { return app.hotkeyManager().isGlobalOn(); }, 5000));
    ASSERT_TRUE(client.activate());

    app.requestMainWindowPresentation(u"test"_s);
    ASSERT_TRUE(waitOnMain([&] { return app.mainWindow() && app.mainWindow()->isActiveWindow(); }, 5000))
        << "the main window never became active";
    AppActionRegistry &registry = AppActionRegistry::shared();
    // Typed like a user does; the list needs a moment to take the keyboard after the window shows.
    ASSERT_TRUE(waitOnMain(
        [&] {
            if (!registry.isCommandMenuPresented())
                keyboard.chord({ XKey::ShiftL }, kSlash);
            return waitOnMain([&] { return registry.isCommandMenuPresented(); }, 500);
        },
        5000))
        << "\"?\" did not open the command menu";
    ASSERT_TRUE(waitOnMain([&] { return !app.hotkeyManager().suspensionReasons().isEmpty(); }));

    ASSERT_TRUE(client.activate()) << "the recording client never got the focus back";
    EXPECT_TRUE(waitOnMain([&] { return !registry.isCommandMenuPresented(); }))
        << "the menu stayed open after its window lost the focus";
    EXPECT_TRUE(waitOnMain([&] { return app.hotkeyManager().suspensionReasons().isEmpty(); }))
        << app.hotkeyManager().suspensionReasons().join(u',').toStdString();

    keyboard.chord({ XKey::ControlL }, XKey::J);
    EXPECT_TRUE(waitOnMain([] { return overlayVisible(); })) << "ctrl+j did not open the sequence";
    keyboard.tap(XKey::Escape);
    EXPECT_TRUE(waitOnMain([] { return !overlayVisible(); }));
    // A key typed afterwards reaches the client, so the chord above was really held back.
    keyboard.tap(XKey::A);
    ASSERT_TRUE(client.waitOnMain([&] { return client.pressCount(XKey::A) == 1; }, 3000));
    EXPECT_EQ(client.pressCount(XKey::J), 0) << "ctrl+j reached the other application";
}

// Window managers keep many Super chords for themselves (openbox shows the desktop on Super+D), so
// pellix's windows answer Ctrl with the same key: typed for real, Ctrl+Shift+P opens the command
// menu and Ctrl+comma opens Settings, and no key is left down.
TEST(CommandMenuOnDisplay, CtrlFormsOfTheSuperShortcutsReachTheirActions)
{
    writeConfiguration({ groupItem(u"Road"_s, { u"ctrl+j"_s }) });
    SettingsUserDefaults::shared().setValue(u"hasShownInitialWindow"_s, true);
    XTestKeyboard keyboard;
    PellixApplication app;
    app.start();
    ASSERT_TRUE(waitOnMain([&] { return app.hotkeyManager().isGlobalOn(); }, 5000));
    app.requestMainWindowPresentation(u"test"_s);
    ASSERT_TRUE(waitOnMain([&] { return app.mainWindow() && app.mainWindow()->isActiveWindow(); }, 5000))
        << "the main window never became active";
    AppActionRegistry &registry = AppActionRegistry::shared();
    // The list needs a moment to take the keyboard after the window shows.
    ASSERT_TRUE(waitOnMain(
        [&] {
            if (!registry.isCommandMenuPresented())
                keyboard.chord({ XKey::ControlL, XKey::ShiftL }, XKey::P);
            return waitOnMain([&] { return registry.isCommandMenuPresented(); }, 500);
        },
        5000))
        << "ctrl+shift+p did not open the command menu";
    keyboard.tap(XKey::Escape);
    ASSERT_TRUE(waitOnMain([&] { return !registry.isCommandMenuPresented(); }));

    keyboard.chord({ XKey::ControlL }, kComma);
    EXPECT_TRUE(waitOnMain([&] {
        QWidget *settings = app.settingsWindow().window();
        return settings && settings->isVisible();
    })) << "ctrl+comma did not open Settings";
    keyboard.sync();
    EXPECT_TRUE(keyboard.keysDown().empty());
}

} // namespace
