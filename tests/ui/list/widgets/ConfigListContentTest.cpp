// The list's rows: what each kind of row shows, its buttons and menu, the hint targets of the rows
// on screen, and scrolling to the selection.

#include "navigation/AppActionRegistry.h"
#include "navigation/KeyLabels.h"
#include "navigation/widgets/ShortcutActionButton.h"
#include "ui/list/HierarchyRowPresentation.h"
#include "ui/list/widgets/ConfigListRowModel.h"
#include "ui/list/widgets/HierarchyRowDelegate.h"
#include "ui/list/widgets/ListViewFixture.h"

#include <QAbstractItemModelTester>
#include <QMenu>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

class ConfigListContentTest : public test::ListViewFixture
{
public:
    int rowOf(const char *id) const { return view->content()->rows().rowOf(rowID(id)); }
    QString intermediateID() const { return row(u"ctrl+k"_s).id; }
};

HierarchyNode node(std::optional<ConfigItem> item, const QString &name = u"  Name \n"_s)
{
    HierarchyNode result;
    result.id = item ? uuidText(item->id) : u"group_ctrl+k"_s;
    result.name = name;
    result.item = std::move(item);
    return result;
}

// What each kind of row shows: icon kind, subtitle, key path and pause mark, indentation, buttons,
// context menu and the text a screen reader announces.
TEST(HierarchyRowPresentationTest, RowsOfEachKind)
{
    ConfigItem action = test::makeItem("00000000-0000-0000-0000-000000000001", "Run", { u"ctrl+j"_s, u"r"_s });
    ConfigItem disabled = action;
    disabled.isEnabled = false;
    ConfigItem group = test::makeItem("00000000-0000-0000-0000-000000000002", "Apps", { u"ctrl+j"_s }, ItemType::Group);
    const auto kindLabel = [](const ConfigItem &) -> std::optional<QString> { return u"Shell / Run"_s; };
    const auto noKindLabel = [](const ConfigItem &) -> std::optional<QString> { return std::nullopt; };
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

        const bool isDisabled = row.node.item && !row.node.item->isEnabled;
        const QRectF rect(0, 0, 900, 40);
        const HierarchyRowLayout layout = HierarchyRowLayout::make(rect, row.depth, row.node.item.has_value(), isDisabled);
        EXPECT_EQ(layout.hintColumn.width(), 52);
        EXPECT_EQ(layout.indentation.width(), row.depth * 20.0);
        EXPECT_EQ(layout.icon.left(), 64 + (row.depth > 0 ? row.depth * 20 + 12 : 0));
        EXPECT_EQ(!layout.keyPath.isEmpty(), row.hasKeyPath);
        EXPECT_EQ(!layout.pauseMark.isEmpty(), row.hasPauseMark);
        EXPECT_EQ(layout.actionColumn, QRectF(900 - 168, 0, 168, 40));
        if (row.hasKeyPath) {
            EXPECT_GE(layout.keyPath.width(), 220);
            EXPECT_LE(layout.keyPath.width(), 360);
            EXPECT_LE(layout.text.right(), layout.keyPath.left());
        }
    }
    EXPECT_EQ(hierarchyRowAccessibilityText(u"System"_s, u""_s, std::nullopt), u"System"_s)
        << "an empty subtitle and no binding add nothing";
}

TEST(HierarchyRowPresentationTest, ButtonLabelsFollowTheCatalogue)
{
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
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(rows.rowCount(), 6);
    EXPECT_EQ(rows.title(rowOf(kApps)), u"Apps"_s);
    EXPECT_EQ(rows.data(rows.index(rowOf(kApps)), Qt::AccessibleTextRole).toString(),
        u"Apps, Group, Select row shortcut "_s + spacedHintSequence(nav.registry->rowHintBindings().first().sequence));

    list().setSearchText(u"term"_s);
    EXPECT_EQ(rows.rowCount(), 2) << "the group is kept as the ancestor of the match";
    list().setSearchText({});
    EXPECT_EQ(rows.rowCount(), 6);
}

} // namespace
} // namespace pellix
