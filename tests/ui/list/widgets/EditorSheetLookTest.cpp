// What a keyboard user sees in the editor sheet: every Tab stop of the group and action cards
// shows that it has the focus, and a long name stays inside the sheet. With PELLIX_SCREENSHOT_DIR
// set, each state is saved as a picture.

#include "navigation/widgets/ShortcutActionButton.h"
#include "ui/editors/action/InlineActionEditorRow.h"
#include "ui/editors/widgets/EditorSectionCard.h"
#include "ui/editors/widgets/InlineGroupEditorRow.h"
#include "ui/editors/widgets/InlineShortcutRecorder.h"
#include "ui/editors/widgets/TokenSequenceView.h"
#include "ui/list/widgets/ListViewFixture.h"

#include "navigation/widgets/Screenshot.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

class EditorSheetLookTest : public test::ListViewFixture
{
public:
    void SetUp() override
    {
        showAndAppear();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    ConfigListEditorSheet *openEditor(const QString &name)
    {
        list().selectRowFromHint(row(name).id);
        press({ u"return"_s });
        settle();
        return view->editorSheet();
    }

    /// The sheet's Tab stops in focus order.
    static QList<QWidget *> tabStops(QWidget *sheet)
    {
        QList<QWidget *> stops;
        for (QWidget *widget = sheet->nextInFocusChain(); widget && widget != sheet;
             widget = widget->nextInFocusChain()) {
            if (widget->window() != sheet || !widget->isVisible() || !widget->isEnabled())
                continue;
            if ((widget->focusPolicy() & Qt::TabFocus) != Qt::TabFocus || widget->focusProxy())
                continue;
            if (!stops.contains(widget))
                stops.append(widget);
        }
        return stops;
    }

    static QString describe(const QWidget *widget)
    {
        QString text = QString::fromLatin1(widget->metaObject()->className());
        if (!widget->accessibleName().isEmpty())
            text += u" \""_s + widget->accessibleName() + u'"';
        else if (const auto *button = qobject_cast<const ShortcutActionButton *>(widget))
            text += u" \""_s + button->title() + u'"';
        return text;
    }

    /// Each stop, focused, changes what the sheet shows; a picture of each is saved.
    void expectVisibleFocusOnEveryStop(ConfigListEditorSheet &sheet, const QString &prefix, int expectedStops)
    {
        sheet.activateWindow();
        QApplication::setActiveWindow(&sheet);
        settle();
        const QList<QWidget *> stops = tabStops(&sheet);
        QStringList names;
        for (const QWidget *stop : stops)
            names << describe(stop);
        EXPECT_EQ(stops.size(), expectedStops) << names.join(u", "_s).toStdString();
        // Tab goes down the card as it is drawn: a stop never comes after one drawn below it, nor
        // after one to its right on the same line.
        QWidget *content = sheet.scrollArea()->widget();
        const QWidget *previous = nullptr;
        for (const QWidget *stop : stops) {
            if (!content->isAncestorOf(stop))
                continue;
            if (previous) {
                const QRect before(previous->mapTo(content, QPoint(0, 0)), previous->size());
                const QRect now(stop->mapTo(content, QPoint(0, 0)), stop->size());
                const bool above = now.bottom() < before.top();
                const bool leftOnTheSameLine = now.top() <= before.bottom() && now.right() < before.left();
                EXPECT_FALSE(above || leftOnTheSameLine)
                    << describe(stop).toStdString() << " comes after " << describe(previous).toStdString() << " in: "
                    << names.join(u", "_s).toStdString();
            }
            previous = stop;
        }
        int index = 0;
        for (QWidget *stop : stops) {
            SCOPED_TRACE(describe(stop).toStdString());
            if (QWidget *focus = QApplication::focusWidget())
                focus->clearFocus();
            sheet.scrollArea()->ensureWidgetVisible(stop);
            settle();
            const QImage without = sheet.grab().toImage();
            stop->setFocus(Qt::TabFocusReason);
            settle();
            ASSERT_TRUE(stop->hasFocus());
            if (sheet.scrollArea()->widget()->isAncestorOf(stop)) {
                // In sight: inside the viewport and clear of the footer floating over its edge.
                const QRect onSheet(stop->mapTo(&sheet, QPoint(0, 0)), stop->size());
                const QWidget *footer = sheet.findChild<QWidget *>(u"EditorSheetFooter"_s);
                ASSERT_NE(footer, nullptr);
                EXPECT_GE(onSheet.top(), sheet.scrollArea()->mapTo(&sheet, QPoint(0, 0)).y());
                EXPECT_LE(onSheet.bottom(), footer->geometry().top()) << "the focused control is under the footer";
            }
            const QImage with = sheet.grab().toImage();
            EXPECT_NE(with, without) << "the focused control looks the same as before";
            // Taking the focus may scroll the sheet, which alone changes the picture: compare at the
            // same scroll too.
            stop->clearFocus();
            settle();
            EXPECT_NE(with, sheet.grab().toImage()) << "the focused control looks the same unfocused";
            stop->setFocus(Qt::TabFocusReason);
            settle();
            test::saveScreenshot(sheet, prefix + u"-focus-"_s + QString::number(++index));
        }
        if (QWidget *focus = QApplication::focusWidget())
            focus->clearFocus();
    }

    /// Nothing of the sheet's content lies past the visible width, and no sideways scrolling.
    static void expectEverythingInside(ConfigListEditorSheet &sheet)
    {
        QWidget *viewport = sheet.scrollArea()->viewport();
        EXPECT_LE(sheet.scrollArea()->widget()->width(), viewport->width());
        EXPECT_FALSE(sheet.scrollArea()->horizontalScrollBar()->isVisible());
        for (QWidget *widget : sheet.scrollArea()->widget()->findChildren<QWidget *>()) {
            if (!widget->isVisibleTo(&sheet))
                continue;
            const QRect inViewport(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
            EXPECT_LE(inViewport.right(), viewport->width()) << describe(widget).toStdString();
        }
    }
};

TEST_F(EditorSheetLookTest, ContentScrolledUnderTheFooterDoesNotShowThrough)
{
    ConfigListEditorSheet *sheet = openEditor(u"Solo"_s);
    ASSERT_NE(sheet, nullptr);
    const QWidget *footer = sheet->findChild<QWidget *>(u"EditorSheetFooter"_s);
    ASSERT_NE(footer, nullptr);
    // A loud colour over the whole viewport, the part under the footer included.
    QWidget *viewport = sheet->scrollArea()->viewport();
    auto *under = new QWidget(viewport);
    QPalette red = under->palette();
    red.setColor(QPalette::Window, Qt::red);
    under->setPalette(red);
    under->setAutoFillBackground(true);
    under->setGeometry(viewport->rect());
    under->show();
    settle();
    ASSERT_GT(QRect(viewport->mapTo(sheet, QPoint(0, 0)), viewport->size()).intersected(footer->geometry()).height(), 0)
        << "the footer floats over the viewport";

    const QImage image = sheet->grab().toImage();
    // In the footer's left margin, below its top line: nothing of its own is drawn there.
    const QPoint margin = footer->geometry().topLeft() + QPoint(4, footer->height() / 2);
    EXPECT_EQ(QColor(image.pixel(margin * image.devicePixelRatio())), footer->palette().color(QPalette::Window));
    delete under;
}

// Sheet widths: the default window makes the sheet its smallest, the hardest case for a long name.
const QString kLongWord = QString(80, u'W');
const QString kLongWords = u"Projects and folders that I open each and every morning, before the first coffee"_s;

TEST_F(EditorSheetLookTest, GroupCardShowsFocusOnEveryStopAndKeepsALongNameInside)
{
    ConfigListEditorSheet *sheet = openEditor(u"Apps"_s);
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(sheet->groupCard(), nullptr);
    // Name field, Edit trigger, the two switches, Close and Update.
    expectVisibleFocusOnEveryStop(*sheet, u"group-card"_s, 6);

    for (const QString &name : { kLongWord, kLongWords }) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_EQ(name.size(), 80);
        InlineGroupEditorState draft = *list().groupEditor();
        draft.name = name;
        list().setGroupEditor(draft);
        settle();
        expectEverythingInside(*sheet);
        EXPECT_TRUE(sheet->groupCard()->editTriggerButton()->isVisible());
    }
    test::saveScreenshot(*sheet, u"group-card-80-characters"_s);
}

TEST_F(EditorSheetLookTest, ActionCardShowsFocusOnEveryStopAndKeepsALongNameInside)
{
    installTestPlugin();
    ConfigListEditorSheet *sheet = openEditor(u"Solo"_s);
    ASSERT_NE(sheet, nullptr);
    InlineActionEditorRow *card = sheet->actionCard();
    ASSERT_NE(card, nullptr);
    InlineActionEditorState draft = *list().inlineEditor();
    draft.selectedActionKey = u"test.plugin::run"_s;
    draft.actionParams = { { u"command"_s, JSONValue(u"echo"_s) } };
    draft.name = u"Run"_s;
    list().setInlineEditor(draft);
    settle();
    // Edit trigger, the back button, the name field, the command field, Enabled, then the footer's
    // Close, Update and status buttons.
    expectVisibleFocusOnEveryStop(*sheet, u"action-card"_s, 8);

    for (const QString &name : { kLongWord, kLongWords }) {
        SCOPED_TRACE(name.toStdString());
        draft = *list().inlineEditor();
        draft.name = name;
        list().setInlineEditor(draft);
        settle();
        expectEverythingInside(*sheet);
        EXPECT_TRUE(card->editTriggerButton()->isVisible());
        EXPECT_TRUE(card->enabledSwitch()->isVisible());
    }
    test::saveScreenshot(*sheet, u"action-card-80-characters"_s);
}

// A trigger of many steps wraps onto more lines in both cards: the card stays inside the sheet and
// the Edit trigger button in sight, where the one row of chips widened the card past the window.
TEST_F(EditorSheetLookTest, ALongTriggerWrapsInsideTheCard)
{
    QStringList keys { u"ctrl+alt+shift+j"_s };
    for (int step = 0; step < 24; ++step)
        keys << (step % 3 == 0 ? u"cmd+shift+space"_s : QString(QChar(u'a' + step)));
    for (const QString &name : { u"Apps"_s, u"Solo"_s }) {
        SCOPED_TRACE(name.toStdString());
        ConfigListEditorSheet *sheet = openEditor(name);
        ASSERT_NE(sheet, nullptr);
        if (sheet->groupCard()) {
            InlineGroupEditorState draft = *list().groupEditor();
            draft.keys = keys;
            list().setGroupEditor(draft);
        } else {
            ASSERT_NE(sheet->actionCard(), nullptr);
            InlineActionEditorState draft = *list().inlineEditor();
            draft.keys = keys;
            list().setInlineEditor(draft);
        }
        settle();
        // The rows follow the width the card gives them, which a scroll bar the taller card needs
        // narrows in turn.
        settle();
        expectEverythingInside(*sheet);
        const ShortcutActionButton *edit
            = sheet->groupCard() ? sheet->groupCard()->editTriggerButton() : sheet->actionCard()->editTriggerButton();
        const InlineShortcutRecorder *recorder
            = sheet->groupCard() ? sheet->groupCard()->recorder() : sheet->actionCard()->recorder();
        EXPECT_TRUE(edit->isVisible());
        const int oneRow = recorder->tokenView()->heightAtWidth(QWIDGETSIZE_MAX);
        EXPECT_GT(recorder->tokenView()->height(), 2 * oneRow) << "the chips take more lines";
        const QRect chips(recorder->tokenView()->mapTo(recorder, QPoint(0, 0)), recorder->tokenView()->size());
        EXPECT_TRUE(recorder->rect().contains(chips)) << "every chip inside the recorder's frame";
        test::saveScreenshot(*sheet, u"long-trigger-"_s + name.toLower());
        list().closeEditors();
        settle();
    }
}

TEST_F(EditorSheetLookTest, ActionCardShowsFocusOnEveryKindOfParameterControl)
{
    // One field of each kind that brings a control of its own: the application chooser, a pop-up
    // list, a shortcut, a switch, and a folder path with its Choose button.
    installTestPlugin();
    const auto field = [](const QString &key, PluginFieldKind type) {
        PluginFieldSchema schema;
        schema.key = key;
        schema.title = key;
        schema.type = type;
        return schema;
    };
    PluginFieldSchema application = field(u"Application"_s, PluginFieldKind::Path);
    application.pathKind = PluginPathKind::Application;
    PluginFieldSchema choice = field(u"Send To"_s, PluginFieldKind::EnumChoice);
    choice.defaultValue = JSONValue(u"global"_s);
    choice.options = QList<PluginFieldOption> { { u"Whole system"_s, JSONValue(u"global"_s) },
        { u"Focused application"_s, JSONValue(u"local"_s) } };
    PluginFieldSchema folder = field(u"Folder"_s, PluginFieldKind::Path);
    folder.pathKind = PluginPathKind::Directory;
    PluginActionDescriptor every;
    every.id = u"every"_s;
    every.name = u"Every Control"_s;
    every.parametersSchema = { application, choice, field(u"Shortcut"_s, PluginFieldKind::Shortcut),
        field(u"Switch"_s, PluginFieldKind::Boolean), folder };
    PluginDescriptor &plugin = plugins.descriptors.first();
    plugin.manifest.actions.append(every);
    plugins.activePluginsByID.insert(plugin.manifest.id, plugin);

    ConfigListEditorSheet *sheet = openEditor(u"Solo"_s);
    ASSERT_NE(sheet, nullptr);
    InlineActionEditorState draft = *list().inlineEditor();
    draft.selectedActionKey = u"test.plugin::every"_s;
    draft.actionParams = {};
    list().setInlineEditor(draft);
    settle();
    // Edit trigger, the back button, the name field, Choose App, the list, the shortcut's text, the
    // switch, the folder's text and Choose button, Enabled, then the footer's Close, Update and
    // status buttons.
    expectVisibleFocusOnEveryStop(*sheet, u"action-card-fields"_s, 13);
}

} // namespace
} // namespace pellix
