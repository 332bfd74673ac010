// The editor sheet driven by real key events through the application's key router, as a fast typist
// uses it: names with capitals, a pop-up list chosen with the arrows, a number saved by Return at
// once, hints typed without a pause.

#include "navigation/KeyHolds.h"
#include "navigation/widgets/KeyboardRouter.h"
#include "navigation/widgets/ShortcutActionButton.h"
#include "navigation/widgets/WidgetKeyboardFocusResigner.h"
#include "platform/qt/LocalKeyMonitorHub.h"
#include "ui/editors/action/ActionTypePicker.h"
#include "ui/editors/action/InlineActionEditorRow.h"
#include "ui/editors/forms/widgets/PluginActionFormView.h"
#include "ui/editors/forms/widgets/PluginFieldRow.h"
#include "ui/editors/widgets/InlineGroupEditorRow.h"
#include "ui/editors/widgets/EditorFooterActions.h"
#include "ui/editors/widgets/InlineShortcutRecorder.h"
#include "ui/editors/widgets/ShortcutRowHintBadge.h"
#include "ui/list/widgets/ListViewFixture.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

class KeyboardEditingTest : public test::ListViewFixture
{
public:
    using test::ListViewFixture::list;
    static inline const QString kCountKey = u"tools.counter::count"_s;

    void SetUp() override
    {
        // "Counter" (tools.counter::count): a plain name, "Count" (integer, 3) and "Mode" (fast, slow,
        // loud).
        PluginFieldSchema count;
        count.key = u"count"_s;
        count.title = u"Count"_s;
        count.type = PluginFieldKind::Integer;
        count.defaultValue = JSONValue(3);
        PluginFieldSchema mode;
        mode.key = u"mode"_s;
        mode.title = u"Mode"_s;
        mode.type = PluginFieldKind::EnumChoice;
        mode.defaultValue = JSONValue(u"fast"_s);
        mode.options = QList<PluginFieldOption> { { u"Fast"_s, JSONValue(u"fast"_s) },
            { u"Slow"_s, JSONValue(u"slow"_s) }, { u"Loud"_s, JSONValue(u"loud"_s) } };
        PluginActionDescriptor action;
        action.id = u"count"_s;
        action.name = u"Count Things"_s;
        action.parametersSchema = { count, mode };
        PluginDescriptor counter;
        counter.manifest.id = u"tools.counter"_s;
        counter.manifest.name = u"Counter"_s;
        counter.manifest.actions = { action };
        plugins.descriptors = { counter };
        plugins.activePluginsByID.insert(counter.manifest.id, counter);

        nav.registry->setKeyboardFocusResigner(&resigner);
        editorRecorderWindowKeys = &hub;
        showAndAppear();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        router.startMonitoring();
        QObject::connect(&KeyHolds::of(*nav.registry), &KeyHolds::isHoldingChanged, &hub, &LocalKeyMonitorHub::setKeysHeld);
    }

    void TearDown() override
    {
        router.stopMonitoring();
        // A recording under way lets go of the hub before the hub goes.
        if (KeyRecordingHandler *recorder = KeyRecordingHandler::activeRecorder())
            recorder->stop();
    }

    /// The widget the application delivers keys to: an open pop-up's focus, else the focus widget.
    static QWidget *keyTarget()
    {
        if (QWidget *popup = QApplication::activePopupWidget())
            return popup->focusWidget() ? popup->focusWidget() : popup;
        if (QWidget *focus = QApplication::focusWidget())
            return focus;
        return QApplication::activeWindow();
    }

    /// One key press with no pause, as typed.
    void key(Qt::Key code, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *target = keyTarget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, code, modifiers);
    }

    /// "f" and the first action type's row label, typed at once in the open card's type picker.
    void chooseTheFirstActionType()
    {
        key(Qt::Key_F);
        for (const QChar letter : nav.registry->rowHintBindings().first().sequence.mid(1))
            key(Qt::Key(QTest::asciiToKey(letter.toLatin1())));
        settle();
    }

    /// Opens the "Apps" group's card, which opens with the caret in its name, or a new action card of
    /// the first type, whose name field e n focuses where `focusActionName` says so; its sheet is
    /// then the active window. Answers the sheet, null where none opened.
    ConfigListEditorSheet *openCard(bool isGroup, bool focusActionName)
    {
        if (isGroup) {
            list().selectRowFromHint(row(u"Apps"_s).id);
            press({ u"return"_s });
        } else {
            press({ u"cmd+n"_s });
            chooseTheFirstActionType();
            if (focusActionName) {
                key(Qt::Key_E);
                key(Qt::Key_N);
            }
        }
        settle();
        ConfigListEditorSheet *sheet = view->editorSheet();
        if (sheet) {
            QApplication::setActiveWindow(sheet);
            settle();
        }
        return sheet;
    }

    /// The offscreen platform hands no activation back when a sheet closes.
    void activateTheMainWindow()
    {
        QApplication::setActiveWindow(&window);
        settle();
    }

    /// Text as typed: capitals with shift held.
    void typeText(const QString &text)
    {
        for (const QChar character : text) {
            QWidget *target = keyTarget();
            ASSERT_NE(target, nullptr);
            const char ascii = character.toLatin1();
            QTest::keyClick(target, ascii, character.isUpper() ? Qt::ShiftModifier : Qt::NoModifier);
        }
    }

    InlineActionEditorRow *card() const
    {
        return view->editorSheet() ? view->editorSheet()->actionCard() : nullptr;
    }

    PluginFieldRow *fieldRow(const QString &key) const
    {
        if (!card() || !card()->parametersForm())
            return nullptr;
        for (PluginFieldRow *row : card()->parametersForm()->findChildren<PluginFieldRow *>())
            if (row->field().key == key)
                return row;
        return nullptr;
    }

    std::optional<ConfigItem> storedNamed(const QString &name) const
    {
        for (const ConfigItem &item : manager->rootItems())
            if (item.name == name)
                return item;
        return std::nullopt;
    }

    /// "f" and the row label of the only action type, as the picker shows them.
    QString typeRowSequence()
    {
        press({ u"cmd+n"_s });
        const QList<ShortcutRowHintBinding> rows = nav.registry->rowHintBindings();
        press({ u"escape"_s });
        EXPECT_EQ(rows.size(), 1);
        EXPECT_FALSE(list().inlineEditor().has_value());
        // The offscreen platform hands no activation back when the sheet closes.
        QApplication::setActiveWindow(&window);
        return rows.isEmpty() ? QString() : rows.first().sequence;
    }

    WidgetKeyboardFocusResigner resigner;
    LocalKeyMonitorHub hub { [](quint32) { return std::optional<quint16>(); } };
    KeyboardRouter router { *nav.registry, hub, { [] { return true; }, {}, {}, {} } };
};

TEST_F(KeyboardEditingTest, NameWithCapitalsPopUpChoiceAndNumberSavedByReturn)
{
    press({ u"cmd+n"_s });
    ASSERT_NE(card(), nullptr);
    ASSERT_TRUE(card()->actionTypePicker()->isVisible());
    card()->refresh();
    const std::optional<InlineActionEditorState> fresh = list().inlineEditor();
    ASSERT_TRUE(fresh.has_value());
    auto withTrigger = *fresh;
    withTrigger.keys = { u"ctrl+q"_s };
    list().setInlineEditor(withTrigger);
    settle();

    // "f" and the row's label at once choose the type.
    key(Qt::Key_F);
    const QList<ShortcutRowHintBinding> rows = nav.registry->rowHintBindings();
    ASSERT_EQ(rows.size(), 1);
    for (const QChar letter : rows.first().sequence.mid(1))
        key(Qt::Key(QTest::asciiToKey(letter.toLatin1())));
    settle();
    ASSERT_EQ(list().inlineEditor()->selectedActionKey, kCountKey);
    ASSERT_NE(card()->plainNameField(), nullptr);

    // A capital T or A is a letter of the name, not Edit Trigger or Edit Action.
    key(Qt::Key_E);
    key(Qt::Key_N);
    settle();
    ASSERT_EQ(QApplication::focusWidget(), card()->plainNameField());
    typeText(u"Terminal Flag A"_s);
    settle();
    EXPECT_EQ(card()->plainNameField()->text(), u"Terminal Flag A"_s);
    EXPECT_EQ(list().inlineEditor()->name, u"Terminal Flag A"_s);
    EXPECT_FALSE(card()->recorder()->controller().isRecording());
    EXPECT_FALSE(card()->actionTypePicker()->isVisible());

    // The pop-up list takes the arrows and Return; Return there saves nothing.
    PluginFieldRow *mode = fieldRow(u"mode"_s);
    ASSERT_NE(mode, nullptr);
    mode->openPopupMenu();
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    key(Qt::Key_Up);
    key(Qt::Key_Return);
    settle();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    ASSERT_TRUE(list().inlineEditor().has_value()) << "Return chose the entry and left the card open";
    EXPECT_EQ(list().inlineEditor()->actionParams.value(u"mode"_s), JSONValue(u"slow"_s));
    // Space chooses too; Escape closes the list only.
    mode->openPopupMenu();
    key(Qt::Key_Down);
    key(Qt::Key_Space);
    settle();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(list().inlineEditor()->actionParams.value(u"mode"_s), JSONValue(u"loud"_s));
    mode->openPopupMenu();
    key(Qt::Key_Up);
    key(Qt::Key_Escape);
    settle();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    ASSERT_TRUE(list().inlineEditor().has_value()) << "Escape closed only the list";
    EXPECT_EQ(list().inlineEditor()->actionParams.value(u"mode"_s), JSONValue(u"loud"_s));

    // The number typed is the number saved when Return follows at once.
    PluginFieldRow *count = fieldRow(u"count"_s);
    ASSERT_NE(count, nullptr);
    // The offscreen platform leaves the closed list as the active window.
    QApplication::setActiveWindow(view->editorSheet());
    count->focusTextField();
    ASSERT_TRUE(count->textField()->hasFocus());
    count->textField()->selectAll();
    typeText(u"42"_s);
    EXPECT_EQ(count->textField()->text(), u"42"_s);
    EXPECT_EQ(list().inlineEditor()->actionParams.value(u"count"_s), JSONValue(42)) << "the draft follows the typing";
    key(Qt::Key_Return);
    settle();
    EXPECT_FALSE(list().isEditorSheetPresented()) << "Return saved the card";
    const std::optional<ConfigItem> saved = storedNamed(u"Terminal Flag A"_s);
    ASSERT_TRUE(saved.has_value());
    ASSERT_TRUE(saved->action.has_value());
    EXPECT_EQ(saved->action->params.value(u"count"_s), JSONValue(42));
    EXPECT_EQ(saved->action->params.value(u"mode"_s), JSONValue(u"loud"_s));
}

TEST_F(KeyboardEditingTest, KeysTypedBehindTheSpaceThatOpensAListAreTheLists)
{
    press({ u"cmd+n"_s });
    ASSERT_NE(card(), nullptr);
    chooseTheFirstActionType();
    ASSERT_EQ(list().inlineEditor()->selectedActionKey, kCountKey);
    PluginFieldRow *mode = fieldRow(u"mode"_s);
    ASSERT_NE(mode, nullptr);
    mode->picker()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(mode->picker()->hasFocus());
    const InlineActionEditorState before = *list().inlineEditor();

    // Typed at once, the keys behind Space were sent to the sheet's window before the list took the
    // keyboard. Return chooses in the list as it closes it; the sheet must not take it as well.
    QWindow *sheet = view->editorSheet()->windowHandle();
    ASSERT_NE(sheet, nullptr);
    for (const Qt::Key code : { Qt::Key_Space, Qt::Key_Down, Qt::Key_Return })
        QTest::keyClick(sheet, code);
    settle();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    ASSERT_TRUE(list().inlineEditor().has_value()) << "the card closed";
    EXPECT_EQ(list().inlineEditor()->actionParams.value(u"mode"_s), JSONValue(u"slow"_s));
    EXPECT_EQ(list().inlineEditor()->keys, before.keys);
    EXPECT_FALSE(card()->actionTypePicker()->isVisible()) << "Return went back to the action types";
    EXPECT_FALSE(card()->recorder()->controller().isRecording()) << "Return started the trigger recorder";
}

TEST_F(KeyboardEditingTest, ShiftTAndShiftAActWhenNoTextFieldHasTheKeyboard)
{
    press({ u"cmd+n"_s });
    ASSERT_NE(card(), nullptr);
    chooseTheFirstActionType();
    ASSERT_FALSE(card()->actionTypePicker()->isVisible());
    if (QWidget *focus = QApplication::focusWidget())
        focus->clearFocus();

    QTest::keyClick(QApplication::activeWindow(), 'A', Qt::ShiftModifier);
    settle();
    EXPECT_TRUE(card()->actionTypePicker()->isVisible()) << "shift+a is Edit Action outside text fields";
}

TEST_F(KeyboardEditingTest, ASheetClosedWhileItsRecorderListensGoesBeforeTheScreensModel)
{
    press({ u"cmd+n"_s });
    ASSERT_NE(card(), nullptr);
    chooseTheFirstActionType();
    if (QWidget *focus = QApplication::focusWidget())
        focus->clearFocus();
    QTest::keyClick(QApplication::activeWindow(), 'T', Qt::ShiftModifier);
    settle();
    ASSERT_TRUE(card()->recorder()->controller().isRecording());

    // Closed, and the window torn down before the event loop deletes the closed sheet (a quit
    // right after the sheet went): its listening recorder restores the keys through the model.
    list().closeActionEditor();
    ASSERT_EQ(view->editorSheet(), nullptr);
    delete view;
    view = nullptr;
}

TEST_F(KeyboardEditingTest, SaveErrorAlertAnswersReturnAndKeepsTheDraft)
{
    list().selectRowFromHint(row(u"Solo"_s).id);
    press({ u"return"_s });
    ASSERT_NE(card(), nullptr);
    m_storage->writeError = ConfigStorageProviderError::fileSystem(
        u"Could not write"_s, u"/x/config.json"_s, u"No space left on device"_s, 28);
    press({ u"t"_s });
    key(Qt::Key_Return);
    settle();
    QMessageBox *alert = view->saveErrorAlert();
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(alert->isVisible());

    QTest::keyClick(alert, Qt::Key_Return);
    settle();
    EXPECT_EQ(view->saveErrorAlert(), nullptr) << "Return dismissed the alert";
    EXPECT_FALSE(list().isSaveErrorPresented());
    ASSERT_TRUE(list().inlineEditor().has_value()) << "the draft stays for another try";
    EXPECT_FALSE(list().inlineEditor()->isEnabled);

    m_storage->writeError.reset();
    // The offscreen platform hands no activation back when the alert closes.
    QApplication::setActiveWindow(view->editorSheet());
    key(Qt::Key_Return);
    settle();
    EXPECT_FALSE(list().isEditorSheetPresented());
    EXPECT_FALSE(storedNamed(u"Solo"_s)->isEnabled);
}

// A row's badge is drawn exactly while the registry takes its keys: while the trigger recorder has
// the keyboard the picker publishes no row hints, so "f" and the label would open hint mode and
// press whatever the labels there name (the Close button among them).
TEST_F(KeyboardEditingTest, ATypeBadgeIsDrawnOnlyWhileItsKeysChooseTheType)
{
    press({ u"cmd+n"_s });
    ASSERT_NE(card(), nullptr);
    ActionTypeRow *row = card()->actionTypePicker()->row(kCountKey);
    ASSERT_NE(row, nullptr);
    const auto badgeAgreesWithTheRegistry = [&] {
        const QList<ShortcutRowHintBinding> &accepted = nav.registry->rowHintBindings();
        const bool accepts = std::any_of(accepted.begin(), accepted.end(),
            [&](const ShortcutRowHintBinding &binding) { return binding.id == kCountKey; });
        return row->badge()->isVisible() == accepts;
    };
    EXPECT_TRUE(row->badge()->isVisible());
    EXPECT_TRUE(badgeAgreesWithTheRegistry());

    QTest::keyClick(QApplication::activeWindow(), 'T', Qt::ShiftModifier);
    settle();
    ASSERT_TRUE(card()->recorder()->controller().isRecording());
    EXPECT_TRUE(badgeAgreesWithTheRegistry()) << "the badge is drawn while its keys do something else";

    key(Qt::Key_K, Qt::ControlModifier);
    key(Qt::Key_Return);
    settle();
    ASSERT_FALSE(card()->recorder()->controller().isRecording());
    EXPECT_EQ(list().inlineEditor()->keys, QStringList { u"ctrl+k"_s }) << "the recording was not stored";
    EXPECT_TRUE(row->badge()->isVisible()) << "the picker did not get its row hints back after the recording";
    EXPECT_TRUE(badgeAgreesWithTheRegistry());

    // What the badge shows chooses the type, and the recorded trigger stays.
    const QString sequence = row->badge()->binding().sequence;
    ASSERT_FALSE(sequence.isEmpty());
    typeText(sequence);
    settle();
    ASSERT_TRUE(list().inlineEditor().has_value()) << "the badge's keys closed the editor";
    EXPECT_EQ(list().inlineEditor()->selectedActionKey, kCountKey);
    EXPECT_EQ(list().inlineEditor()->keys, QStringList { u"ctrl+k"_s });
}

// A type chosen with Space on its focused row: the row goes with the picker, and the keys typed
// right behind the choice are the name, where the card shows the focus, not commands.
TEST_F(KeyboardEditingTest, KeysTypedRightAfterChoosingATypeOnItsRowAreTheName)
{
    press({ u"cmd+n"_s });
    ASSERT_NE(card(), nullptr);
    ActionTypeRow *row = card()->actionTypePicker()->row(kCountKey);
    ASSERT_NE(row, nullptr);
    row->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(row->hasFocus());

    key(Qt::Key_Space);
    typeText(u"SendX"_s);
    settle();
    ASSERT_TRUE(list().inlineEditor().has_value()) << "the letters closed the editor";
    EXPECT_EQ(list().inlineEditor()->selectedActionKey, kCountKey);
    ASSERT_NE(card()->plainNameField(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), card()->plainNameField());
    EXPECT_EQ(list().inlineEditor()->name, u"SendX"_s);
    EXPECT_FALSE(card()->actionTypePicker()->isVisible());
    EXPECT_FALSE(card()->recorder()->controller().isRecording());
}

// A key cap names a key that acts. Where a text field or the trigger recorder takes the letters,
// t and shift+t type one there instead of toggling Enabled or editing the trigger: their caps are
// not drawn, and come back once the keys are the card's again.
TEST_F(KeyboardEditingTest, TKeyCapsAreHiddenWhileAFieldOrTheRecorderTakesTheLetters)
{
    enum class Taker { nameField, recorder };
    const struct
    {
        const char *name;
        bool isGroup;
        Taker taker;
    } rows[] = {
        { "group card, which opens with the caret in its name", true, Taker::nameField },
        { "action card, its name field focused with e n", false, Taker::nameField },
        { "group card, recording after Escape and shift+t", true, Taker::recorder },
        { "action card, recording after shift+t", false, Taker::recorder },
    };
    for (const auto &entry : rows) {
        SCOPED_TRACE(entry.name);
        ConfigListEditorSheet *sheet = openCard(entry.isGroup, true);
        ASSERT_NE(sheet, nullptr);
        QLineEdit *field = entry.isGroup ? sheet->groupCard()->nameField() : card()->plainNameField();
        InlineShortcutRecorder *recorder = entry.isGroup ? sheet->groupCard()->recorder() : card()->recorder();
        QList<ShortcutActionButton *> caps { entry.isGroup ? sheet->groupCard()->editTriggerButton()
                                                           : card()->editTriggerButton() };
        if (!entry.isGroup)
            caps.append(sheet->footer()->statusButton());
        ASSERT_NE(field, nullptr);
        ASSERT_FALSE(caps.contains(nullptr));
        ASSERT_EQ(QApplication::focusWidget(), field);
        const bool enabled = entry.isGroup || list().inlineEditor()->isEnabled;
        const auto capsShown = [&](bool shown) {
            for (ShortcutActionButton *button : caps)
                EXPECT_EQ(!button->keyCapText().isEmpty(), shown)
                    << button->title().toStdString() << ": " << button->keyCapText().toStdString();
        };

        if (entry.taker == Taker::nameField) {
            capsShown(false);
            const QString name = field->text();
            QTest::keyClick(field, 'T', Qt::ShiftModifier);
            QTest::keyClick(field, 't');
            settle();
            EXPECT_EQ(field->text(), name + u"Tt"_s) << "shift+t and t are letters of the name";
            key(Qt::Key_Escape);
            settle();
            ASSERT_NE(QApplication::focusWidget(), field);
        } else {
            key(Qt::Key_Escape);
            settle();
            ASSERT_NE(QApplication::focusWidget(), field);
            capsShown(true);
            key(Qt::Key_T, Qt::ShiftModifier);
            settle();
            ASSERT_TRUE(recorder->controller().isRecording());
            capsShown(false);
            key(Qt::Key_T);
            key(Qt::Key_Return);
            settle();
            ASSERT_FALSE(recorder->controller().isRecording());
            const QStringList keys = entry.isGroup ? list().groupEditor()->keys : list().inlineEditor()->keys;
            EXPECT_EQ(keys, QStringList { u"t"_s }) << "t is the recorded step";
        }
        if (!entry.isGroup)
            EXPECT_EQ(list().inlineEditor()->isEnabled, enabled) << "t toggled Enabled behind the letters";
        capsShown(true);
        if (!entry.isGroup) {
            key(Qt::Key_T);
            settle();
            EXPECT_NE(list().inlineEditor()->isEnabled, enabled) << "with its cap drawn, t toggles Enabled";
        }

        list().closeEditors();
        settle();
        activateTheMainWindow();
    }
}

// The sheet's footer draws [ESC] on Close and [Enter] on Save; while the trigger recorder listens
// Escape discards the recording and Return ends it, so the caps are not drawn then.
TEST_F(KeyboardEditingTest, CloseAndSaveKeyCapsAreHiddenWhileTheRecorderListens)
{
    for (const bool isGroup : { true, false }) {
        SCOPED_TRACE(isGroup ? "group card" : "action card");
        ConfigListEditorSheet *sheet = openCard(isGroup, false);
        ASSERT_NE(sheet, nullptr);
        if (isGroup) {
            key(Qt::Key_Escape); // out of the name field, where the group card opens
            settle();
        }
        InlineShortcutRecorder *recorder = isGroup ? sheet->groupCard()->recorder() : card()->recorder();
        const auto capsShown = [&] {
            return QStringList { sheet->footer()->cancelButton()->keyCapText(),
                sheet->footer()->confirmButton()->keyCapText() };
        };
        const QStringList drawn { u"[ESC]"_s, u"[Enter]"_s };
        const QStringList none { QString(), QString() };
        ASSERT_EQ(capsShown(), drawn);

        key(Qt::Key_T, Qt::ShiftModifier);
        settle();
        ASSERT_TRUE(recorder->controller().isRecording());
        EXPECT_EQ(capsShown(), none);
        key(Qt::Key_J, Qt::ControlModifier);
        key(Qt::Key_Escape);
        settle();
        ASSERT_FALSE(recorder->controller().isRecording());
        EXPECT_TRUE(list().isEditorSheetPresented()) << "Escape discarded the recording, not the editor";
        EXPECT_EQ(capsShown(), drawn);

        key(Qt::Key_T, Qt::ShiftModifier);
        settle();
        EXPECT_EQ(capsShown(), none);
        key(Qt::Key_J, Qt::ControlModifier);
        key(Qt::Key_Return);
        settle();
        ASSERT_FALSE(recorder->controller().isRecording());
        EXPECT_TRUE(list().isEditorSheetPresented()) << "Return ended the recording, it saved nothing";
        EXPECT_EQ(capsShown(), drawn);
        // The footer makes room for the caps again: they lie inside it, at its trailing edge.
        const QRect confirm = sheet->footer()->confirmButton()->geometry();
        EXPECT_EQ(confirm.right(), sheet->footer()->width() - 1);
        EXPECT_EQ(confirm.width(), sheet->footer()->confirmButton()->sizeHint().width());

        list().closeEditors();
        settle();
        activateTheMainWindow();
    }
}

// Escape takes the keyboard out of a field; the keys typed next still act on the card (t toggles
// Enabled, shift+t edits the trigger, Escape closes), and the card shows that it has them.
TEST_F(KeyboardEditingTest, TheCardShowsItHasTheKeyboardOnceEscapeLeftAField)
{
    for (const bool isGroup : { true, false }) {
        SCOPED_TRACE(isGroup ? "group card's name" : "action card's name");
        ConfigListEditorSheet *sheet = openCard(isGroup, true);
        ASSERT_NE(sheet, nullptr);
        QWidget *cardWidget = sheet->card();
        QLineEdit *field = isGroup ? sheet->groupCard()->nameField() : card()->plainNameField();
        ASSERT_NE(field, nullptr);
        ASSERT_EQ(QApplication::focusWidget(), field);
        const int scrolled = sheet->scrollArea()->verticalScrollBar()->value();

        key(Qt::Key_Escape);
        settle();
        EXPECT_TRUE(list().isEditorSheetPresented()) << "the first Escape only leaves the field";
        EXPECT_EQ(QApplication::focusWidget(), cardWidget) << "the keyboard is nowhere to be seen";
        EXPECT_EQ(sheet->scrollArea()->verticalScrollBar()->value(), scrolled) << "the card scrolled away";
        const QImage focused = cardWidget->grab().toImage();
        cardWidget->clearFocus();
        settle();
        EXPECT_NE(cardWidget->grab().toImage(), focused) << "the card looks the same without the keyboard";
        cardWidget->setFocus();
        settle();

        if (isGroup) {
            key(Qt::Key_T, Qt::ShiftModifier);
            settle();
            EXPECT_TRUE(sheet->groupCard()->recorder()->controller().isRecording()) << "shift+t edits the trigger";
            key(Qt::Key_Escape);
            settle();
        } else {
            const bool enabled = list().inlineEditor()->isEnabled;
            key(Qt::Key_T);
            settle();
            EXPECT_NE(list().inlineEditor()->isEnabled, enabled) << "t toggles Enabled";
        }
        key(Qt::Key_Escape);
        settle();
        EXPECT_FALSE(list().isEditorSheetPresented()) << "the next Escape closes the editor";
        activateTheMainWindow();
    }
}

// ctrl+w closes the editor as it closes the main window and Settings, whether a field has the
// keyboard or not; the draft goes as with Close.
TEST_F(KeyboardEditingTest, CtrlWClosesTheEditorAndDiscardsItsDraft)
{
    for (const bool inField : { true, false }) {
        SCOPED_TRACE(inField ? "typing the name" : "no field focused");
        press({ u"cmd+n"_s });
        chooseTheFirstActionType();
        key(Qt::Key_E);
        key(Qt::Key_N);
        typeText(u"Discarded"_s);
        settle();
        ConfigListEditorSheet *sheet = view->editorSheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_EQ(list().inlineEditor()->name, u"Discarded"_s);
        if (!inField) {
            key(Qt::Key_Escape);
            settle();
            ASSERT_TRUE(list().isEditorSheetPresented());
        }
        key(Qt::Key_W, Qt::ControlModifier);
        settle();
        EXPECT_FALSE(list().isEditorSheetPresented()) << "ctrl+w left the editor open";
        EXPECT_FALSE(storedNamed(u"Discarded"_s).has_value());
        EXPECT_EQ(nav.registry->currentScope(), AppKeyboardScope::mainList);
        activateTheMainWindow();
    }
}

// Settings opened over the editor sheet takes the keyboard scope; once the sheet is the active
// window again its keys are the editor's: Escape closes it.
TEST_F(KeyboardEditingTest, TheSheetTakesTheScopeBackWhenItIsActiveAgain)
{
    press({ u"cmd+n"_s });
    ConfigListEditorSheet *sheet = view->editorSheet();
    ASSERT_NE(sheet, nullptr);
    QApplication::setActiveWindow(sheet);
    settle();
    ASSERT_EQ(nav.registry->currentScope(), AppKeyboardScope::inlineEditor);

    QWidget settings;
    settings.show();
    QApplication::setActiveWindow(&settings);
    nav.registry->setCurrentScope(AppKeyboardScope::settingsGeneral);
    settle();
    settings.close();
    QApplication::setActiveWindow(sheet);
    settle();
    EXPECT_EQ(nav.registry->currentScope(), AppKeyboardScope::inlineEditor);
    if (QWidget *focus = QApplication::focusWidget())
        focus->clearFocus();
    key(Qt::Key_Escape);
    settle();
    EXPECT_FALSE(list().isEditorSheetPresented()) << "Escape did not close the editor";
}

/// Keys typed in one burst, with no turn of the event loop between them, starting on the main list:
/// an action whose effect lands a turn later ("e n" focuses the name field once it is laid out,
/// "slash" the search) must not let the keys behind it reach the widget that had the focus before.
struct KeyBurst
{
    std::string name;
    /// Types the burst; `typeRow` is "f" and the label of the only action type.
    std::function<void(KeyboardEditingTest &test, const QString &typeRow)> type;
    std::function<void(KeyboardEditingTest &test)> check;
};

void PrintTo(const KeyBurst &burst, std::ostream *out)
{
    *out << burst.name;
}

class KeyBurstTest : public KeyboardEditingTest, public testing::WithParamInterface<KeyBurst>
{ };

TEST_P(KeyBurstTest, KeysBehindADeferredFocusChangeReachTheNewFocusInOrder)
{
    const QString typeRow = typeRowSequence();
    ASSERT_FALSE(typeRow.isEmpty());
    GetParam().type(*this, typeRow);
    // Nothing ran between the keys; now the deferred work and the held keys get their turns.
    settle();
    nav.executor.advance(0.05);
    settle();
    nav.executor.advance(0.05);
    settle();
    EXPECT_FALSE(KeyHolds::of(*nav.registry).isHolding());
    GetParam().check(*this);
}

INSTANTIATE_TEST_SUITE_P(Bursts, KeyBurstTest,
    testing::Values(
        KeyBurst { "NewActionTypeThenNameWithCapitals",
            [](KeyboardEditingTest &t, const QString &typeRow) {
                t.key(Qt::Key_N, Qt::MetaModifier);
                t.typeText(typeRow);
                t.typeText(u"enTerminal Flag A"_s);
            },
            [](KeyboardEditingTest &t) {
                ASSERT_TRUE(t.list().inlineEditor().has_value());
                EXPECT_EQ(t.list().inlineEditor()->selectedActionKey, KeyboardEditingTest::kCountKey);
                EXPECT_EQ(t.list().inlineEditor()->name, u"Terminal Flag A"_s);
                ASSERT_NE(t.card(), nullptr);
                EXPECT_FALSE(t.card()->recorder()->controller().isRecording()) << "the T started the recorder";
                EXPECT_FALSE(t.card()->actionTypePicker()->isVisible()) << "the A opened the type picker";
                EXPECT_EQ(QApplication::focusWidget(), t.card()->plainNameField());
            } },
        KeyBurst { "TypeSearchThenFilterText",
            [](KeyboardEditingTest &t, const QString &) {
                t.key(Qt::Key_N, Qt::MetaModifier);
                t.key(Qt::Key_Slash);
                t.typeText(u"cou"_s);
            },
            [](KeyboardEditingTest &t) {
                ASSERT_NE(t.card(), nullptr);
                EXPECT_EQ(t.card()->actionTypePicker()->filterField()->text(), u"cou"_s);
                EXPECT_FALSE(t.list().inlineEditor()->selectedActionKey.has_value());
            } },
        KeyBurst { "ListSearchThenText",
            [](KeyboardEditingTest &t, const QString &) {
                t.key(Qt::Key_Slash);
                t.typeText(u"sol"_s);
            },
            [](KeyboardEditingTest &t) {
                EXPECT_EQ(t.list().searchText(), u"sol"_s);
                EXPECT_FALSE(t.list().inlineEditor().has_value());
            } },
        KeyBurst { "EditTriggerThenChordAndReturn",
            [](KeyboardEditingTest &t, const QString &typeRow) {
                t.key(Qt::Key_N, Qt::MetaModifier);
                t.typeText(typeRow);
                // Shift+T starts the recorder a turn later; the keys behind it are the trigger.
                t.key(Qt::Key_T, Qt::ShiftModifier);
                t.key(Qt::Key_K, Qt::ControlModifier);
                t.key(Qt::Key_J);
                t.key(Qt::Key_Return);
            },
            [](KeyboardEditingTest &t) {
                ASSERT_TRUE(t.list().inlineEditor().has_value());
                ASSERT_NE(t.card(), nullptr);
                EXPECT_FALSE(t.card()->recorder()->controller().isRecording()) << "Return did not end the recording";
                EXPECT_EQ(t.list().inlineEditor()->keys, (QStringList { u"ctrl+k"_s, u"j"_s }));
            } },
        KeyBurst { "EditActionThenTypeRowThenName",
            [](KeyboardEditingTest &t, const QString &typeRow) {
                t.key(Qt::Key_N, Qt::MetaModifier);
                t.typeText(typeRow);
                t.typeText(u"ea"_s);
                t.typeText(typeRow);
                t.typeText(u"enAll Tabs"_s);
            },
            [](KeyboardEditingTest &t) {
                ASSERT_TRUE(t.list().inlineEditor().has_value());
                EXPECT_EQ(t.list().inlineEditor()->selectedActionKey, KeyboardEditingTest::kCountKey);
                EXPECT_EQ(t.list().inlineEditor()->name, u"All Tabs"_s);
                ASSERT_NE(t.card(), nullptr);
                EXPECT_FALSE(t.card()->actionTypePicker()->isVisible());
            } }),
    [](const testing::TestParamInfo<KeyBurst> &info) { return info.param.name; });

} // namespace
} // namespace pellix
