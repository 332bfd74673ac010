// A keyboard-only journey through the editor on a real display: each bundled kind of action is
// added with keys typed at full speed through XTest (xdotool, no delay): the type by its row hint,
// the trigger recorded, a name with capitals, a pop-up list chosen with the arrows and Return, text
// ending in a number with Return at once. config.json must then hold what the card showed.
//
// The shell runs in this process so each step can wait for the card to reach its state before the
// next burst of keys; within a step the keys go out together. Screenshots go to <build>/screenshots.

#include "app/ContentView.h"
#include "app/MainWindow.h"
#include "app/PellixApplication.h"
#include "commands/plugins/PluginManager.h"
#include "config/ConfigFileDocument.h"
#include "config/SettingsUserDefaults.h"
#include "engine/HotkeyManager.h"
#include "navigation/AppActionRegistry.h"
#include "navigation/widgets/KeyboardRouter.h"
#include "ui/editors/ActionTypeHintList.h"
#include "ui/editors/action/ActionTypePicker.h"
#include "ui/editors/action/InlineActionEditorRow.h"
#include "ui/editors/forms/widgets/PluginActionFormView.h"
#include "ui/editors/forms/widgets/PluginFieldRow.h"
#include "ui/editors/forms/widgets/ShortcutValueInput.h"
#include "ui/editors/widgets/EditorSectionCard.h"
#include "ui/editors/widgets/InlineShortcutRecorder.h"
#include "ui/list/widgets/ConfigListEditorSheet.h"
#include "ui/list/widgets/ConfigListView.h"
#include "x11/app/AppTestSupport.h"
#include "x11/monitor/X11KeyTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

using namespace pellix;
using namespace pellix::test;
using namespace Qt::StringLiterals;

namespace {

/// xdotool with no delay between keys; waits for it to finish sending.
void xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(u"xdotool"_s, arguments);
    process.waitForFinished(5000);
}

/// Key names in xdotool's spelling, sent back to back.
void keys(const QStringList &names)
{
    xdotool(QStringList { u"key"_s, u"--delay"_s, u"0"_s } + names);
}

void typeText(const QString &text)
{
    xdotool({ u"type"_s, u"--delay"_s, u"0"_s, text });
}

void saveScreen(const QString &name)
{
    const QString folder = QStringLiteral(PELLIX_BINARY_DIR) + u"/screenshots"_s;
    QDir().mkpath(folder);
    QGuiApplication::primaryScreen()->grabWindow(0).save(folder + u'/' + name + u".png"_s);
}

class KeyboardEditingJourney : public testing::Test
{
protected:
    void SetUp() override
    {
        writeConfiguration({ groupItem(u"Tools"_s, { u"ctrl+alt+j"_s }) });
        SettingsUserDefaults::shared().remove(u"hasShownInitialWindow"_s);
        m_app = std::make_unique<PellixApplication>();
        m_app->start();
        ASSERT_TRUE(waitOnMain([this] { return m_app->hotkeyManager().isGlobalOn(); }, 8000));
        MainWindow *window = m_app->mainWindow();
        ASSERT_TRUE(waitOnMain([&] { return window->isVisible() && window->windowHandle()->isExposed(); }, 8000));
        xdotool({ u"windowactivate"_s, u"--sync"_s, QString::number(window->winId()) });
        ASSERT_TRUE(waitOnMain([&] { return window->isActiveWindow(); }, 8000));
        m_list = qobject_cast<ConfigListView *>(window->contentView()->listScreen());
        ASSERT_NE(m_list, nullptr);
    }

    void TearDown() override { m_app.reset(); }

    InlineActionEditorRow *card() const
    {
        ConfigListEditorSheet *sheet = m_list->editorSheet();
        return sheet && sheet->isVisible() ? sheet->actionCard() : nullptr;
    }

    std::optional<InlineActionEditorState> draft() const { return m_list->model().inlineEditor(); }

    PluginFieldRow *field(const QString &key) const
    {
        if (!card() || !card()->parametersForm())
            return nullptr;
        for (PluginFieldRow *row : card()->parametersForm()->findChildren<PluginFieldRow *>())
            if (row->field().key == key && row->isVisible())
                return row;
        return nullptr;
    }

    /// Opens a new action and chooses the type whose row reads `title` by "f" and its label.
    void startNewAction(const QString &title, const QString &key)
    {
        keys({ u"super+n"_s });
        ASSERT_TRUE(waitOnMain([this] { return card() && card()->actionTypePicker()->isVisible(); }, 5000))
            << "super+n opened no action card";
        AppActionRegistry &registry = AppActionRegistry::shared();
        QString sequence;
        ASSERT_TRUE(waitOnMain(
            [&] {
                for (const ShortcutRowHintBinding &binding : registry.rowHintBindings())
                    if (binding.title.endsWith(title))
                        sequence = binding.sequence;
                return !sequence.isEmpty();
            },
            5000))
            << "no row hint for " << title.toStdString();
        QStringList letters;
        for (const QChar letter : sequence)
            letters << QString(letter);
        keys(letters); // "f" and the label at once
        ASSERT_TRUE(waitOnMain([&] { return draft() && draft()->selectedActionKey == key; }, 5000))
            << "the row hint " << sequence.toStdString() << " did not choose " << key.toStdString();
        ASSERT_TRUE(waitOnMain([&] { return !card()->actionTypePicker()->isVisible(); }, 5000));
    }

    /// "f" and the label of the type row whose title ends with `title`, as the picker of a new sheet
    /// will show them.
    QStringList typeRowKeys(const QString &title) const
    {
        const QList<ActionTypeHintList::Item> types = ActionTypeHintList::items(
            PluginManager::actionReferences(m_app->pluginManager().registry().activePluginsByID));
        for (const ShortcutRowHintBinding &row : ActionTypeHintList::rowHintBindings(types))
            if (row.title.endsWith(title)) {
                QStringList letters;
                for (const QChar letter : row.sequence)
                    letters << QString(letter);
                return letters;
            }
        ADD_FAILURE() << "no type row ends with " << title.toStdString();
        return {};
    }

    /// Edit Trigger (shift+t) with no field focused, the chord and Return typed at once: the chord
    /// comes before the recorder has started, let alone taken the keyboard.
    void recordTrigger(const QString &chord, const QString &token)
    {
        if (QWidget *focus = QApplication::focusWidget(); focus && KeyboardRouter::isTextInputFocused())
            FAIL() << "a text field holds the keyboard: " << focus->metaObject()->className();
        keys({ u"shift+t"_s, chord, u"Return"_s });
        ASSERT_TRUE(waitOnMain(
            [&] { return draft() && draft()->keys == QStringList { token } && !card()->recorder()->controller().isRecording(); },
            5000))
            << "the trigger reads " << (draft() ? draft()->keys.join(u' ').toStdString() : std::string("(no draft)"));
    }

    /// "e" "n" to the name field, then the name typed at full speed.
    void typeName(const QString &name)
    {
        keys({ u"e"_s, u"n"_s });
        ASSERT_TRUE(waitOnMain(
            [&] {
                QWidget *focus = QApplication::focusWidget();
                return focus && card()->nameSection()->isAncestorOf(focus);
            },
            5000))
            << "e n did not reach the name field";
        typeText(name);
        ASSERT_TRUE(waitOnMain([&] { return draft()->name == name; }, 5000))
            << "the name reads " << draft()->name.toStdString();
    }

    /// Tab until the control is focused (at most a dozen stops).
    void tabTo(QWidget *control)
    {
        for (int step = 0; step < 12 && !control->hasFocus(); ++step) {
            keys({ u"Tab"_s });
            QWidget *before = QApplication::focusWidget();
            waitOnMain([&] { return QApplication::focusWidget() != before || control->hasFocus(); }, 2000);
        }
        ASSERT_TRUE(control->hasFocus()) << "Tab never reached " << control->metaObject()->className();
    }

    /// Return saves: the card closes and config.json holds the item under that name.
    ConfigItem saveWithReturnAndRead(const QString &name, const QStringList &extraKeysBefore = {})
    {
        saveScreen(u"journey-before-save-"_s + name.left(8));
        keys(extraKeysBefore + QStringList { u"Return"_s });
        EXPECT_TRUE(waitOnMain([this] { return !m_list->model().inlineEditor().has_value(); }, 5000))
            << "Return did not save the card";
        ConfigItem found;
        EXPECT_TRUE(waitOnMain(
            [&] {
                QFile file(configPath());
                if (!file.open(QIODevice::ReadOnly))
                    return false;
                const auto document = ConfigFileDocument::decode(file.readAll());
                if (!document.isOk())
                    return false;
                for (const ConfigItem &item : document.value().items)
                    if (item.name == name) {
                        found = item;
                        return true;
                    }
                return false;
            },
            5000))
            << "config.json has no item named " << name.toStdString();
        return found;
    }

    // The window-manager plugin is offered only with its command-line tool installed.
    StandInProgram m_aerospace { QStringLiteral("aerospace") };
    std::unique_ptr<PellixApplication> m_app;
    ConfigListView *m_list = nullptr;
};

TEST_F(KeyboardEditingJourney, KeysTypedTogetherWithTheKeyThatOpensTheSheetAreTheSheets)
{
    // One burst: super+n opens the sheet while the rest is already read or on its way, addressed to
    // the main window that the new sheet blocks. The type row, "e n" and a name with capitals must
    // all reach the sheet, in order.
    const QStringList row = typeRowKeys(u"Press Shortcut"_s);
    ASSERT_FALSE(row.isEmpty());
    keys(QStringList { u"super+n"_s } + row
        + QStringList { u"e"_s, u"n"_s, u"shift+t"_s, u"e"_s, u"r"_s, u"m"_s, u"space"_s, u"shift+a"_s });
    EXPECT_TRUE(waitOnMain(
        [&] {
            return draft() && draft()->selectedActionKey == u"core.shortcut::press"_s && draft()->name == u"Term A"_s;
        },
        8000))
        << "draft: "
        << (draft() ? "type " + draft()->selectedActionKey.value_or(u"none"_s).toStdString() + ", name \""
                       + draft()->name.toStdString() + "\""
                    : std::string("none"));
    ASSERT_NE(card(), nullptr);
    EXPECT_FALSE(card()->recorder()->controller().isRecording()) << "the T started the recorder";
}

TEST_F(KeyboardEditingJourney, EveryBundledKindIsAddedByKeysAndSavedAsShown)
{
    // Run Shell Command: a name with capitals, a command ending in a number, Return at once.
    startNewAction(u"Run Shell Command"_s, u"core.shell::run"_s);
    recordTrigger(u"ctrl+alt+1"_s, u"ctrl+alt+1"_s);
    typeName(u"Terminal Flag A"_s);
    PluginFieldRow *command = field(u"command"_s);
    ASSERT_NE(command, nullptr);
    tabTo(command->textField());
    typeText(u"echo 42"_s);
    ConfigItem shell = saveWithReturnAndRead(u"Terminal Flag A"_s);
    ASSERT_TRUE(shell.action.has_value());
    EXPECT_EQ(shell.keys, QStringList { u"ctrl+alt+1"_s });
    EXPECT_EQ(shell.action->pluginID, u"core.shell"_s);
    EXPECT_EQ(shell.action->params.value(u"command"_s), JSONValue(u"echo 42"_s));

    // Press Shortcut: "Send To" chosen in its pop-up list with Down and Return.
    startNewAction(u"Press Shortcut"_s, u"core.shortcut::press"_s);
    recordTrigger(u"ctrl+alt+2"_s, u"ctrl+alt+2"_s);
    typeName(u"Send Tab Right"_s);
    PluginFieldRow *shortcut = field(u"shortcut"_s);
    PluginFieldRow *sendTo = field(u"deliveryMode"_s);
    ASSERT_NE(shortcut, nullptr);
    ASSERT_NE(sendTo, nullptr);
    tabTo(sendTo->picker());
    keys({ u"space"_s });
    ASSERT_TRUE(waitOnMain([] { return QApplication::activePopupWidget() != nullptr; }, 3000))
        << "Space did not open the pop-up list";
    const int before = sendTo->picker()->currentIndex();
    keys({ u"Down"_s, u"Return"_s });
    ASSERT_TRUE(waitOnMain([] { return QApplication::activePopupWidget() == nullptr; }, 3000));
    ASSERT_TRUE(draft().has_value()) << "Return in the list saved the card";
    EXPECT_EQ(sendTo->picker()->currentIndex(), before + 1);
    const JSONValue chosenMode = draft()->actionParams.value(u"deliveryMode"_s);
    tabTo(shortcut->shortcutInput()->textField());
    typeText(u"ctrl+shift+k"_s);
    ConfigItem press = saveWithReturnAndRead(u"Send Tab Right"_s);
    ASSERT_TRUE(press.action.has_value());
    EXPECT_EQ(press.action->params.value(u"deliveryMode"_s), chosenMode);
    EXPECT_EQ(press.action->params.value(u"shortcut"_s), JSONValue(u"ctrl+shift+k"_s));

    // Switch Application: its name is required.
    startNewAction(u"Switch Application"_s, u"core.running-apps::switch"_s);
    recordTrigger(u"ctrl+alt+3"_s, u"ctrl+alt+3"_s);
    typeName(u"Apps A To Z"_s);
    ConfigItem switcher = saveWithReturnAndRead(u"Apps A To Z"_s);
    ASSERT_TRUE(switcher.action.has_value());
    EXPECT_EQ(switcher.action->pluginID, u"core.running-apps"_s);

    // AeroSpace Command: the operation picker, two steps down.
    startNewAction(u"AeroSpace Command"_s, u"core.aerospace::command"_s);
    recordTrigger(u"ctrl+alt+4"_s, u"ctrl+alt+4"_s);
    typeName(u"Focus Window B"_s);
    PluginFieldRow *operation = field(u"operation"_s);
    ASSERT_NE(operation, nullptr);
    tabTo(operation->picker());
    keys({ u"space"_s });
    ASSERT_TRUE(waitOnMain([] { return QApplication::activePopupWidget() != nullptr; }, 3000));
    keys({ u"Down"_s, u"Down"_s, u"Return"_s });
    ASSERT_TRUE(waitOnMain([] { return QApplication::activePopupWidget() == nullptr; }, 3000));
    ASSERT_TRUE(draft().has_value());
    const JSONValue chosenOperation = draft()->actionParams.value(u"operation"_s);
    EXPECT_NE(chosenOperation, JSONValue(u"focus-left"_s)) << "the choice moved off the default";
    ConfigItem aerospace = saveWithReturnAndRead(u"Focus Window B"_s);
    ASSERT_TRUE(aerospace.action.has_value());
    EXPECT_EQ(aerospace.action->params.value(u"operation"_s), chosenOperation);
    saveScreen(u"journey-list-after"_s);
}

} // namespace
