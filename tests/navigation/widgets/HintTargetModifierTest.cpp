// Hint targets attached to widgets: registered while shown, gone when hidden or destroyed.

#include "navigation/widgets/HintTargetModifier.h"

#include "navigation/RegistryFixture.h"

#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace pellix::test {
namespace {

using namespace Qt::StringLiterals;

// The harness is declared before the window, so the window, its buttons and their modifiers are
// destroyed first, while the registry that the modifiers refer to still exists.
class HintTargetModifierTest : public testing::Test
{
protected:
    HintTargetModifierTest() { new QVBoxLayout(&window); }

    // The layout hands the button to the window, and the modifier hangs on the button, so neither
    // needs deleting by the caller. Performing the target writes "hint:" plus the id to the
    // harness log, which shows whose action ran.
    QPushButton *addButton(const QString &id)
    {
        auto *button = new QPushButton(id);
        window.layout()->addWidget(button);
        new HintTargetModifier(
            button, *harness.registry, id, u"Title "_s + id, 20, [this, id] { harness.log.append(u"hint:"_s + id); });
        return button;
    }

    bool hasAction(const QString &id) const { return harness.registry->hintActions().contains(id); }

    RegistryHarness harness;
    QWidget window;
};

TEST_F(HintTargetModifierTest, RegisteredWhileShown)
{
    QPushButton *button = addButton(u"main.toolbar.add"_s);
    EXPECT_FALSE(hasAction(u"main.toolbar.add"_s)) << "the window is not shown yet";

    window.show();
    ASSERT_TRUE(hasAction(u"main.toolbar.add"_s));
    harness.registry->hintActions().value(u"main.toolbar.add"_s).perform();
    EXPECT_EQ(harness.takeLog(), QStringList { u"hint:main.toolbar.add"_s });

    button->hide();
    EXPECT_FALSE(hasAction(u"main.toolbar.add"_s));
    button->show();
    EXPECT_TRUE(hasAction(u"main.toolbar.add"_s));

    // Hiding the window does not mark the button itself as hidden, so showing the window again
    // brings the button and its target back without a call on the button.
    window.hide();
    EXPECT_FALSE(hasAction(u"main.toolbar.add"_s)) << "a closed window takes its targets along";
    window.show();
    EXPECT_TRUE(hasAction(u"main.toolbar.add"_s));

    delete button;
    EXPECT_FALSE(hasAction(u"main.toolbar.add"_s));
}

TEST_F(HintTargetModifierTest, AttachedToAVisibleWidgetRegistersAtOnce)
{
    auto *button = new QPushButton(u"Go"_s);
    window.layout()->addWidget(button);
    window.show();
    // The button is already on screen here, so no later show event will announce it; the modifier
    // has to register during construction.
    auto *target = new HintTargetModifier(button, *harness.registry, u"go"_s, u"Go"_s, 10, [] {});
    EXPECT_TRUE(target->isRegistered());
    EXPECT_TRUE(hasAction(u"go"_s));
    delete target;
    EXPECT_FALSE(hasAction(u"go"_s)) << "removing the modifier ends the target";
    EXPECT_TRUE(button->isVisible());
}

TEST_F(HintTargetModifierTest, SameIdentifierLastShownOwnsItAndEitherHideRemovesIt)
{
    QPushButton *first = addButton(u"shared"_s);
    QPushButton *second = new QPushButton(u"second"_s);
    window.layout()->addWidget(second);
    new HintTargetModifier(
        second, *harness.registry, u"shared"_s, u"Second"_s, 20, [this] { harness.log.append(u"second"_s); });
    // Hidden before the window opens, the second button stays out of the first round, so "shared"
    // belongs to the first button until the second is shown.
    second->hide();
    window.show();

    second->show();
    harness.registry->hintActions().value(u"shared"_s).perform();
    EXPECT_EQ(harness.takeLog(), QStringList { u"second"_s });

    // The second button is still visible and owned the identifier, yet hiding the first removes
    // the entry, because removal goes by identifier and not by owner.
    first->hide();
    EXPECT_FALSE(hasAction(u"shared"_s)) << "until one is shown again";
    first->show();
    harness.registry->hintActions().value(u"shared"_s).perform();
    EXPECT_EQ(harness.takeLog(), QStringList { u"hint:shared"_s });
}

TEST_F(HintTargetModifierTest, ReportsMovesOfAncestorsAndReparenting)
{
    QPushButton *button = addButton(u"moved"_s);
    window.show();
    int changes = 0;
    QObject::connect(&HintTargetChanges::shared(), &HintTargetChanges::changed, &window, [&] { ++changes; });

    window.resize(window.width() + 40, window.height() + 40);
    EXPECT_GT(changes, 0) << "a resize above the target";

    QWidget other;
    new QVBoxLayout(&other);
    other.show();
    changes = 0;
    // Adding the button to the other layout reparents it, so it now belongs to the other window
    // and is destroyed with it. The counter is reset before each step so that an expectation sees
    // only the changes of its own step.
    other.layout()->addWidget(button);
    EXPECT_GT(changes, 0) << "reparenting";
    changes = 0;
    window.resize(window.width() + 40, window.height());
    EXPECT_EQ(changes, 0) << "the old window no longer concerns the target";
    other.resize(other.width() + 40, other.height());
    EXPECT_GT(changes, 0) << "the new one does";
}

} // namespace
} // namespace pellix::test
