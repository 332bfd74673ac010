// The router on the application's key-monitor hub: which focused widgets count as text inputs,
// and real Qt key events deciding before shortcuts and default buttons.

#include "navigation/widgets/KeyboardRouter.h"

#include "navigation/RegistryFixture.h"
#include "navigation/widgets/HintTargetModifier.h"
#include "platform/qt/LocalKeyMonitorHub.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace pellix::test {

/// Stand-ins for pop-up pickers and menus whose only mark is their class name.
class ShortcutPopUpButton : public QPushButton
{
    Q_OBJECT
};

// Q_OBJECT is what gives the class its own name in the meta-object; without it className() would
// report the base class and the row for this view would look like a plain QWidget.
class ActionMenuView : public QWidget
{
    Q_OBJECT
};

namespace {

using namespace Qt::StringLiterals;
using ID = AppActionID;
using Scope = AppKeyboardScope;

// Each row runs in a fresh window, so focus left by one widget cannot affect the next. The row
// holds a factory and not a widget, because the widget is created only when there is a window
// whose layout takes ownership of it.
TEST(KeyboardRouterTest, TextInputFocusTable)
{
    struct Row
    {
        const char *what;
        std::function<QWidget *()> make;
        bool isTextInput;
    };
    const Row rows[] = {
        { "line edit", [] { return new QLineEdit; }, true },
        { "text edit", [] { return new QTextEdit; }, true },
        { "plain text edit", [] { return new QPlainTextEdit; }, true },
        { "spin box", [] { return new QSpinBox; }, true },
        { "combo box", [] { return new QComboBox; }, true },
        { "editable combo box",
            [] {
                auto *combo = new QComboBox;
                combo->setEditable(true);
                return combo;
            },
            true },
        { "push button", [] { return new QPushButton(u"Go"_s); }, false },
        { "pop-up button", [] { return new ShortcutPopUpButton; }, true },
        { "menu-like view", [] { return new ActionMenuView; }, true },
    };
    for (const Row &row : rows) {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        QWidget *widget = row.make();
        widget->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(widget);
        window.show();
        widget->setFocus();
        EXPECT_EQ(KeyboardRouter::isTextInputFocused(&window), row.isTextInput) << row.what;
    }

    // A shown window without any focusable child has no focus widget, and that must count as no
    // text input.
    QWidget unfocused;
    unfocused.show();
    EXPECT_FALSE(KeyboardRouter::isTextInputFocused(&unfocused)) << "nothing focused";
}

TEST(KeyboardRouterTest, ComboPopUpListCountsAsTextInput)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *combo = new QComboBox;
    combo->addItems({ u"One"_s, u"Two"_s });
    layout->addWidget(combo);
    window.show();
    // The list opens as a top-level pop-up of its own, so it is looked up through the application
    // and passed as the window to ask.
    combo->showPopup();
    QWidget *popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(KeyboardRouter::isTextInputFocused(popup));
    EXPECT_TRUE(KeyboardRouter::isTextInputFocused()) << "without a window, the open pop-up is asked";
    combo->hidePopup();
}

/// A window with a line edit and a button under the real hub; synthesized keys carry no scan code,
/// so the hub names them by their Qt key.
class RouterOnHubTest : public testing::Test
{
protected:
    // Monitoring starts last, when the scope is set and the window is shown. Every test therefore
    // begins in settingsGeneral with a running router.
    RouterOnHubTest()
    {
        harness.registerSettingsTabs();
        harness.registry->setCurrentScope(Scope::settingsGeneral);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(edit);
        layout->addWidget(button);
        button->setFocusPolicy(Qt::StrongFocus);
        window.show();
        router.startMonitoring();
    }

    // Member order matters: the router refers to the registry and the hub, so both are declared
    // before it and outlive it. The window comes after the router, which works because the
    // router's callbacks touch it only when they are called.
    RegistryHarness harness;
    // The lookup never finds a scan code, so the hub has to fall back to the Qt key.
    LocalKeyMonitorHub hub { [](quint32) { return std::optional<quint16>(); } };
    bool isRecording = false;
    // The callbacks are evaluated when the router asks, not at construction, so a test can flip
    // isRecording later. The text-input question is bound to the main window, so focus inside a
    // separate dialog does not answer it.
    KeyboardRouter router { *harness.registry, hub,
        { [] { return true; }, [this] { return KeyboardRouter::isTextInputFocused(&window); },
            [this] { return isRecording; }, {} } };
    QWidget window;
    QLineEdit *edit = new QLineEdit;
    QPushButton *button = new QPushButton(u"Button"_s);
};

TEST_F(RouterOnHubTest, RegistryDecidesBeforeShortcuts)
{
    int shortcutRuns = 0;
    // The shortcut has the same keys as the registry's next-tab binding and is active for the
    // whole window, so it would fire if the router let the event through.
    auto *shortcut = new QShortcut(QKeySequence(u"Ctrl+Tab"_s), &window);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++shortcutRuns; });

    button->setFocus();
    QTest::keyClick(button, Qt::Key_Tab, Qt::ControlModifier);
    // Qt offers one press first as a shortcut override and then as a key press; a single log entry
    // shows that the action did not run for both.
    EXPECT_EQ(harness.takeLog(), QStringList { u"settings.nextTab@settingsGeneral"_s }) << "routed once";
    EXPECT_EQ(shortcutRuns, 0);

    // The registry passes "x": the line edit types it.
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_X);
    EXPECT_EQ(edit->text(), u"x"_s);

    // In a text field the bare "f" is typed.
    QTest::keyClick(edit, Qt::Key_F);
    // Queued work is run before the check, otherwise a hint mode that opens with a delay would go
    // unnoticed.
    harness.executor.drain();
    EXPECT_EQ(edit->text(), u"xf"_s);
    EXPECT_FALSE(harness.registry->isHintModePresented());
}

TEST_F(RouterOnHubTest, ConfirmationKeepsKeysFromDefaultButtons)
{
    QDialog dialog(&window);
    auto *layout = new QVBoxLayout(&dialog);
    auto *ok = new QPushButton(u"OK"_s);
    ok->setDefault(true);
    layout->addWidget(ok);
    int okClicks = 0;
    QObject::connect(ok, &QPushButton::clicked, [&] { ++okClicks; });
    dialog.show();

    // From here until Return the request owns the keyboard. Tab and "f" are swallowed and leave it
    // pending, and Return confirms it, although the focused OK button would take Return as a
    // click.
    harness.registry->requestConfirmation(harness.confirmation(u"Delete"_s));
    QTest::keyClick(ok, Qt::Key_Tab);
    QTest::keyClick(ok, Qt::Key_F);
    harness.executor.drain();
    EXPECT_TRUE(harness.registry->confirmationRequest().has_value());
    EXPECT_FALSE(harness.registry->isHintModePresented());
    QTest::keyClick(ok, Qt::Key_Return);
    EXPECT_EQ(harness.takeLog(), QStringList { u"confirmed:Delete"_s });
    EXPECT_EQ(okClicks, 0) << "the default button never saw the key";
}

TEST_F(RouterOnHubTest, ModalDialogKeepsItsOwnKeys)
{
    QDialog dialog(&window);
    // show() returns at once, unlike exec(), so the test can send keys while the dialog blocks the
    // main window.
    dialog.setWindowModality(Qt::ApplicationModal);
    auto *layout = new QVBoxLayout(&dialog);
    auto *list = new QPushButton(u"List"_s);
    list->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(list);
    dialog.show();
    list->setFocus();

    // Neither the bare "f" nor a settings shortcut acts on the window under the dialog.
    QTest::keyClick(list, Qt::Key_F);
    QTest::keyClick(list, Qt::Key_Tab, Qt::ControlModifier);
    harness.executor.drain();
    EXPECT_FALSE(harness.registry->isHintModePresented());
    EXPECT_TRUE(harness.takeLog().isEmpty());

    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible()) << "Escape reaches the dialog and closes it";
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    // Once it is gone, the window's keys are routed again.
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(harness.takeLog(), QStringList { u"settings.nextTab@settingsGeneral"_s });
}

TEST_F(RouterOnHubTest, SheetMarkedAsRoutedHasItsKeysRouted)
{
    QDialog sheet(&window);
    sheet.setWindowModality(Qt::WindowModal);
    // This property is the only thing that lets a modal window's keys reach the registry; the
    // dialog in the previous test lacks it and keeps Ctrl+Tab and Escape for itself.
    sheet.setProperty(KeyboardRouter::kRoutesKeysProperty, true);
    auto *layout = new QVBoxLayout(&sheet);
    auto *field = new QPushButton(u"Field"_s);
    field->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(field);
    sheet.show();
    field->setFocus();

    QTest::keyClick(field, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(harness.takeLog(), QStringList { u"settings.nextTab@settingsGeneral"_s });
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(sheet.isVisible()) << "Escape went to the registry, not to the sheet's own reject";
}

TEST_F(RouterOnHubTest, RecordingKeepsTokensFromTheRegistry)
{
    // The same Ctrl+Tab on the same button logs settings.nextTab in other tests, so the empty log
    // comes from the recording flag alone.
    isRecording = true;
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_TRUE(harness.takeLog().isEmpty());
}

TEST_F(RouterOnHubTest, StartsOneMonitorAndStops)
{
    // The fixture has already started monitoring. A second monitor would handle the key twice and
    // log two entries, so the size of 1 shows that the repeated start changed nothing.
    router.startMonitoring();
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(harness.takeLog().size(), 1);

    router.stopMonitoring();
    EXPECT_FALSE(router.isMonitoring());
    QTest::keyClick(button, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_TRUE(harness.takeLog().isEmpty());
    // Stopping twice is allowed and leaves the router stopped.
    router.stopMonitoring();
    EXPECT_FALSE(router.isMonitoring());
}

/// The widget that takes the keys while a pop-up is open, as the application delivers them.
QWidget *popupKeyTarget()
{
    QWidget *popup = QApplication::activePopupWidget();
    if (!popup)
        return nullptr;
    // A focused child inside the pop-up gets the key; a pop-up without one takes it itself.
    // Callers ask again for every key, since the previous key may have closed the pop-up, and then
    // the result is null.
    return popup->focusWidget() ? popup->focusWidget() : popup;
}

TEST_F(RouterOnHubTest, OpenPopUpListTakesItsOwnKeys)
{
    // In an editor, Return saves and Escape leaves the field; neither may happen inside the list.
    harness.registerListScreen();
    // The inlineEditor scope makes Return and Escape meaningful to the registry, so a key leaking
    // out of the list would show up in the log or in resignCount.
    harness.registry->setCurrentScope(Scope::inlineEditor);
    auto *combo = new QComboBox;
    combo->addItems({ u"One"_s, u"Two"_s, u"Three"_s });
    window.layout()->addWidget(combo);
    combo->show();
    combo->setFocus();

    combo->showPopup();
    ASSERT_NE(popupKeyTarget(), nullptr);
    // The first item, index 0, is current after addItems. Down moves the highlight to 1 and Return
    // commits it.
    QTest::keyClick(popupKeyTarget(), Qt::Key_Down);
    QTest::keyClick(popupKeyTarget(), Qt::Key_Return);
    harness.executor.drain();
    EXPECT_EQ(combo->currentIndex(), 1) << "Down and Return chose the second entry";
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(harness.takeLog().isEmpty()) << "the editor was not confirmed";

    combo->showPopup();
    ASSERT_NE(popupKeyTarget(), nullptr);
    // The list reopens at index 1 and Down highlights 2, but Escape discards the highlight, so the
    // current index stays 1.
    QTest::keyClick(popupKeyTarget(), Qt::Key_Down);
    QTest::keyClick(popupKeyTarget(), Qt::Key_Escape);
    harness.executor.drain();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "Escape closed the list";
    EXPECT_EQ(combo->currentIndex(), 1) << "and chose nothing";
    EXPECT_TRUE(combo->isVisible());
    EXPECT_TRUE(harness.takeLog().isEmpty());
    EXPECT_EQ(harness.focus.resignCount, 0);
}

TEST_F(RouterOnHubTest, OpenMenuWithHintTargetsLabelsThemOnF)
{
    // The main list behind the menu would take "f" for its row hints.
    harness.registerListScreen();
    harness.registry->setCurrentScope(Scope::mainList);
    // With a row available for hints, "f" has two possible takers, and the checks below can tell
    // the menu's targets from the row hints.
    harness.registry->configureRowHints({ { u"r1"_s, u"Row"_s } }, false, [](const QString &) {});
    QMenu menu(&window);
    QAction *open = menu.addAction(u"Open Window"_s);
    QAction *quit = menu.addAction(u"Quit"_s);
    QStringList chosen;
    QObject::connect(&menu, &QMenu::triggered, [&](QAction *action) { chosen.append(action->text()); });
    // The anchor is a child of the menu, so its target is registered only while the menu is open.
    auto *anchor = new QWidget(&menu);
    new HintTargetModifier(anchor, *harness.registry, u"menu.quit"_s, u"Quit"_s, 20, [&] {
        menu.close();
        chosen.append(u"hint:quit"_s);
    });

    menu.popup(window.mapToGlobal(QPoint(0, 0)));
    ASSERT_EQ(QApplication::activePopupWidget(), &menu);
    // The entry's rectangle is known only once the menu is laid out, so the anchor is placed after
    // popup(). The geometry is then handed to the registry directly.
    anchor->setGeometry(menu.actionGeometry(quit));
    harness.registry->updateHintTargetGeometries({ { u"menu.quit"_s, u"Quit"_s, QRectF(anchor->geometry()), 20 } });

    // The arrows move the menu's highlight; the registry never sees them.
    QTest::keyClick(popupKeyTarget(), Qt::Key_Down);
    EXPECT_EQ(menu.activeAction(), open);
    EXPECT_FALSE(harness.registry->isRowHintModeActive());

    QTest::keyClick(popupKeyTarget(), Qt::Key_F);
    // Hint mode is checked only after the queued work has run.
    harness.executor.drain();
    ASSERT_TRUE(harness.registry->isHintModePresented());
    EXPECT_FALSE(harness.registry->isRowHintModeActive());
    // The label is read back instead of assumed. value(0) on an empty list gives a default target,
    // whose empty label the next assertion catches.
    const QString label = harness.registry->hintTargets().value(0).label;
    ASSERT_FALSE(label.isEmpty());
    // A label may have several letters; the last one completes it and performs the target, which
    // closes the menu and appends "hint:quit". The triggered signal adds nothing, because the
    // entry itself was never activated.
    for (const QChar letter : label)
        QTest::keyClick(popupKeyTarget(), QTest::asciiToKey(letter.toLatin1()));
    EXPECT_EQ(chosen, QStringList { u"hint:quit"_s });
    EXPECT_FALSE(menu.isVisible());

    // Without hint targets, Return chooses the highlighted entry and Escape closes the menu.
    delete anchor;
    menu.popup(window.mapToGlobal(QPoint(0, 0)));
    QTest::keyClick(popupKeyTarget(), Qt::Key_Down);
    QTest::keyClick(popupKeyTarget(), Qt::Key_Return);
    // The list still holds the earlier hint, so only "Open Window" is new: Down highlighted the
    // first entry and Return triggered it.
    EXPECT_EQ(chosen, (QStringList { u"hint:quit"_s, u"Open Window"_s }));
    menu.popup(window.mapToGlobal(QPoint(0, 0)));
    QTest::keyClick(popupKeyTarget(), Qt::Key_Escape);
    EXPECT_FALSE(menu.isVisible());
    EXPECT_TRUE(harness.takeLog().isEmpty()) << "no binding of the list ran";
}

TEST_F(RouterOnHubTest, KeyWithoutANameStillFormsAToken)
{
    // Only the registry's answer is visible here: key10 is no binding, so the event passes; while a
    // confirmation is pending it is swallowed.
    EXPECT_EQ(router.handleKeyEvent({ 10, 0, KeyEventKind::KeyDown, false }), KeyEventDecision::Pass);
    EXPECT_EQ(router.handleKeyEvent({ 59, KeyTokenCodec::kCtrlMask, KeyEventKind::FlagsChanged, false }),
        KeyEventDecision::Pass);
    harness.registry->requestConfirmation(harness.confirmation(u"Delete"_s));
    // The same event that passed above is now dropped; only the pending confirmation differs.
    EXPECT_EQ(router.handleKeyEvent({ 10, 0, KeyEventKind::KeyDown, false }), KeyEventDecision::Drop);
}

} // namespace
} // namespace pellix::test

#include "KeyboardRouterTest.moc"
