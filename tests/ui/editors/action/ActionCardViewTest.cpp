// The action card's own view rules: indentation, the footer's presence, the animated switch and
// the tracking of text inputs.

#include "ActionCardFixture.h"

#include "navigation/widgets/HintTargetModifier.h"
#include "ui/editors/widgets/EditorFooterActions.h"
#include "ui/editors/widgets/EditorSectionCard.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// Opens an action card from the model's current draft and reads back its widgets, its registered
// hint ids and its controller's text-input flag. In each test the model has to begin a new or
// edited action before openCard. Hint ids are checked in full, with the card's own prefix. Work
// put off to a later turn runs when the fixture's executor is drained, so a check before the drain
// sees the old state and one after it the new.
class ActionCardViewTest : public test::ActionCardFixture
{
public:
    // The suffix needs its leading dot, since it is joined to the card's prefix as it stands.
    bool hasHintTarget(const QString &suffix) const
    {
        return nav.registry->hintActions().contains(card->hintPrefix() + suffix);
    }
};

TEST_F(ActionCardViewTest, TheHeaderIsIndentedByTheRowDepth)
{
    struct Row
    {
        int depth;
        bool indented;
        int width;
    };
    // The indent grows by 20 per level, so depth 3 gives 60. At depth 0 the widget is hidden and
    // its width is not compared.
    for (const Row row : { Row { 0, false, 0 }, Row { 1, true, 20 }, Row { 3, true, 60 } }) {
        model->beginNewAction(std::nullopt);
        InlineActionEditorRow::Options options;
        options.depth = row.depth;
        openCard(std::move(options));
        EXPECT_EQ(card->headerIndentation()->isVisible(), row.indented) << row.depth;
        if (row.indented) {
            EXPECT_EQ(card->headerIndentation()->width(), row.width) << row.depth;
        }
    }
}

TEST_F(ActionCardViewTest, TheCardOffersNoCloseOrSubmitTargetsOfItsOwn)
{
    // Close and Save are the sheet's footer's.
    model->beginNewAction(std::nullopt);
    openCard();
    EXPECT_FALSE(hasHintTarget(u".cancel"_s));
    EXPECT_FALSE(hasHintTarget(u".confirm"_s));
    EXPECT_TRUE(hasHintTarget(u".actionTypeSearch"_s));
    EXPECT_TRUE(hasHintTarget(u".action."_s + kRunKey));
    EXPECT_FALSE(hasHintTarget(u".actionName"_s)) << "the hidden name field is no target";
}

TEST_F(ActionCardViewTest, TheSwitchTakesLongerInDemoMode)
{
    model->beginNewAction(std::nullopt);
    openCard();
    EXPECT_EQ(card->switchAnimationMilliseconds(), 120);
    // The setting changes while the card is open, so the duration has to be looked up at each call
    // and not kept from opening.
    defaults.setValue(u"demoModeEnabled"_s, UserDefaultValue(true));
    EXPECT_EQ(card->switchAnimationMilliseconds(), 300);
}

TEST_F(ActionCardViewTest, TheTextInputFlagFollowsFocusAndDropsOnTheNextTurn)
{
    // Dereferenced unchecked, so the fixture's store must hold kTerm.
    const ConfigItem item = *stored(kTerm);
    model->beginEditAction(item, std::nullopt);
    openCard();
    // Term's plugin is not active: the plain name field is shown.
    QLineEdit *name = card->plainNameField();
    ASSERT_TRUE(name);
    EXPECT_FALSE(card->controller().isTextInputFocused());

    name->setFocus();
    EXPECT_TRUE(card->controller().isTextInputFocused()) << "at once on entering a field";
    EXPECT_TRUE(card->nameSection()->isHighlighted());

    card->backButton()->setFocus();
    EXPECT_TRUE(card->controller().isTextInputFocused()) << "leaving is read on the next turn";
    EXPECT_FALSE(card->nameSection()->isHighlighted());
    nav.executor.drain();
    EXPECT_FALSE(card->controller().isTextInputFocused());

    // From one field to another the flag stays up.
    name->setFocus();
    // The click brings up the type picker, and its filter field takes the focus before the drain.
    // The put-off check then finds a text input focused and leaves the flag set.
    card->backButton()->click();
    ASSERT_TRUE(card->actionTypePicker()->isVisible());
    card->actionTypePicker()->filterField()->setFocus();
    nav.executor.drain();
    EXPECT_TRUE(card->controller().isTextInputFocused());
}

} // namespace
} // namespace pellix
