// The key-cap button: its sizes collapsed and expanded, its colours, truncation and plain tooltip.

#include "navigation/widgets/ShortcutActionButton.h"

#include "navigation/widgets/Screenshot.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace pellix::test {
namespace {

using namespace Qt::StringLiterals;
using Role = ShortcutActionButton::Role;

// Checks the key-cap button through its public getters, comparing size hints, shown title, colours
// and tooltip with values worked out from its own fonts and palette. The size tests change the
// expanded state first and read the hint afterwards, while the title tests also give the button a
// real width, by a resize or a layout, since the shown title depends on it. Buttons not yet on
// screen are measured straight after the change; the last test shows its button first and polls
// until the size arrives.
TEST(ShortcutActionButtonTest, CollapsedIsAKeyCapExpandedAddsTheTitleAndInsets)
{
    ShortcutActionButton button(u"E"_s, u"Edit"_s);
    EXPECT_EQ(button.keyCapText(), u"[E]"_s);
    const QSize collapsed = button.sizeHint();
    EXPECT_GE(collapsed.width(), 28);
    EXPECT_GE(collapsed.height(), 28);
    const qreal keyWidth = QFontMetricsF(ShortcutActionButton::keyCapFont()).horizontalAdvance(u"[E]"_s);
    // The hint is rounded up and never goes below 28: a key text 20.4 wide gives max(28, 21) = 28,
    // one 33.2 wide gives 34.
    EXPECT_EQ(collapsed.width(), std::max(28, qCeil(keyWidth))) << "no side inset while collapsed";
    button.resize(collapsed);
    EXPECT_TRUE(button.shownTitle().isEmpty());

    button.setExpanded(true);
    const qreal titleWidth = QFontMetricsF(ShortcutActionButton::titleFont()).horizontalAdvance(u"Edit"_s);
    // Key text, a gap of 5, the title and an inset of 8 on both sides are summed before rounding
    // up: 20.4 + 5 + 30.2 + 16 = 71.6 gives 72. Rounding each part separately could come out a
    // pixel wider.
    EXPECT_EQ(button.sizeHint().width(), qCeil(keyWidth + 5 + titleWidth + 2 * 8));
    button.resize(button.sizeHint());
    EXPECT_EQ(button.shownTitle(), u"Edit"_s);

    button.setExpanded(false);
    EXPECT_EQ(button.sizeHint(), collapsed);
}

TEST(ShortcutActionButtonTest, LooksOfTheKinds)
{
    QWidget row;
    auto *layout = new QHBoxLayout(&row);
    auto *collapsed = new ShortcutActionButton(u"E"_s, u"Edit"_s);
    auto *expanded = new ShortcutActionButton(u"E"_s, u"Edit"_s);
    expanded->setExpanded(true);
    auto *destructive = new ShortcutActionButton(u"D"_s, u"Delete"_s);
    destructive->setRole(Role::destructive);
    destructive->setExpanded(true);
    auto *prominent = new ShortcutActionButton(u"Enter"_s, u"Save"_s);
    prominent->setProminent(true);
    prominent->setExpanded(true);
    // Adding a button to the layout makes the row its parent, so the row deletes all four when the
    // test ends.
    for (ShortcutActionButton *button : { collapsed, expanded, destructive, prominent })
        layout->addWidget(button);
    row.show();
    EXPECT_EQ(collapsed->width(), collapsed->sizeHint().width());
    EXPECT_EQ(expanded->shownTitle(), u"Edit"_s) << "a layout gives an expanded button room for its title";
    saveScreenshot(row, u"shortcut-action-buttons"_s);
}

TEST(ShortcutActionButtonTest, LongTitleIsCutOnOneLine)
{
    ShortcutActionButton button(u"D"_s, u"Delete this entry and everything nested under it"_s);
    button.setExpanded(true);
    // No layout is involved, so the 120 pixels stand even though the full title needs more, which
    // forces the cut.
    button.resize(120, button.sizeHint().height());
    const QString shown = button.shownTitle();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(u'\n'));
    EXPECT_EQ(button.sizeHint().height(), 28) << "one line tall";
}

// The rows pin the order of precedence: an override beats the destructive red, which beats the
// prominent accent, and the secondary colour is what remains.
TEST(ShortcutActionButtonTest, ForegroundColourTable)
{
    ShortcutActionButton plain;
    // Accent and secondary come from a button's palette because they vary with the platform theme,
    // while the red is a fixed value.
    const QColor accent = plain.palette().color(QPalette::Highlight);
    const QColor secondary = plain.palette().color(QPalette::PlaceholderText);
    const QColor red(255, 59, 48);
    const QColor custom(10, 120, 30);
    struct Row
    {
        const char *what;
        Role role;
        bool prominent;
        std::optional<QColor> override;
        QColor expected;
    };
    const Row rows[] = {
        { "ordinary", Role::none, false, std::nullopt, secondary },
        { "prominent", Role::none, true, std::nullopt, accent },
        { "destructive", Role::destructive, false, std::nullopt, red },
        { "destructive wins over prominent", Role::destructive, true, std::nullopt, red },
        { "override wins over destructive", Role::destructive, true, custom, custom },
        { "override on an ordinary button", Role::none, false, custom, custom },
    };
    for (const Row &row : rows) {
        // A new button for each row keeps one row's role or override from leaking into the next.
        ShortcutActionButton button(u"X"_s, u"Title"_s);
        button.setRole(row.role);
        button.setProminent(row.prominent);
        button.setForegroundColorOverride(row.override);
        EXPECT_EQ(button.foregroundColor(), row.expected) << row.what;
    }
}

TEST(ShortcutActionButtonTest, ClickRunsTheActionAndTooltipStaysPlain)
{
    ShortcutActionButton button(u"E"_s, u"Edit"_s);
    button.setHelpTitle(u"Edit <b>now</b> (E)"_s);
    EXPECT_EQ(button.helpTitle(), u"Edit <b>now</b> (E)"_s);
    // The tooltip holds the escaped form because Qt renders text that looks like markup as rich
    // text; the help title keeps the raw string.
    EXPECT_TRUE(button.toolTip().contains(u"&lt;b&gt;now&lt;/b&gt;"_s)) << "markup is shown, not applied";
    button.show();
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicked.size(), 1);
}

TEST(ShortcutActionButtonTest, ExpandingOnScreenEndsExpanded)
{
    ShortcutActionButton button(u"E"_s, u"Edit"_s);
    button.show();
    const QSize collapsed = button.sizeHint();
    button.setExpanded(true);
    // The hint is polled for up to two seconds, and growth of more than 20 pixels counts as
    // expanded: from 28, a width of 49 passes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return button.sizeHint().width() > collapsed.width() + 20; }, 2000));
    button.setExpanded(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return button.sizeHint() == collapsed; }, 2000));
}

} // namespace
} // namespace pellix::test
