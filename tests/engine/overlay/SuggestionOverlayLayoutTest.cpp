/*
 * Checks the arithmetic that sizes and places the suggestion overlay, and the choice of the screen
 * it appears on. Layout cases go through SuggestionOverlayLayout::make with a measurer of fixed
 * character widths, so each expected size can be worked out by hand. The bridge tests cover the
 * one-point layout and its placement through frameOnScreen. The screen cases use plain rectangles
 * and list indexes, so no display is needed.
 */
#include "FixedWidthTextMeasurer.h"

#include "engine/overlay/OverlayScreenChoice.h"
#include "engine/overlay/SuggestionOverlayLayout.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// Sets only the key and, if given, the name; the other parts keep their defaults and add no width
// of their own.
SuggestionOptionPresentation row(const QString &key, std::optional<QString> name = std::nullopt)
{
    SuggestionOptionPresentation option;
    option.key = key;
    option.name = std::move(name);
    return option;
}

// Gives the rows consecutive letters as keys, so rows(3) has a, b and c. The short equal names
// keep width out of the cases that are about height.
QList<SuggestionOptionPresentation> rows(int count)
{
    QList<SuggestionOptionPresentation> result;
    for (int i = 0; i < count; ++i)
        result.append(row(QString(QChar(u'a' + i)), u"Row"_s));
    return result;
}

struct LayoutCase
{
    const char *name;
    QList<QString> sequence;
    QList<SuggestionOptionPresentation> options;
    std::optional<QString> title;
    // The usable screen area from which the maximum width and height are derived, not the size of
    // the window.
    QSizeF available;
    QSizeF windowSize;
    // Height of the visible list area. When the list scrolls this is what the window has left for
    // it, not the height of all rows.
    double listHeight;
    bool scrolls;
};

void PrintTo(const LayoutCase &c, std::ostream *os)
{
    *os << c.name;
}

class SuggestionOverlayLayoutTest : public testing::TestWithParam<LayoutCase>
{
};

TEST_P(SuggestionOverlayLayoutTest, SizesTheWindowAndTheList)
{
    const LayoutCase &c = GetParam();
    const test::FixedWidthTextMeasurer measurer;
    // A pure calculation: it needs neither a window nor a font, only the measurer.
    const auto layout = SuggestionOverlayLayout::make(c.sequence, c.options, c.title, c.available, measurer);
    EXPECT_EQ(layout.windowSize, c.windowSize);
    EXPECT_DOUBLE_EQ(layout.listHeight, c.listHeight);
    EXPECT_EQ(layout.showsScrollableList, c.scrolls);
    // These values hold for every case, whatever the content or screen. The row sums rest on them:
    // n rows take n * 46 + (n - 1) * 10, so two take 102 and ten take 550, and the padding adds 48
    // each way.
    EXPECT_DOUBLE_EQ(layout.horizontalPadding, 24);
    EXPECT_DOUBLE_EQ(layout.verticalPadding, 24);
    EXPECT_DOUBLE_EQ(layout.sectionSpacing, 18);
    EXPECT_DOUBLE_EQ(layout.rowSpacing, 10);
    EXPECT_DOUBLE_EQ(layout.cornerRadius, 20);
    EXPECT_DOUBLE_EQ(layout.rowHeight, 46);
}

SuggestionOptionPresentation fullRow()
{
    // key "cmd+s": ceil(5 * 7.5) = 38 -> max(38 + 22, 56) + 16 = 76; icon 28;
    // name 20 chars * 8 = 160; detail " • " 15 + "abcd" 20; running 32; + 28 -> 359.
    SuggestionOptionPresentation option = row(u"cmd+s"_s, u"ABCDEFGHIJKLMNOPQRST"_s);
    option.applicationPath = u"/usr/share/applications/x.desktop"_s;
    option.detail = u"abcd"_s;
    option.isRunningApplication = true;
    return option;
}

SuggestionOptionPresentation blankDetailRow()
{
    // 72 (one-character key) + name 40 * 8 = 320 + separator 15 + "   " 15 + 28 = 450.
    SuggestionOptionPresentation option = row(u"x"_s, QString(40, u'n'));
    option.detail = u"   "_s;
    return option;
}

// A roomy screen. The results on it reach at most 498 by 250, so the content or the 420 minimum
// decides there, never the screen.
const QSizeF kLaptop(1440, 875);

// Heights add up from the parts present: 48 padding, 28 for a title, 36 for a sequence, the list,
// and 18 between neighbours. A lone row gives 48 + 46 = 94, and a title makes it 94 + 28 + 18 =
// 140. The 200-character name would need 1600 + 72 + 28 + 48 = 1748 and is cut to 780. Five rows
// need 5 * 46 + 4 * 10 = 270, so 72 is too little and the list scrolls.
INSTANTIATE_TEST_SUITE_P(Rows, SuggestionOverlayLayoutTest,
    testing::Values(
        // Worked example: maximum height 755, fixed 76 + 36 + 36 = 148, two rows 102.
        LayoutCase { "WorkedExample", { u"ctrl+j"_s, u"s"_s }, { row(u"f"_s, u"Finder"_s), row(u"t"_s, u"Terminal"_s) },
            u"System"_s, kLaptop, QSizeF(420, 250), 102, false },
        // 900 x 500: maximum height 380, available 232, ten rows need 550.
        LayoutCase { "SmallScreenScrolls", { u"ctrl+j"_s, u"s"_s }, rows(10), u"System"_s, QSizeF(900, 500),
            QSizeF(420, 380), 232, true },
        // Maximum width max(min(320, 780), 460) = 460; a short content gets the minimum 420.
        LayoutCase { "NarrowScreenShortContent", {}, { row(u"a"_s, u"A"_s) }, std::nullopt, QSizeF(400, 600),
            QSizeF(420, 94), 46, false },
        // Wide content on a narrow screen stops at the 460 floor of the maximum width.
        LayoutCase { "NarrowScreenWideContent", {}, { row(u"a"_s, QString(80, u'n')) }, std::nullopt, QSizeF(400, 600),
            QSizeF(460, 94), 46, false },
        LayoutCase { "WideScreenCapsAt780", {}, { row(u"a"_s, QString(200, u'n')) }, std::nullopt, QSizeF(2000, 1200),
            QSizeF(780, 94), 46, false },
        // Every part of a row counts: 359 + 48 = 407 stays under the 420 minimum ...
        LayoutCase { "AllRowPartsUnderMinimum", {}, { fullRow() }, std::nullopt, kLaptop, QSizeF(420, 94), 46, false },
        // ... a blank detail still adds the separator and its own width: 450 + 48.
        LayoutCase {
            "BlankDetailStillMeasured", {}, { blankDetailRow() }, std::nullopt, kLaptop, QSizeF(498, 94), 46, false },
        // An empty key counts 72, a one-character key its 56-point badge plus 16: both rows 72 + 320 + 28.
        LayoutCase { "EmptyAndShortKeys", {}, { row(QString(), QString(40, u'n')), row(u"k"_s, QString(40, u'n')) },
            std::nullopt, kLaptop, QSizeF(468, 150), 102, false },
        // The title is measured in its own font: 40 * 10 + 48.
        LayoutCase {
            "TitleDecidesWidth", {}, { row(u"a"_s) }, QString(40, u'T'), kLaptop, QSizeF(448, 140), 46, false },
        // Sequence: (6 * 6.5 = 39 + 24) + (24 for the empty token) + ("→" 7 + 10) = 104; height 48 + 36 + 18 + 46.
        LayoutCase { "SequenceWithEmptyToken", { u"ctrl+j"_s, QString() }, { row(u"a"_s) }, std::nullopt, kLaptop,
            QSizeF(420, 148), 46, false },
        // No options: "No suggestions" in the empty-state font + 28 = 154; list area 70; 76 + 36 + 36 + 70.
        LayoutCase { "EmptyState", { u"ctrl+j"_s }, {}, u"Group"_s, kLaptop, QSizeF(420, 218), 70, false },
        // An empty title counts as none: header 48, one section.
        LayoutCase { "EmptyTitleIsNoTitle", {}, { row(u"a"_s) }, QString(), kLaptop, QSizeF(420, 94), 46, false },
        // A tiny screen: maximum height floors at 220, leaving 220 - 148 = 72 for five rows.
        LayoutCase {
            "TinyScreenHeightFloor", { u"a"_s }, rows(5), u"T"_s, QSizeF(300, 100), QSizeF(420, 220), 72, true }),
    [](const testing::TestParamInfo<LayoutCase> &info) { return std::string(info.param.name); });

TEST(SuggestionOverlayLayoutBridge, EmptyBridgePresentationGetsTheOnePointLayout)
{
    const test::FixedWidthTextMeasurer measurer;
    SuggestionOverlayPresentation bridge;
    // Only this mode collapses to one point when there is nothing to show; the passive
    // presentation below is just as empty and keeps its full size.
    bridge.mode = SuggestionOverlayMode::ActivationBridge;
    bridge.title = QString(); // an empty title is no content either
    const auto layout = SuggestionOverlayLayout::forPresentation(bridge, kLaptop, measurer);
    EXPECT_EQ(layout, SuggestionOverlayLayout::bridge());
    EXPECT_EQ(layout.windowSize, QSizeF(1, 1));
    EXPECT_DOUBLE_EQ(layout.horizontalPadding, 0);
    EXPECT_DOUBLE_EQ(layout.rowHeight, 0);
    EXPECT_FALSE(layout.showsScrollableList);

    SuggestionOverlayPresentation titled = bridge;
    // A title alone is content, so the normal layout applies with the empty-state area: 48 + 28 +
    // 18 + 70 = 164. Without the title it is 48 + 70 = 118, as in the passive case.
    titled.title = u"Choose"_s;
    EXPECT_EQ(SuggestionOverlayLayout::forPresentation(titled, kLaptop, measurer).windowSize, QSizeF(420, 164));

    SuggestionOverlayPresentation passive; // an empty passive overlay shows the empty state
    EXPECT_EQ(SuggestionOverlayLayout::forPresentation(passive, kLaptop, measurer).windowSize, QSizeF(420, 118));
}

TEST(SuggestionOverlayFrame, CentresTheWindowAndPutsTheBridgePointAtTheCentre)
{
    // The origin is not zero, so a frame that forgot the screen's offset would be wrong. Centring
    // gives x = 100 + (1440 - 420) / 2 = 610 and y = 50 + (875 - 250) / 2 = 362.5.
    const QRectF visible(100, 50, 1440, 875);
    EXPECT_EQ(SuggestionOverlayLayout::frameOnScreen(QSizeF(420, 250), visible, SuggestionOverlayMode::Passive),
        QRectF(610, 362.5, 420, 250));
    EXPECT_EQ(
        SuggestionOverlayLayout::frameOnScreen(QSizeF(420, 250), visible, SuggestionOverlayMode::ActivationBridge),
        QRectF(610, 362.5, 420, 250));
    // The centre is 100 + 720 = 820 and 50 + 437.5 = 487.5. Normal centring would subtract half a
    // point from each, as the passive case shows.
    EXPECT_EQ(SuggestionOverlayLayout::frameOnScreen(QSizeF(1, 1), visible, SuggestionOverlayMode::ActivationBridge),
        QRectF(820, 487.5, 1, 1));
    // Only the bridge puts a 1 by 1 window's origin at the centre.
    EXPECT_EQ(SuggestionOverlayLayout::frameOnScreen(QSizeF(1, 1), visible, SuggestionOverlayMode::Passive),
        QRectF(819.5, 487, 1, 1));
}

struct ScreenCase
{
    const char *name;
    std::optional<QRect> focused;
    std::optional<QPoint> mouse;
    // Index into the screen list. An index past its end counts as no primary screen.
    std::optional<qsizetype> primary;
    // Index of the chosen screen, or no value when neither window, mouse nor primary leads to one.
    std::optional<qsizetype> expected;
};

void PrintTo(const ScreenCase &c, std::ostream *os)
{
    *os << c.name;
}

class OverlayScreenChoiceTest : public testing::TestWithParam<ScreenCase>
{
};

TEST_P(OverlayScreenChoiceTest, PrefersFocusedWindowThenMouseThenPrimary)
{
    // Three screens side by side with different heights. Below y = 600 the area under the third
    // one is a gap that belongs to no screen.
    const QList<QRect> screens { QRect(0, 0, 1000, 800), QRect(1000, 0, 1600, 1000), QRect(2600, 0, 800, 600) };
    const ScreenCase &c = GetParam();
    EXPECT_EQ(OverlayScreenChoice::choose(screens, c.focused, c.mouse, c.primary), c.expected);
}

// The straddling window spans x 900 to 1300, so its centre near 1100 lies on screen 1 although its
// left edge is on screen 0. The window at x 2550 shares 50 by 400 with screen 1 but 450 by 200
// with screen 2, and gets 2. The mouse at (3000, 900) is below the 600-high third screen, so the
// primary index is used.
INSTANTIATE_TEST_SUITE_P(Rows, OverlayScreenChoiceTest,
    testing::Values(ScreenCase { "FocusedWindowWins", QRect(1200, 100, 300, 200), QPoint(10, 10), 0, 1 },
        ScreenCase { "StraddlingWindowTakesItsCentre", QRect(900, 100, 400, 200), QPoint(10, 10), 0, 1 },
        ScreenCase { "WindowCentreOffScreenTakesLargestOverlap", QRect(2550, 400, 500, 400), std::nullopt, 0, 2 },
        ScreenCase { "WindowOffEveryScreenFallsToMouse", QRect(-900, -900, 100, 100), QPoint(2700, 10), 0, 2 },
        ScreenCase { "NoFocusedWindowUsesMouse", std::nullopt, QPoint(1500, 900), 0, 1 },
        ScreenCase { "MouseInAGapUsesPrimary", std::nullopt, QPoint(3000, 900), 2, 2 },
        ScreenCase { "NothingAtAll", std::nullopt, std::nullopt, std::nullopt, std::nullopt },
        ScreenCase { "PrimaryOutOfRange", std::nullopt, std::nullopt, 7, std::nullopt }),
    [](const testing::TestParamInfo<ScreenCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace pellix
