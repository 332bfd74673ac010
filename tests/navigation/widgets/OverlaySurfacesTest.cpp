// The command menu and the confirmation prompt as the overlay host shows them, driven by real key
// events through the key-monitor hub and the keyboard router, and the window key observer.

#include "navigation/widgets/AppOverlayHost.h"

#include "fakes/FakeHotkeySuspension.h"
#include "navigation/RegistryFixture.h"
#include "navigation/widgets/CommandMenuSurface.h"
#include "navigation/widgets/ConfirmationModalSurface.h"
#include "navigation/widgets/KeyboardRouter.h"
#include "navigation/widgets/Screenshot.h"
#include "navigation/widgets/SurfaceTransition.h"
#include "navigation/widgets/WindowKeyObserver.h"
#include "platform/qt/LocalKeyMonitorHub.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace pellix::test {
namespace {

using namespace Qt::StringLiterals;
using ID = AppActionID;
using Scope = AppKeyboardScope;

/// The main window: a host for `mainList` and `inlineEditor`, the list's handlers as stubs, a
/// button holding the focus and the router on the hub.
class MainWindowOverlayTest : public testing::Test
{
protected:
    MainWindowOverlayTest()
    {
        // Surfaces appear and leave at once unless a test drives their transitions itself.
        surfacetransition::setDuration(std::chrono::milliseconds(0));
        harness.registerListScreen();
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(button);
        layout->addWidget(new QLabel(u"The configuration list"_s));
        layout->addWidget(list);
        window.resize(720, 560);
        host = std::make_unique<AppOverlayHost>(&window, QSet<Scope> { Scope::mainList, Scope::inlineEditor },
            *harness.registry, engine, &harness.executor);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        button->setFocus();
        router.startMonitoring();
        settle();
    }

    ~MainWindowOverlayTest() override { surfacetransition::setDuration(defaultTransition); }

    void settle()
    {
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            harness.executor.drain();
        }
    }

    /// A key as the user types it, into whatever has the focus.
    void type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QTest::keyClick(focus, key, modifiers);
        settle();
    }

    QStringList rowTitles() const
    {
        QStringList titles;
        for (CommandMenuRow *row : host->commandMenu()->rows())
            titles.append(row->descriptor().title);
        return titles;
    }

    /// Moves every running transition in the host to the given fraction of its course.
    void advanceTransitions(qreal fraction)
    {
        const QList<QVariantAnimation *> animations = host->findChildren<QVariantAnimation *>();
        QList<QPointer<QVariantAnimation>> running(animations.begin(), animations.end());
        for (const QPointer<QVariantAnimation> &animation : running) {
            if (animation)
                animation->setCurrentTime(static_cast<int>(animation->duration() * fraction));
        }
        settle();
    }

    QList<SurfaceGhost *> leavingPictures() const
    {
        return host->findChildren<SurfaceGhost *>(QString(), Qt::FindDirectChildrenOnly);
    }

    const std::chrono::milliseconds defaultTransition = surfacetransition::duration();
    const QString key = u"AppOverlayHost-inlineEditor-mainList"_s;
    RegistryHarness harness;
    std::shared_ptr<FakeHotkeySuspension> engine = std::make_shared<FakeHotkeySuspension>();
    QWidget window;
    QPushButton *button = new QPushButton(u"Focus"_s);
    QPushButton *list = new QPushButton(u"List"_s);
    std::unique_ptr<AppOverlayHost> host;
    LocalKeyMonitorHub hub { [](quint32) { return std::optional<quint16>(); } };
    KeyboardRouter router { *harness.registry, hub,
        { [] { return true; }, [] { return KeyboardRouter::isTextInputFocused(); }, [] { return false; }, {} } };
};

TEST_F(MainWindowOverlayTest, CommandMenuFromTheKeyboard)
{
    type(Qt::Key_Question, Qt::ShiftModifier);
    ASSERT_TRUE(harness.registry->isCommandMenuPresented());
    CommandMenuSurface *menu = host->commandMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(menu->searchField()->hasFocus()) << "typing goes into the query without a click";
    EXPECT_FALSE(host->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(engine->reasons.contains(key));
    EXPECT_EQ(menu->panel()->width(), 560);
    EXPECT_TRUE(rowTitles().contains(u"Duplicate Entry"_s));
    saveScreenshot(window, u"command-menu"_s);

    for (Qt::Key letter : { Qt::Key_D, Qt::Key_U, Qt::Key_P })
        type(letter);
    EXPECT_EQ(menu->searchField()->text(), u"dup"_s);
    EXPECT_EQ(harness.registry->commandMenuQuery(), u"dup"_s);
    EXPECT_EQ(rowTitles(), QStringList { u"Duplicate Entry"_s });
    ASSERT_EQ(menu->rows().size(), 1);
    EXPECT_TRUE(menu->resultList()->isVisible());
    EXPECT_GE(menu->resultList()->height(), menu->rows().first()->sizeHint().height())
        << "a filtered list is tall enough to show its rows";
    saveScreenshot(window, u"command-menu-filtered"_s);

    type(Qt::Key_Return);
    EXPECT_EQ(harness.takeLog(), QStringList { u"config.duplicateSelection@mainList"_s });
    EXPECT_FALSE(harness.registry->isCommandMenuPresented());
    EXPECT_EQ(host->commandMenu(), nullptr);
    EXPECT_FALSE(host->isVisible());
    EXPECT_FALSE(engine->reasons.contains(key));
    EXPECT_TRUE(button->hasFocus()) << "the keyboard goes back where it was";

    // Open again from another widget: "j" moves the selection while the query is empty, escape
    // closes.
    list->setFocus();
    type(Qt::Key_Question, Qt::ShiftModifier);
    ASSERT_NE(host->commandMenu(), nullptr);
    const std::optional<ID> first = harness.registry->commandMenuSelection();
    ASSERT_TRUE(first.has_value());
    type(Qt::Key_J);
    EXPECT_NE(harness.registry->commandMenuSelection(), first);
    EXPECT_TRUE(host->commandMenu()->searchField()->text().isEmpty());
    int selectedRows = 0;
    for (CommandMenuRow *row : host->commandMenu()->rows()) {
        selectedRows += row->isSelected();
        if (row->isSelected()) {
            EXPECT_EQ(row->descriptor().id, harness.registry->commandMenuSelection());
        }
    }
    EXPECT_EQ(selectedRows, 1);
    type(Qt::Key_Escape);
    EXPECT_FALSE(harness.registry->isCommandMenuPresented());
    EXPECT_EQ(host->commandMenu(), nullptr);
    EXPECT_TRUE(list->hasFocus());
    EXPECT_TRUE(harness.takeLog().isEmpty());
}

TEST_F(MainWindowOverlayTest, CommandMenuGestures)
{
    harness.registry->openCommandMenu();
    settle();
    CommandMenuSurface *menu = host->commandMenu();
    ASSERT_NE(menu, nullptr);

    // The surface's own keys, with no router in the way.
    router.stopMonitoring();
    const std::optional<ID> first = harness.registry->commandMenuSelection();
    QTest::keyClick(menu->searchField(), Qt::Key_N, Qt::ControlModifier);
    settle();
    const std::optional<ID> second = harness.registry->commandMenuSelection();
    EXPECT_NE(second, first);
    QTest::keyClick(menu->searchField(), Qt::Key_Down);
    QTest::keyClick(menu->searchField(), Qt::Key_P, Qt::ControlModifier);
    settle();
    EXPECT_EQ(harness.registry->commandMenuSelection(), second);
    QTest::keyClick(menu->searchField(), Qt::Key_Left);
    settle();
    EXPECT_EQ(harness.registry->commandMenuSelection(), second) << "left and right move nothing";

    // The backdrop beside the panel takes the click and leaves the menu open.
    QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(5, 5));
    settle();
    EXPECT_TRUE(harness.registry->isCommandMenuPresented());

    // Moving far down scrolls the selection into the middle of the list.
    for (int step = 0; step < 30; ++step)
        harness.registry->perform(ID::commandMenuSelectNext);
    settle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu->resultList()->verticalScrollBar()->value() > 0; }, 2000));

    // A query that matches nothing shows the empty state; return then does nothing.
    menu->searchField()->setFocus();
    QTest::keyClicks(menu->searchField(), u"zzzz"_s);
    settle();
    EXPECT_TRUE(menu->emptyState()->isVisible());
    EXPECT_FALSE(menu->resultList()->isVisible());
    QTest::keyClick(menu->searchField(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(harness.registry->isCommandMenuPresented());
    EXPECT_TRUE(harness.takeLog().isEmpty());

    // Clearing the field sends the empty text; a click on a row runs it at once.
    menu->searchField()->clear();
    QTest::keyClicks(menu->searchField(), u"copy"_s);
    settle();
    ASSERT_FALSE(menu->rows().isEmpty());
    CommandMenuRow *copy = menu->rows().first();
    EXPECT_EQ(copy->chipText(), u"yy"_s) << "only the first binding is shown";
    QTest::mouseClick(copy, Qt::LeftButton);
    settle();
    EXPECT_EQ(harness.takeLog(), QStringList { u"config.copySelection@mainList"_s });
    EXPECT_FALSE(harness.registry->isCommandMenuPresented());
}

TEST_F(MainWindowOverlayTest, ConfirmationTakesTheKeysUntilAnswered)
{
    harness.registry->requestConfirmation(harness.confirmation(u"Delete \"Terminal\"?"_s));
    settle();
    ConfirmationModalSurface *modal = host->confirmation();
    ASSERT_NE(modal, nullptr);
    EXPECT_TRUE(modal->isVisible());
    EXPECT_TRUE(engine->reasons.contains(key));
    EXPECT_EQ(modal->panel()->width(), 440);

    type(Qt::Key_Tab);
    type(Qt::Key_F);
    EXPECT_TRUE(harness.registry->confirmationRequest().has_value()) << "tab and f are swallowed";
    EXPECT_FALSE(harness.registry->isHintModePresented());
    EXPECT_TRUE(button->hasFocus()) << "tab moved no focus";

    type(Qt::Key_Return);
    EXPECT_EQ(harness.takeLog(), QStringList { u"confirmed:Delete \"Terminal\"?"_s });
    EXPECT_EQ(host->confirmation(), nullptr);
    EXPECT_FALSE(engine->reasons.contains(key));
}

// A fast typist never waits for a transition: an appearing surface takes keys from its first
// frame, and a leaving one is only a picture that takes neither keys nor clicks.
TEST_F(MainWindowOverlayTest, TransitionsNeverHoldKeys)
{
    // Long enough that nothing ends on its own while the test runs.
    surfacetransition::setDuration(std::chrono::seconds(30));

    type(Qt::Key_Question, Qt::ShiftModifier);
    CommandMenuSurface *menu = host->commandMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(qobject_cast<SurfaceTransitionEffect *>(menu->graphicsEffect()), nullptr) << "it is fading in";
    for (Qt::Key letter : { Qt::Key_D, Qt::Key_U, Qt::Key_P })
        type(letter);
    EXPECT_EQ(harness.registry->commandMenuQuery(), u"dup"_s) << "typed while the menu fades in";
    advanceTransitions(0.5);
    saveScreenshot(window, u"command-menu-appearing"_s);
    advanceTransitions(1);
    EXPECT_EQ(menu->graphicsEffect(), nullptr) << "once in, the menu is drawn directly";

    type(Qt::Key_Escape);
    EXPECT_EQ(host->commandMenu(), nullptr);
    ASSERT_EQ(leavingPictures().size(), 1);
    SurfaceGhost *ghost = leavingPictures().first();
    EXPECT_TRUE(ghost->isVisible());
    EXPECT_TRUE(host->isVisible()) << "the host stays up while the picture fades";
    EXPECT_TRUE(host->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(button->hasFocus()) << "the keyboard is back before the fade ends";

    // The prompt raised under the fading menu takes return at once.
    harness.registry->requestConfirmation(harness.confirmation(u"Delete"_s));
    settle();
    ASSERT_NE(host->confirmation(), nullptr);
    type(Qt::Key_Return);
    EXPECT_EQ(harness.takeLog(), QStringList { u"confirmed:Delete"_s });
    EXPECT_EQ(host->confirmation(), nullptr);

    // Reopened during the fade-out, the menu is a new one with the keyboard in its field.
    type(Qt::Key_Question, Qt::ShiftModifier);
    ASSERT_NE(host->commandMenu(), nullptr);
    EXPECT_TRUE(host->commandMenu()->searchField()->hasFocus());
    type(Qt::Key_Escape);

    advanceTransitions(1);
    EXPECT_TRUE(leavingPictures().isEmpty());
    EXPECT_FALSE(host->isVisible()) << "nothing left to show";
    EXPECT_FALSE(engine->reasons.contains(key));
}

TEST_F(MainWindowOverlayTest, ConfirmationButtonsAndLooks)
{
    ConfirmationRequest request = harness.confirmation(u"Delete"_s);
    request.message = u"This removes the action and everything nested under it. "_s.repeated(6);
    request.confirmIsDestructive = true;
    harness.registry->requestConfirmation(request);
    settle();
    ConfirmationModalSurface *modal = host->confirmation();
    ASSERT_NE(modal, nullptr);
    EXPECT_EQ(modal->iconColor(), QColor(255, 149, 0));
    EXPECT_EQ(modal->confirmColor(), QColor(255, 59, 48));
    EXPECT_EQ(modal->confirmButton()->text(), u"Confirm [enter]"_s);
    EXPECT_EQ(modal->cancelButton()->text(), u"Cancel [esc]"_s);
    EXPECT_FALSE(modal->confirmButton()->isDefault() || modal->confirmButton()->autoDefault());
    // The long message wraps inside the panel, which grows taller and stays centred.
    EXPECT_GT(modal->panel()->height(), 150);
    EXPECT_NEAR(modal->panel()->geometry().center().y(), modal->rect().center().y(), 1);
    saveScreenshot(window, u"destructive-confirmation"_s);

    QTest::mouseClick(modal, Qt::LeftButton, {}, QPoint(5, 5));
    settle();
    EXPECT_TRUE(harness.registry->confirmationRequest().has_value()) << "the backdrop takes no decision";

    // A cancel whose action asks again shows the new prompt.
    ConfirmationRequest again = harness.confirmation(u"Second"_s);
    request.cancelAction = [&] { harness.registry->requestConfirmation(again); };
    harness.registry->requestConfirmation(request);
    settle();
    QTest::mouseClick(host->confirmation()->cancelButton(), Qt::LeftButton);
    settle();
    ASSERT_NE(host->confirmation(), nullptr);
    EXPECT_EQ(host->confirmation()->titleLabel()->text(), u"Second"_s);
    EXPECT_EQ(host->confirmation()->iconColor(), host->palette().color(QPalette::Highlight));

    QTest::mouseClick(host->confirmation()->confirmButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(harness.takeLog(), QStringList { u"confirmed:Second"_s });
}

// An item named with one long word (80 characters) is asked about in full: the title wraps inside
// the panel instead of running past its edge, and the question mark after the name is still shown.
TEST_F(MainWindowOverlayTest, ConfirmationWrapsALongWordInsideThePanel)
{
    const QString title = u"Delete \""_s + QString(80, u'W') + u"\"?"_s;
    harness.registry->requestConfirmation(harness.confirmation(title));
    settle();
    ConfirmationModalSurface *modal = host->confirmation();
    ASSERT_NE(modal, nullptr);
    QLabel *label = modal->titleLabel();
    EXPECT_LE(label->minimumSizeHint().width(), label->width()) << "a line of the title is wider than the panel";
    EXPECT_LE(label->mapTo(modal->panel(), QPoint(label->width(), 0)).x(), modal->panel()->width());
    EXPECT_GE(label->height(), 2 * label->fontMetrics().height()) << "the title did not wrap";
    EXPECT_EQ(QString(label->text()).remove(QChar(0x200B)), title);
    EXPECT_EQ(label->accessibleName(), title);
    saveScreenshot(window, u"confirmation-long-word"_s);

    // Words that fit are left whole.
    harness.registry->requestConfirmation(harness.confirmation(u"Delete \"Terminal\"?"_s));
    settle();
    EXPECT_EQ(host->confirmation()->titleLabel()->text(), u"Delete \"Terminal\"?"_s);
}

// The host hands its own registry to the prompt: a window whose registry is not the shared one
// still confirms through it.
TEST_F(MainWindowOverlayTest, ConfirmationUsesTheHostsRegistry)
{
    ASSERT_NE(harness.registry.get(), &AppActionRegistry::shared());
    harness.registry->requestConfirmation(harness.confirmation(u"Delete"_s));
    settle();
    ASSERT_NE(host->confirmation(), nullptr);
    QTest::mouseClick(host->confirmation()->confirmButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(harness.takeLog(), QStringList { u"confirmed:Delete"_s });
    EXPECT_FALSE(harness.registry->confirmationRequest().has_value());
}

TEST(WindowKeyObserverTest, ReportsActivationsOfItsCurrentWindow)
{
    ManualExecutor executor;
    QWidget first;
    QWidget second;
    first.show();
    second.show();
    first.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&first));

    auto *child = new QWidget(&first);
    int reports = 0;
    auto *observer = new WindowKeyObserver(
        child, [&] { ++reports; }, &executor);
    EXPECT_EQ(reports, 0) << "nothing before the deferred check";
    executor.drain();
    EXPECT_EQ(observer->observedWindow(), &first);
    EXPECT_EQ(reports, 1) << "placed in a window that is already active";
    executor.drain();
    observer->observe(&first);
    executor.drain();
    EXPECT_EQ(reports, 1) << "the same window again registers nothing";

    second.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&second));
    first.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&first));
    EXPECT_EQ(reports, 2);

    child->setParent(&second);
    child->show();
    executor.drain();
    EXPECT_EQ(observer->observedWindow(), &second);
    const int before = reports;
    second.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&second));
    first.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&first));
    EXPECT_EQ(reports, before + 1) << "only the new window reports";
}

} // namespace
} // namespace pellix::test
