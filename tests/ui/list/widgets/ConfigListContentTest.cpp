// The list's rows: what each kind of row shows, its icons, its buttons and menu, the hint targets
// of the rows on screen, and scrolling to the selection.

#include "navigation/AppActionRegistry.h"
#include "navigation/KeyLabels.h"
#include "navigation/widgets/ShortcutActionButton.h"
#include "ui/list/HierarchyRowPresentation.h"
#include "ui/list/widgets/ConfigListRowModel.h"
#include "ui/list/widgets/HierarchyRowDelegate.h"
#include "ui/list/widgets/ListSymbols.h"
#include "ui/list/widgets/ListViewFixture.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPropertyAnimation>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// Checks the rows of the list at three levels: the plain functions that turn a HierarchyNode into
// texts and rectangles, the row icons painted into an off-screen image, and the live content
// widget in the fixture's window. The widget tests put items into the fixture's manager, show the
// view, then change the list model by selection, search text or a row request. Scroll requests run
// on the clock of nav.executor, which a test moves by hand, while buttons and hint targets are
// read after settle(). Results come from the row model, the scroll bar and the hint registry.
class ConfigListContentTest : public test::ListViewFixture
{
public:
    /// Sixty actions under "ctrl+l", enough rows to scroll.
    void useManyRows()
    {
        QList<ConfigItem> items = sampleItems();
        for (int i = 0; i < 60; ++i) {
            ConfigItem item = test::makeItem("00000000-0000-0000-0000-000000000000", "Row", { u"ctrl+l"_s });
            // Each item needs an id of its own, because rows, selection and scroll requests find a
            // row by its id.
            item.id = QUuid::createUuid();
            // Padded to two digits, so the search text "Row 0" used below keeps Row 00 to Row 09
            // and drops Row 10 to Row 59.
            item.name = u"Row %1"_s.arg(i, 2, 10, QChar(u'0'));
            // The keys become "ctrl+l", "k00" up to "ctrl+l", "k59": one shared prefix and no two
            // items with the same path.
            item.keys.append(u"k%1"_s.arg(i, 2, 10, QChar(u'0')));
            items.append(item);
        }
        // The items are handed over as one document, the sample items first, so a test can still
        // find rows such as Apps above the sixty.
        manager->applyDocument(items, {});
    }

    QString rowNamed(const QString &name) const { return row(name).id; }
    ConfigListContent *content() const { return view->content(); }

    /// The scroll bar as it stands once a started scroll has run to its end.
    int finishScroll() const
    {
        // The animation runs on Qt's timer and not on the executor's clock, so it is moved to its
        // end here instead of being waited for. One that is not running is left alone, which lets
        // a test call this where no scroll is expected.
        QPropertyAnimation *animation = view->content()->scrollAnimation();
        if (animation->state() == QAbstractAnimation::Running)
            animation->setCurrentTime(animation->duration());
        return view->content()->verticalScrollBar()->value();
    }

    int rowOf(const char *id) const { return view->content()->rows().rowOf(rowID(id)); }
    QString intermediateID() const { return row(u"ctrl+k"_s).id; }
};

// Builds a node without a model. With an item the id is the item's own; without one it is a group
// id, and the missing item is what makes the row an intermediate group. The default name has
// blanks and a line break around it, so a caller has to trim it as the announced text needs.
HierarchyNode node(std::optional<ConfigItem> item, const QString &name = u"  Name \n"_s)
{
    HierarchyNode result;
    result.id = item ? uuidText(item->id) : u"group_ctrl+k"_s;
    result.name = name;
    // The item is moved away last, after the id has been read from it.
    result.item = std::move(item);
    return result;
}

// What each kind of row shows: icon kind, subtitle, key path and pause mark, indentation, buttons,
// context menu and the text a screen reader announces.
TEST(HierarchyRowPresentationTest, RowsOfEachKind)
{
    ConfigItem action = test::makeItem("00000000-0000-0000-0000-000000000001", "Run", { u"ctrl+j"_s, u"r"_s });
    // A copy that differs in the enabled flag alone, so the pause mark is the one difference its
    // row expects from that flag; the icon kind and the menu stay those of an action.
    ConfigItem disabled = action;
    disabled.isEnabled = false;
    ConfigItem group = test::makeItem("00000000-0000-0000-0000-000000000002", "Apps", { u"ctrl+j"_s }, ItemType::Group);
    const auto kindLabel = [](const ConfigItem &) -> std::optional<QString> { return u"Shell / Run"_s; };
    // Stands for an action that has no label for its kind: the subtitle is then absent, not empty,
    // and the announced text skips it without leaving a double comma.
    const auto noKindLabel = [](const ConfigItem &) -> std::optional<QString> { return std::nullopt; };
    // The sequence "fk" has to be announced as "f k", letter by letter, so a screen reader does
    // not read it as a word.
    const ShortcutRowHintBinding binding { {}, {}, u"fk"_s };

    struct Row
    {
        const char *name;
        HierarchyNode node;
        std::function<std::optional<QString>(const ConfigItem &)> kindLabel;
        int depth;
        HierarchyRowKind kind;
        std::optional<QString> subtitle;
        bool hasKeyPath;
        bool hasPauseMark;
        QStringList menu;
        QString accessible;
    };
    // Both groups are given a kind label too, yet expect their fixed subtitles: the label function
    // counts for actions only.
    const QList<Row> rows {
        { "action at the top", node(action), kindLabel, 0, HierarchyRowKind::action, u"Shell / Run"_s, true, false,
            { u"Edit"_s, u"Add to This Group"_s, u"Delete"_s }, u"Name, Shell / Run, Select row shortcut f k"_s },
        { "action without kind label", node(action), noKindLabel, 3, HierarchyRowKind::action, std::nullopt, true,
            false, { u"Edit"_s, u"Add to This Group"_s, u"Delete"_s }, u"Name, Select row shortcut f k"_s },
        { "disabled action", node(disabled), kindLabel, 1, HierarchyRowKind::action, u"Shell / Run"_s, true, true,
            { u"Edit"_s, u"Add to This Group"_s, u"Delete"_s }, u"Name, Shell / Run, Select row shortcut f k"_s },
        { "group", node(group), kindLabel, 0, HierarchyRowKind::group, u"Group"_s, true, false,
            { u"Edit"_s, u"Add to This Group"_s, u"Delete"_s }, u"Name, Group, Select row shortcut f k"_s },
        { "intermediate group", node(std::nullopt), kindLabel, 3, HierarchyRowKind::intermediateGroup,
            u"Intermediate group"_s, false, false, { u"Assign Label"_s, u"Add to This Group"_s },
            u"Name, Intermediate group, Select row shortcut f k"_s },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(hierarchyRowKind(row.node), row.kind);
        const std::optional<QString> subtitle = hierarchyRowSubtitle(row.node, row.kindLabel);
        EXPECT_EQ(subtitle, row.subtitle);
        QStringList menu;
        for (const HierarchyRowMenuEntry &entry : hierarchyRowMenuEntries(row.node))
            menu.append(entry.title);
        EXPECT_EQ(menu, row.menu);
        EXPECT_EQ(hierarchyRowAccessibilityText(row.node.name.trimmed(), subtitle, binding), row.accessible);

        // The item is tested before its flag is read, since an intermediate group has none; such a
        // row is never laid out as disabled.
        const bool isDisabled = row.node.item && !row.node.item->isEnabled;
        const QRectF rect(0, 0, 900, 40);
        const HierarchyRowLayout layout = HierarchyRowLayout::make(rect, row.depth, row.node.item.has_value(), isDisabled);
        // The hint column keeps its width at each depth, so the row labels stay in one line down
        // the list.
        EXPECT_EQ(layout.hintColumn.width(), 52);
        EXPECT_EQ(layout.indentation.width(), row.depth * 20.0);
        // The icon starts at 64 in a top row. A nested row adds 20 per level and 12 once: depth 1
        // gives 64 + 20 + 12 = 96, depth 3 gives 64 + 60 + 12 = 136.
        EXPECT_EQ(layout.icon.left(), 64 + (row.depth > 0 ? row.depth * 20 + 12 : 0));
        EXPECT_EQ(!layout.keyPath.isEmpty(), row.hasKeyPath);
        EXPECT_EQ(!layout.pauseMark.isEmpty(), row.hasPauseMark);
        // The last 168 of the 900 are kept for the buttons in each kind of row, starting at 732,
        // whether or not buttons are shown there.
        EXPECT_EQ(layout.actionColumn, QRectF(900 - 168, 0, 168, 40));
        // The key path may take between 220 and 360, and the text has to end before it starts. An
        // intermediate group has no key path, so there is nothing to measure.
        if (row.hasKeyPath) {
            EXPECT_GE(layout.keyPath.width(), 220);
            EXPECT_LE(layout.keyPath.width(), 360);
            EXPECT_LE(layout.text.right(), layout.keyPath.left());
        }
    }
    EXPECT_EQ(hierarchyRowAccessibilityText(u"System"_s, u""_s, std::nullopt), u"System"_s)
        << "an empty subtitle and no binding add nothing";
}

// A row's icon comes from the desktop's icon theme by its freedesktop name; where the theme has
// none (a bare window manager sets no theme), the list draws its own symbol in the row's colour.
TEST(HierarchyRowPresentationTest, RowIconsComeFromTheIconThemeElseAreDrawn)
{
    // The test brings its own icon theme on disk, so the outcome does not depend on the themes of
    // the machine it runs on.
    QTemporaryDir themes;
    ASSERT_TRUE(themes.isValid());
    const QDir theme(themes.filePath(u"pellix-test"_s));
    ASSERT_TRUE(theme.mkpath(u"16x16/actions"_s) && theme.mkpath(u"16x16/places"_s));
    QFile index(theme.filePath(u"index.theme"_s));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    // Qt finds a theme's icons through the directories named in index.theme; an icon in a
    // directory left out of that list would not be found.
    index.write("[Icon Theme]\nName=pellix-test\nDirectories=16x16/actions,16x16/places\n\n"
                "[16x16/actions]\nSize=16\nType=Fixed\n\n[16x16/places]\nSize=16\nType=Fixed\n");
    index.close();
    // An icon is one flat colour, so a single pixel of the painted result is enough to tell which
    // picture it came from.
    const auto writeIcon = [&](const QString &path, QColor colour) {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(colour);
        return image.save(theme.filePath(path));
    };
    const QColor run(0, 200, 0);
    const QColor folder(200, 0, 200);
    ASSERT_TRUE(writeIcon(u"16x16/actions/system-run.png"_s, run));
    ASSERT_TRUE(writeIcon(u"16x16/places/folder.png"_s, folder));

    // The search paths and the theme name belong to the whole process. They are kept here and put
    // back at the end, or later tests in this binary would paint with the test's theme.
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    const QColor drawn(10, 20, 250);
    /// The icon drawn in the middle of a clear 16 x 16 picture.
    const auto centreOf = [&](HierarchyRowKind kind) {
        QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        listsymbols::drawRowIcon(painter, kind, QRectF(0, 0, 16, 16), drawn);
        // Painting has to be finished before the pixel is read from the image.
        painter.end();
        return image.pixelColor(8, 8);
    };

    struct Row
    {
        HierarchyRowKind kind;
        QString name;
        QColor themed;
        int themedAlpha;
    };
    const Row rows[] = {
        { HierarchyRowKind::action, u"system-run"_s, run, 255 },
        { HierarchyRowKind::group, u"folder"_s, folder, 255 },
        { HierarchyRowKind::intermediateGroup, u"folder"_s, folder, 140 }, // faded: the secondary style
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        EXPECT_EQ(listsymbols::rowIconName(row.kind), row.name);

        QIcon::setThemeSearchPaths({ themes.path() });
        QIcon::setThemeName(u"pellix-test"_s);
        const QColor themed = centreOf(row.kind);
        // rgb() leaves the alpha out, so the colour is compared exactly and the fading apart from
        // it. Rounding in the premultiplied image is why the alpha gets a margin of 2: a 200 at
        // alpha 140 is held as about 110 and comes back as 200.
        EXPECT_EQ(themed.rgb(), row.themed.rgb()) << themed.name().toStdString();
        EXPECT_NEAR(themed.alpha(), row.themedAlpha, 2);

        // A theme without the icon: the symbol is drawn in the row's colour. The filled folder of an
        // intermediate group and the bolt of an action cover the middle; a group's folder is an outline.
        QIcon::setThemeName(u"pellix-absent"_s);
        // Checks the premise of the second half: if the icon were still found somewhere, the drawn
        // symbol would not be tested at all.
        ASSERT_FALSE(QIcon::hasThemeIcon(row.name));
        const QColor fallback = centreOf(row.kind);
        if (row.kind == HierarchyRowKind::group)
            EXPECT_EQ(fallback.alpha(), 0);
        else
            EXPECT_EQ(fallback.rgb(), drawn.rgb()) << fallback.name().toStdString();
    }
    QIcon::setThemeName(themeName);
    QIcon::setThemeSearchPaths(searchPaths);
}

TEST(HierarchyRowPresentationTest, ButtonLabelsFollowTheCatalogue)
{
    // The key cap shows a single capital letter while the help title spells out the whole
    // sequence, so Delete shows D although it takes two presses of d.
    EXPECT_EQ(hierarchyRowEditLabel(), (HierarchyRowButtonLabel { u"E"_s, u"Edit (E)"_s }));
    EXPECT_EQ(hierarchyRowDeleteLabel(), (HierarchyRowButtonLabel { u"D"_s, u"Delete (d > d)"_s }));
    // An action whose bindings lack the preferred token shows its first binding's key.
    EXPECT_EQ(hierarchyRowButtonLabel(AppActionID::openSettings, u"e"_s, u"E"_s, u"Settings"_s).keyLabel,
        displayKeyLabel(AppActionRegistry::descriptor(AppActionID::openSettings)->bindings.first().tokens().first(), {}));
}

TEST_F(ConfigListContentTest, ShowsOneRowPerVisibleNode)
{
    showAndAppear();
    ConfigListRowModel &rows = view->content()->rows();
    // The tester listens to the model's signals and ends the process at the first broken rule, so
    // the filtering further down is checked for correct row signals as well as for its counts.
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(rows.rowCount(), 6);
    EXPECT_EQ(rows.title(rowOf(kApps)), u"Apps"_s);
    // The expected text takes the first hint binding, which is right because Apps is the first row
    // of the sample.
    EXPECT_EQ(rows.data(rows.index(rowOf(kApps)), Qt::AccessibleTextRole).toString(),
        u"Apps, Group, Select row shortcut "_s + spacedHintSequence(nav.registry->rowHintBindings().first().sequence));

    list().setSearchText(u"term"_s);
    EXPECT_EQ(rows.rowCount(), 2) << "the group is kept as the ancestor of the match";
    list().setSearchText({});
    EXPECT_EQ(rows.rowCount(), 6);
}

} // namespace
} // namespace pellix

namespace pellix {
namespace {

TEST_F(ConfigListContentTest, ScrollRequestsCloseTogetherScrollOnceToTheLastTarget)
{
    useManyRows();
    showAndAppear();
    // The signal carries the id of the row scrolled to. Counting it tells one scroll from two,
    // which the bar's final position could not.
    QSignalSpy scrolls(view->content(), &ConfigListContent::scrolledToRow);
    QScrollBar *bar = view->content()->verticalScrollBar();
    // With a list that fits the window there would be nothing to scroll, and the checks below
    // would prove nothing.
    ASSERT_GT(bar->maximum(), 0);

    // The second request comes 5 ms after the first, while that one is still waiting, and takes
    // its place. Another 20 ms is enough for the one scroll that is left.
    list().selectRowFromHint(rowNamed(u"Row 30"_s));
    nav.executor.advance(0.005);
    list().selectRowFromHint(rowNamed(u"Row 50"_s));
    nav.executor.advance(0.02);
    ASSERT_EQ(scrolls.size(), 1);
    EXPECT_EQ(scrolls.first().at(0).toString(), rowNamed(u"Row 50"_s));
    finishScroll();
    const QRect shown = view->content()->visualRect(
        view->content()->rows().index(view->content()->rows().rowOf(rowNamed(u"Row 50"_s))));
    // The row's middle may miss the middle of the viewport by up to one row height.
    EXPECT_LE(std::abs(shown.center().y() - view->content()->viewport()->height() / 2), shown.height())
        << "the row comes to the middle";

    // The target is the row selected when the request came, even if the selection moves on.
    list().selectRowFromHint(rowNamed(u"Row 10"_s));
    list().setSelection({ rowNamed(u"Row 40"_s) });
    nav.executor.advance(0.02);
    ASSERT_EQ(scrolls.size(), 2);
    EXPECT_EQ(scrolls.last().at(0).toString(), rowNamed(u"Row 10"_s));
    finishScroll();

    // A target gone from the rows when the scroll runs leaves the list where it is.
    const int before = bar->value();
    list().selectRowFromHint(rowNamed(u"Row 59"_s));
    // Row 59 does not contain "Row 0", so it is filtered out between the request and the moment
    // the scroll would run.
    list().setSearchText(u"Row 0"_s);
    nav.executor.advance(0.02);
    EXPECT_EQ(scrolls.size(), 2);
    // The filtered list is shorter, so the bar may have to give way: the expected value is the old
    // one or the new maximum, whichever is smaller.
    EXPECT_EQ(finishScroll(), std::min(before, bar->maximum()));

    // A selection change alone does not scroll.
    list().setSearchText({});
    list().setSelection({ rowNamed(u"Row 55"_s) });
    nav.executor.advance(0.02);
    EXPECT_EQ(scrolls.size(), 2);
}

TEST_F(ConfigListContentTest, ScrollToARowTheBatchedLayoutHasNotReachedYet)
{
    QList<ConfigItem> items;
    for (int i = 0; i < 3000; ++i) {
        ConfigItem item = test::makeItem("00000000-0000-0000-0000-000000000000", "Row", {});
        item.id = QUuid::createUuid();
        item.name = u"Row %1"_s.arg(i, 4, 10, QChar(u'0'));
        // The three letters are the digits of i in base 26, so no two items share a path. For i =
        // 2999 they are "l" (115 % 26 = 11), "j" (9) and "e" (2999 / 676 = 4), and 4 * 676 + 11 *
        // 26 + 9 is 2999 again.
        item.keys = { u"ctrl+l"_s, QString(QChar(u'a' + i / 26 % 26)), QString(QChar(u'a' + i % 26)),
            QString(QChar(u'a' + i / 676)) };
        items.append(item);
    }
    manager->applyDocument(items, {});
    showAndAppear();
    QSignalSpy scrolls(view->content(), &ConfigListContent::scrolledToRow);
    // The last row is taken from the list model, as the order of the rows follows the hierarchy
    // and need not be that of the items. The node is copied to outlive later changes of the list.
    const FlatNode last = list().flatHierarchy().last();
    list().selectRowFromHint(last.node.id);
    // Each turn first lets the waiting request try, then lets Qt lay out more rows. The loop ends
    // with the first scroll, or after as many turns as the content itself allows for.
    for (int turn = 0; turn < ConfigListContent::kScrollLayoutAttempts && scrolls.isEmpty(); ++turn) {
        nav.executor.advance(ConfigListContent::kScrollDelaySeconds);
        QApplication::processEvents();
    }
    ASSERT_EQ(scrolls.size(), 1);
    // Nothing follows the last row, so it cannot come to the middle; the scroll stops at the end
    // of the bar.
    EXPECT_EQ(finishScroll(), view->content()->verticalScrollBar()->maximum()) << "the last row is scrolled to";
    EXPECT_TRUE(content()->anchoredRowIDs().contains(last.node.id));
}

TEST_F(ConfigListContentTest, RowsOnScreenOfferTheirHintTargetsWithTheirFrames)
{
    useManyRows();
    showAndAppear();
    ConfigListContent *content = view->content();
    // Asks the registry anew at each call, since the targets change with selection, hovering and
    // scrolling.
    const auto hintIDs = [this] { return QStringList(nav.registry->hintActions().keys()); };
    const QString apps = rowID(kApps);

    const QStringList anchored = content->anchoredRowIDs();
    ASSERT_FALSE(anchored.isEmpty());
    EXPECT_LT(anchored.size(), content->rows().rowCount()) << "only the rows on screen have widgets";
    for (const QString &id : anchored)
        EXPECT_TRUE(hintIDs().contains(hierarchyRowHintID(id, u"select"_s))) << id.toStdString();
    EXPECT_FALSE(hintIDs().contains(hierarchyRowHintID(rowNamed(u"Row 59"_s), u"select"_s)));
    EXPECT_FALSE(hintIDs().contains(hierarchyRowHintID(apps, u"edit"_s))) << "no buttons on an unselected row";

    // The pushed frame of a row's target is the row's rectangle in the window.
    const QRect rowRect = content->visualRect(content->rows().index(content->rows().rowOf(apps)));
    // visualRect() answers in viewport coordinates while the pushed frames are in the view's, so
    // the corner is mapped and the size kept.
    const QRect inWindow(content->viewport()->mapTo(view, rowRect.topLeft()), rowRect.size());
    // Without this flag the test would pass if the loop never met the row's target.
    bool found = false;
    for (const HintTargetGeometry &target : nav.registry->hintTargetGeometries()) {
        if (target.id == hierarchyRowHintID(apps, u"select"_s)) {
            found = true;
            EXPECT_EQ(target.frame.toRect(), inWindow);
            EXPECT_EQ(target.priority, 30);
            EXPECT_EQ(target.title, u"Apps"_s);
        }
    }
    EXPECT_TRUE(found);

    // The buttons and their targets follow a selection only once the pending work has run, hence
    // settle() before they are looked up.
    list().setSelection({ apps });
    settle();
    EXPECT_TRUE(hintIDs().contains(hierarchyRowHintID(apps, u"edit"_s)));
    EXPECT_TRUE(hintIDs().contains(hierarchyRowHintID(apps, u"delete"_s)));
    ASSERT_NE(content->editButton(apps), nullptr);
    EXPECT_EQ(content->editButton(apps)->keyCapText(), u"[E]"_s);
    EXPECT_EQ(content->deleteButton(apps)->helpTitle(), u"Delete (d > d)"_s);

    // An intermediate group offers Edit (its label) but no Delete.
    const QString prefix = row(u"ctrl+k"_s).id;
    list().setSelection({ prefix });
    settle();
    EXPECT_FALSE(hintIDs().contains(hierarchyRowHintID(apps, u"edit"_s))) << "leaving a row takes its buttons away";
    EXPECT_TRUE(hintIDs().contains(hierarchyRowHintID(prefix, u"edit"_s)));
    EXPECT_FALSE(hintIDs().contains(hierarchyRowHintID(prefix, u"delete"_s)));
    content->editButton(prefix)->click();
    ASSERT_TRUE(list().groupEditor().has_value()) << "Edit on an intermediate group opens the label editor";
    // There is no item behind the prefix yet, so the editor opens without an existing id.
    EXPECT_FALSE(list().groupEditor()->existingItemID.has_value());
    list().closeEditors();
    settle();

    // Hovering shows the buttons of a row without selecting it.
    content->setHoveredRow(content->rows().rowOf(rowID(kSolo)));
    settle();
    EXPECT_NE(content->editButton(rowID(kSolo)), nullptr);
    EXPECT_EQ(list().selection(), QStringList { prefix });
    // -1 stands for no hovered row and takes the buttons away again, as the row was never
    // selected.
    content->setHoveredRow(-1);
    settle();
    EXPECT_EQ(content->editButton(rowID(kSolo)), nullptr);

    // Scrolled to the end, the first rows' targets are gone and the last rows' are there.
    content->verticalScrollBar()->setValue(content->verticalScrollBar()->maximum());
    settle();
    EXPECT_FALSE(hintIDs().contains(hierarchyRowHintID(apps, u"select"_s)));
    EXPECT_TRUE(hintIDs().contains(hierarchyRowHintID(rowNamed(u"Row 59"_s), u"select"_s)));
}

TEST_F(ConfigListContentTest, ContextMenuPerRowKind)
{
    showAndAppear();
    ConfigListContent *content = view->content();
    // The menu is built but not opened, so no event loop blocks the test. It gets no parent, which
    // leaves its deletion to the unique_ptr.
    const auto titles = [content](int row) {
        std::unique_ptr<QMenu> menu(content->makeContextMenu(row, nullptr));
        QStringList result;
        for (QAction *action : menu->actions())
            result.append(action->text());
        return result;
    };
    EXPECT_EQ(titles(content->rows().rowOf(rowID(kSolo))),
        (QStringList { u"Edit"_s, u"Add to This Group"_s, u"Delete"_s }));
    const int prefix = content->rows().rowOf(row(u"ctrl+k"_s).id);
    EXPECT_EQ(titles(prefix), (QStringList { u"Assign Label"_s, u"Add to This Group"_s }));

    std::unique_ptr<QMenu> menu(content->makeContextMenu(content->rows().rowOf(rowID(kApps)), nullptr));
    // Entry 1 is "Add to This Group", by the order checked above.
    menu->actions().at(1)->trigger();
    ASSERT_TRUE(list().inlineEditor().has_value()) << "Add to This Group starts an action under the group";
    // The new action's draft starts with the group's own keys, so it lands under that group once
    // further keys are added.
    EXPECT_EQ(list().inlineEditor()->keys, QStringList { u"ctrl+j"_s });
}

} // namespace
} // namespace pellix
