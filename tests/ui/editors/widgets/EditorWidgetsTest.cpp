// The shared editor views offscreen: token chips, the footer (labels, hint targets, the two
// arrangements), the help popover and the inline recorder's chip.

#include "navigation/widgets/ShortcutActionButton.h"
#include "ui/editors/widgets/EditorCardHelpIcon.h"
#include "ui/editors/widgets/EditorFooterActions.h"
#include "ui/editors/widgets/InlineShortcutRecorder.h"
#include "ui/editors/widgets/TokenSequenceView.h"

#include "EditorWidgetsFixture.h"

#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

using Kind = TokenSequenceView::Item::Kind;

// Checks the shared editor views one by one: chip layout and row wrapping, the footer's buttons
// and arrangements, the help popover, and the inline recorder from start to confirm. The layout
// tests read geometry straight from the view, while the footer and recorder tests act through
// buttons or registered hint actions and then look at a log or a bound key list. Work that the
// recorder defers runs on the fixture's fake executor, so those tests drain it before checking the
// result.
class EditorWidgetsTest : public test::EditorWidgetsFixture
{
};

TEST(TokenSequenceViewTest, ChipsJoinedByArrows)
{
    TokenSequenceView view;
    EXPECT_TRUE(view.items().isEmpty());
    // With no tokens the view asks for no space at all, not even padding.
    EXPECT_EQ(view.sizeHint(), QSize(0, 0));

    view.setTokens({ u"ctrl+j"_s, u"s"_s, u"t"_s });
    const QList<TokenSequenceView::Item> items = view.items();
    // Three tokens give three chips with an arrow between neighbours, so 3 + 2 = 5 items.
    ASSERT_EQ(items.size(), 5);
    const std::vector<Kind> kinds { Kind::chip, Kind::arrow, Kind::chip, Kind::arrow, Kind::chip };
    for (qsizetype i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items.at(i).kind, kinds.at(std::size_t(i))) << i;
        if (i > 0) {
            // The gap is the same on both sides of an arrow, so a single comparison with the
            // previous item covers chips and arrows alike.
            EXPECT_NEAR(items.at(i).rect.left() - items.at(i - 1).rect.right(), TokenSequenceView::kSpacing, 0.01);
        }
    }
    EXPECT_EQ(items.at(0).text, u"ctrl+j"_s) << "tokens are shown as stored, not as key caps";
    EXPECT_EQ(items.at(4).text, u"t"_s);

    // The Super key is named as Linux desktops name it; the tokens themselves stay as stored.
    view.setTokens({ u"cmd"_s, u"cmd+shift+g"_s });
    // Two tokens give chip, arrow, chip, which puts the second token's chip at index 2.
    ASSERT_EQ(view.items().size(), 3);
    EXPECT_EQ(view.items().first().kind, Kind::chip);
    EXPECT_EQ(view.items().at(0).text, u"super"_s);
    EXPECT_EQ(view.items().at(2).text, u"super+shift+g"_s);
    // Only the displayed text is changed to "super"; a caller that reads the tokens back gets what
    // it set.
    EXPECT_EQ(view.tokens(), (QStringList { u"cmd"_s, u"cmd+shift+g"_s }));
}

// Wrapped at every width from a single column to a single row, each chip keeps its arrow behind
// it on its row, nothing but a lone over-wide chip reaches past the width, and a row breaks only
// where the next chip (with its arrow, unless it is the last) would not fit: the last chip needs
// no room for an arrow.
TEST(TokenSequenceViewTest, RowsBreakWhereTheNextChipAndItsArrowNoLongerFit)
{
    TokenSequenceView view;
    view.setTokens({ u"ctrl+alt+j"_s, u"s"_s, u"cmd+shift+space"_s, u"t"_s, u"w"_s });
    // Without a width argument the items lie in a single row. This layout is the reference for
    // item sizes and for the width at which wrapping stops.
    const QList<TokenSequenceView::Item> row = view.items();
    ASSERT_EQ(row.size(), 9);
    const qreal spacing = TokenSequenceView::kSpacing;
    // The row starts at 0, so the right edge of its last chip is the full one-row width.
    const qreal oneRowWidth = row.last().rect.right();
    constexpr qreal kSlack = 0.01;

    // Starts at 0, where no chip fits, and ends just past the one-row width, where all of them do.
    // The half-pixel step visits widths on both sides of the break points.
    for (qreal width = 0; width <= oneRowWidth + 2; width += 0.5) {
        SCOPED_TRACE(width);
        const QList<TokenSequenceView::Item> items = view.items(width);
        ASSERT_EQ(items.size(), row.size());
        qreal rowTop = items.first().rect.top();
        qreal rowEnd = 0;
        int rows = 1;
        // Chips sit at even indexes and arrows at odd ones, so a step of two visits each chip
        // together with the arrow after it.
        for (qsizetype i = 0; i < items.size(); i += 2) {
            const TokenSequenceView::Item &chip = items.at(i);
            SCOPED_TRACE(chip.text.toStdString());
            ASSERT_EQ(chip.kind, Kind::chip);
            EXPECT_EQ(chip.rect.size(), row.at(i).rect.size()) << "a chip is as wide in any row";
            const bool last = i + 1 == items.size();
            // The width a chip needs in order to stay in a row. If a chip were 30 wide, the
            // spacing 4 and the arrow 10, it would need 44, but only 30 as the last chip.
            const qreal unitWidth = chip.rect.width() + (last ? 0 : spacing + items.at(i + 1).rect.width());
            // A chip lower than the current row has opened a new one. The first chip cannot break
            // a row, so it always takes the other branch.
            if (i > 0 && chip.rect.top() > rowTop) {
                // rowEnd still holds the end of the previous row here. If that row ended at 50
                // with spacing 4 and a unit of 44, the chip would have needed 98, so a break is
                // right only at a smaller width.
                EXPECT_GT(rowEnd + spacing + unitWidth, width + kSlack) << "a row broke where the chip would fit";
                EXPECT_NEAR(chip.rect.left(), 0, kSlack) << "a row starts at the left edge";
                rowTop = chip.rect.top();
                ++rows;
            } else {
                EXPECT_NEAR(chip.rect.top(), rowTop, kSlack);
                EXPECT_NEAR(chip.rect.left(), i == 0 ? 0 : rowEnd + spacing, kSlack);
            }
            // True for each chip that starts a row, whether or not more chips follow it.
            const bool aloneInItsRow = chip.rect.left() < kSlack;
            // A chip that starts a row has nowhere better to go, so it may stick out when its unit
            // is wider than the limit. All other chips must fit together with their arrow.
            if (!aloneInItsRow || unitWidth <= width)
                EXPECT_LE(chip.rect.left() + unitWidth, width + kSlack) << "reaches past the width";
            // rowEnd moves to the chip's right edge, then to the arrow's below, so the next chip
            // is measured from the end of the arrow.
            rowEnd = chip.rect.right();
            // The last chip has no arrow, and reading index i + 1 would run past the list.
            if (last)
                break;
            const TokenSequenceView::Item &arrow = items.at(i + 1);
            ASSERT_EQ(arrow.kind, Kind::arrow);
            EXPECT_EQ(arrow.rect.size(), row.at(i + 1).rect.size());
            EXPECT_NEAR(arrow.rect.left(), chip.rect.right() + spacing, kSlack) << "the arrow follows its chip";
            EXPECT_NEAR(arrow.rect.center().y(), chip.rect.center().y(), kSlack) << "in the chip's row";
            rowEnd = arrow.rect.right();
        }
        if (width >= oneRowWidth)
            EXPECT_EQ(rows, 1) << "everything fits in one row";
    }
}

// The footer's callbacks append to the log, so a test can check both which of them ran and in what
// order.
class EditorFooterActionsTest : public test::EditorWidgetsFixture
{
public:
    // Overwrites the hint IDs and the cancel and confirm callbacks in the options it is given; the
    // titles, validity and status fields stay as the test set them.
    std::unique_ptr<EditorFooterActions> makeFooter(EditorFooterActions::Options options)
    {
        options.cancelHintID = u"card.cancel"_s;
        options.confirmHintID = u"card.confirm"_s;
        options.onCancel = [this] { log.append(u"cancel"_s); };
        options.onConfirm = [this] { log.append(u"confirm"_s); };
        return std::make_unique<EditorFooterActions>(*nav.registry, std::move(options));
    }

    QStringList log;
};

TEST_F(EditorFooterActionsTest, LabelsTooltipsAndHintTargets)
{
    EditorFooterActions::Options options;
    options.submitTitle = u"Update"_s;
    options.isValid = false;
    auto footer = makeFooter(options);
    EXPECT_EQ(footer->cancelButton()->keyLabel(), u"ESC"_s);
    EXPECT_EQ(footer->cancelButton()->title(), u"Close"_s);
    EXPECT_EQ(footer->cancelButton()->helpTitle(), u"Close (ESC)"_s);
    EXPECT_EQ(footer->confirmButton()->keyLabel(), u"Enter"_s);
    EXPECT_EQ(footer->confirmButton()->helpTitle(), u"Update (Enter)"_s);
    EXPECT_TRUE(footer->confirmButton()->isProminent());
    EXPECT_FALSE(footer->cancelButton()->isProminent());
    // No status fields were set, so the button does not exist at all and the accessor returns
    // null.
    EXPECT_EQ(footer->statusButton(), nullptr);

    EXPECT_FALSE(nav.registry->hintActions().contains(u"card.confirm"_s)) << "registered only while shown";
    footer->show();
    EXPECT_FALSE(footer->confirmButton()->isEnabled());
    ASSERT_TRUE(nav.registry->hintActions().contains(u"card.confirm"_s));
    ASSERT_TRUE(nav.registry->hintActions().contains(u"card.cancel"_s));
    // Performing the hint calls the callback without going through the button, so the button's
    // disabled state does not stop it.
    nav.registry->hintActions().value(u"card.confirm"_s).perform();
    EXPECT_EQ(log, QStringList { u"confirm"_s }) << "the hint runs onConfirm although the button is disabled";
    footer->confirmButton()->click();
    EXPECT_EQ(log, QStringList { u"confirm"_s }) << "the disabled button itself does nothing";
    nav.registry->hintActions().value(u"card.cancel"_s).perform();
    // Enables the existing button in place, so the click that failed to log anything above now
    // adds the second "confirm".
    footer->setValid(true);
    footer->confirmButton()->click();
    EXPECT_EQ(log, (QStringList { u"confirm"_s, u"cancel"_s, u"confirm"_s }));
    // Destroying the footer takes its hint targets out of the registry, so no action is left that
    // points at a dead widget.
    footer.reset();
    EXPECT_FALSE(nav.registry->hintActions().contains(u"card.confirm"_s));
}

TEST_F(EditorFooterActionsTest, StatusButtonNeedsLabelTitleAndAction)
{
    EditorFooterActions::Options partial;
    partial.submitTitle = u"Save"_s;
    partial.statusKeyLabel = u"T"_s;
    partial.statusTitle = u"Enabled"_s;
    // A label and a title without an action are not enough to create the button. The footer here
    // is a temporary, so the pointer is only compared with null.
    EXPECT_EQ(makeFooter(partial)->statusButton(), nullptr);

    EditorFooterActions::Options full = partial;
    full.statusColor = QColor(Qt::green);
    full.onStatusAction = [this] { log.append(u"status"_s); };
    auto footer = makeFooter(full);
    ASSERT_NE(footer->statusButton(), nullptr);
    EXPECT_EQ(footer->statusButton()->keyCapText(), u"[T]"_s);
    EXPECT_EQ(footer->statusButton()->helpTitle(), u"Toggle action enabled"_s);
    EXPECT_EQ(footer->statusButton()->foregroundColorOverride(), QColor(Qt::green));
    footer->show();
    footer->statusButton()->click();
    EXPECT_EQ(log, QStringList { u"status"_s });
    // The two entries are cancel and confirm.
    EXPECT_EQ(nav.registry->hintActions().size(), 2) << "the status button has no hint target";
}

TEST_F(EditorFooterActionsTest, RowWhenWideColumnWhenNarrow)
{
    EditorFooterActions::Options options;
    options.submitTitle = u"Save"_s;
    options.statusKeyLabel = u"T"_s;
    options.statusTitle = u"Enabled"_s;
    options.onStatusAction = [] {};
    auto footer = makeFooter(options);
    footer->show();

    // The extra 200 pixels leave free space between the status button and the other two, so the
    // edge checks below can tell left-aligned from right-aligned.
    footer->resize(footer->sizeHint().width() + 200, footer->sizeHint().height());
    EXPECT_TRUE(footer->isHorizontal());
    EXPECT_EQ(footer->statusButton()->geometry().left(), 0);
    // QRect::right() is the last pixel inside the rectangle, not the edge after it. In a footer
    // 500 wide, a button touching the edge has right() 499.
    EXPECT_EQ(footer->confirmButton()->geometry().right(), footer->width() - 1) << "submit at the trailing edge";
    // The + 1 turns the inclusive right edge into the first free pixel; the spacing then leads to
    // the left edge of confirm.
    EXPECT_EQ(footer->cancelButton()->geometry().right() + 1 + EditorFooterActions::kSpacing,
        footer->confirmButton()->geometry().left());
    EXPECT_EQ(footer->confirmButton()->geometry().top(), footer->cancelButton()->geometry().top());

    const int narrow = footer->minimumSizeHint().width();
    footer->resize(narrow, footer->heightForWidth(narrow));
    EXPECT_FALSE(footer->isHorizontal());
    // Starts one spacing above the top padding, so the first pass of the loop, which adds the
    // spacing, expects the top button exactly at kTopPadding.
    int lastBottom = EditorFooterActions::kTopPadding - EditorFooterActions::kSpacing;
    for (QWidget *button : { static_cast<QWidget *>(footer->statusButton()), static_cast<QWidget *>(footer->cancelButton()),
             static_cast<QWidget *>(footer->confirmButton()) }) {
        EXPECT_EQ(button->geometry().right(), narrow - 1) << "trailing aligned";
        EXPECT_EQ(button->geometry().top(), lastBottom + EditorFooterActions::kSpacing);
        // bottom() is inclusive as well: a button with top 8 and height 20 has bottom 27, and the
        // next free pixel is 28.
        lastBottom = button->geometry().bottom() + 1;
    }
    // The column ends at the bottom of the last button, with no padding below it.
    EXPECT_EQ(footer->heightForWidth(narrow), lastBottom);
}

TEST(EditorCardHelpIconTest, PopoverTogglesAndWrapsLongText)
{
    // Six copies of the sentence are far too long for one line at the popover's maximum width,
    // which forces the label to wrap.
    const QString text = QString(u"A long help text that needs more than one line. "_s).repeated(6);
    EditorCardHelpIcon icon(text);
    icon.show();
    EXPECT_EQ(icon.accessibleName(), u"Help"_s);
    EXPECT_FALSE(icon.isPresented());
    icon.click();
    ASSERT_TRUE(icon.isPresented());
    QWidget *popover = icon.popover();
    EXPECT_LE(popover->width(), EditorCardHelpIcon::kPopoverMaximumWidth);
    const QLabel *label = popover->findChild<QLabel *>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), text);
    // More than two line heights means at least three lines, so the check fails if the label stays
    // on one line or is cut off after it.
    EXPECT_GT(label->height(), 2 * label->fontMetrics().height()) << "wrapped onto several lines";
    icon.togglePopover();
    EXPECT_FALSE(icon.isPresented());
}

TEST_F(EditorWidgetsTest, RecorderChipFollowsTheRecording)
{
    QStringList keys { u"ctrl+j"_s };
    InlineShortcutRecorderController::Options options;
    options.inputID = u"chip"_s;
    // The recorder reads and writes the key list through these two functions. They capture a local
    // by reference, so the list is declared before the chip.
    InlineShortcutRecorder chip({ [&keys] { return keys; }, [&keys](const QStringList &k) { keys = k; } },
        std::move(options), environment());
    chip.show();
    EXPECT_FALSE(chip.recordingDot()->isVisible());
    EXPECT_FALSE(chip.discardButton()->isVisible());
    EXPECT_TRUE(chip.tokenView()->isVisible());
    EXPECT_EQ(chip.tokenView()->tokens(), keys);
    // The hint ID is the inputID with "shortcutinput." in front.
    ASSERT_TRUE(nav.registry->hintActions().contains(u"shortcutinput.chip"_s));
    EXPECT_EQ(hintTitle(chip, u"shortcutinput.chip"_s), u"Click to edit"_s);

    // Performing the hint starts the recording, just as a click on the chip would; the drain runs
    // the deferred part of the start.
    nav.registry->hintActions().value(u"shortcutinput.chip"_s).perform();
    nav.executor.drain();
    EXPECT_TRUE(chip.recordingDot()->isVisible());
    EXPECT_TRUE(chip.placeholderLabel()->isVisible());
    EXPECT_EQ(chip.placeholderLabel()->text(), u"Listening..."_s);
    EXPECT_TRUE(chip.discardButton()->isEnabled());
    // Nothing has been typed yet, so there is nothing to confirm, while discarding is already
    // possible.
    EXPECT_FALSE(chip.confirmButton()->isEnabled());
    EXPECT_EQ(chip.discardButton()->toolTip(), u"Discard recording"_s);
    EXPECT_EQ(chip.confirmButton()->toolTip(), u"Confirm recording"_s);
    EXPECT_EQ(hintTitle(chip, u"shortcutinput.chip"_s), u"Recording Shortcut"_s);
    // The engine stays suspended for as long as this reason is held. The reason carries the
    // inputID, which keeps recorders with different IDs apart.
    EXPECT_TRUE(engine.reasons.contains(u"InlineShortcutRecorder-chip"_s));

    type({ u"ctrl+k"_s });
    EXPECT_TRUE(chip.confirmButton()->isEnabled());
    // The chip shows the tokens being recorded, not the stored ctrl+j.
    EXPECT_EQ(chip.tokenView()->tokens(), QStringList { u"ctrl+k"_s });
    chip.confirmButton()->click();
    nav.executor.drain();
    EXPECT_EQ(keys, QStringList { u"ctrl+k"_s });
    EXPECT_FALSE(chip.recordingDot()->isVisible());
    // Confirming also gives up the suspension; a reason left behind would keep the engine
    // suspended after the chip is done.
    EXPECT_TRUE(engine.reasons.isEmpty());
}

TEST_F(EditorWidgetsTest, RecorderPulseIsSlowerInDemoMode)
{
    InlineShortcutRecorderController::Options options;
    options.inputID = u"pulse"_s;
    QStringList keys;
    InlineShortcutRecorder chip({ [&keys] { return keys; }, [&keys](const QStringList &k) { keys = k; } },
        std::move(options), environment());
    EXPECT_EQ(chip.pulsePhaseMilliseconds(), 800);
    // The default changes after the chip was built, so the phase length must follow the current
    // setting and not one remembered at construction.
    defaults.setValue(u"demoModeEnabled"_s, UserDefaultValue(true));
    EXPECT_EQ(chip.pulsePhaseMilliseconds(), 2000);
}

} // namespace
} // namespace pellix
