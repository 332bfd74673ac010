// The overlay host over a window: derived values, which hint targets count as visible, the badges,
// what it pushes and suspends, and hint mode end to end through the keyboard router.

#include "navigation/widgets/AppOverlayHost.h"

#include "fakes/FakeHotkeySuspension.h"
#include "navigation/RegistryFixture.h"
#include "navigation/widgets/HintOverlaySurface.h"
#include "navigation/widgets/HintTargetModifier.h"
#include "navigation/widgets/KeyboardRouter.h"
#include "navigation/widgets/Screenshot.h"
#include "platform/qt/LocalKeyMonitorHub.h"

#include <QGridLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>

namespace pellix::test {
namespace {

using namespace Qt::StringLiterals;
using Scope = AppKeyboardScope;

// The scopes of the two windows under test. They share no scope, so a mode in one window must
// leave the other window's host idle.
const QSet<Scope> kMainScopes { Scope::mainList, Scope::inlineEditor };
const QSet<Scope> kSettingsScopes { Scope::settingsGeneral, Scope::settingsPlugins, Scope::settingsAbout };

/// The key that types one letter of a hint label.
Qt::Key keyFor(QChar letter)
{
    // Letters map by their distance from "a": "d" is 3 further on and gives Qt::Key_D. The label
    // must be lowercase, since an uppercase letter would yield a negative distance and some other
    // key.
    return letter == u';' ? Qt::Key_Semicolon : Qt::Key(Qt::Key_A + (letter.unicode() - u'a'));
}

// Keeps the order of the targets, so the comparisons below check order as well as membership.
QStringList idsOf(const QList<HintTargetGeometry> &targets)
{
    QStringList ids;
    for (const HintTargetGeometry &target : targets)
        ids.append(target.id);
    return ids;
}

// A QSet has no fixed order, yet suspending and lifting must use the same text for the same
// scopes. The first case passes mainList first and still expects inlineEditor in front.
TEST(AppOverlayHostKeyTest, SuspensionKeyListsScopesSorted)
{
    EXPECT_EQ(AppOverlayHost::suspensionKey({ Scope::mainList, Scope::inlineEditor }),
        u"AppOverlayHost-inlineEditor-mainList"_s);
    EXPECT_EQ(AppOverlayHost::suspensionKey(kSettingsScopes),
        u"AppOverlayHost-settingsAbout-settingsGeneral-settingsPlugins"_s);
}

// The window is the last member and so the first destroyed: the buttons and modifiers beneath it
// go while the registry they refer to still exists.
class AppOverlayHostTest : public testing::Test
{
protected:
    AppOverlayHostTest() { window.resize(400, 300); }

    // The host is a child of the window but owned by the returned pointer. It has to be destroyed
    // before the window, which would otherwise delete it a second time. A local variable, or a
    // member of a derived fixture, meets this.
    std::unique_ptr<AppOverlayHost> makeHost(const QSet<Scope> &scopes)
    {
        return std::make_unique<AppOverlayHost>(&window, scopes, *harness.registry, engine, &harness.executor);
    }

    RegistryHarness harness;
    std::shared_ptr<FakeHotkeySuspension> engine = std::make_shared<FakeHotkeySuspension>();
    QWidget window;
};

// Puts a fresh registry in one mode per row and compares what the host derives from it. A host
// reacts only when the current scope is one of its own or when it was made with `global`. For
// example, the settings host stays idle while a confirmation is up in the list, and the main
// window's host suspends.
TEST_F(AppOverlayHostTest, DerivedValuesTable)
{
    enum class Mode { None, CommandMenu, HintMode, RowHints, Confirmation };
    struct Row
    {
        const char *what;
        QSet<Scope> scopes;
        Scope current;
        Mode mode;
        Scope effective;
        // These follow the order of the checks below: scope supported, hint overlay, command menu,
        // confirmation, hotkeys suspended. Suspension is separate from drawing: row hints and the
        // global host's command menu suspend with nothing drawn by the host.
        bool supports, hints, menu, confirmation, suspend;
    };
    const QSet<Scope> globalOnly { Scope::global };
    const Row rows[] = {
        { "main window, idle", kMainScopes, Scope::mainList, Mode::None, Scope::mainList, true, false, false, false,
            false },
        { "main window, menu opened from the list", kMainScopes, Scope::mainList, Mode::CommandMenu, Scope::mainList,
            true, false, true, false, true },
        { "settings window, menu opened from the list", kSettingsScopes, Scope::mainList, Mode::CommandMenu,
            Scope::mainList, false, false, false, false, false },
        { "settings window, hint mode in its tab", kSettingsScopes, Scope::settingsGeneral, Mode::HintMode,
            Scope::settingsGeneral, true, true, false, false, true },
        { "main window, hint mode in the settings", kMainScopes, Scope::settingsGeneral, Mode::HintMode,
            Scope::settingsGeneral, false, false, false, false, false },
        { "main window, row hints", kMainScopes, Scope::mainList, Mode::RowHints, Scope::mainList, true, false, false,
            false, true },
        { "main window, confirmation", kMainScopes, Scope::mainList, Mode::Confirmation, Scope::mainList, true, false,
            false, true, true },
        { "settings window, confirmation in the list", kSettingsScopes, Scope::mainList, Mode::Confirmation,
            Scope::mainList, false, false, false, false, false },
        { "global host, hint mode anywhere", globalOnly, Scope::settingsAbout, Mode::HintMode, Scope::settingsAbout,
            true, true, false, false, true },
        { "global host never draws the menu", globalOnly, Scope::mainList, Mode::CommandMenu, Scope::mainList, true,
            false, false, false, true },
    };
    for (const Row &row : rows) {
        // A registry per row keeps a mode opened by one row from leaking into the next.
        RegistryHarness local;
        local.registry->setCurrentScope(row.current);
        local.registry->registerHintAction(u"x"_s, [] {});
        switch (row.mode) {
        case Mode::None:
            break;
        case Mode::CommandMenu:
            local.registry->openCommandMenu();
            break;
        case Mode::HintMode:
            local.registry->perform(AppActionID::toggleHintMode);
            break;
        case Mode::RowHints:
            // The same toggle as in the hint mode case starts row hints once rows are configured.
            // The configuration must therefore come first, and the row expects no hint overlay.
            local.registry->configureRowHints({ { u"row"_s, u"Row"_s } }, false, [](const QString &) {});
            local.registry->perform(AppActionID::toggleHintMode);
            break;
        case Mode::Confirmation:
            local.registry->requestConfirmation(local.confirmation(u"Delete"_s));
            break;
        }
        // The root is declared before the host so that the host is destroyed first. In the other
        // order the root would try to delete a child that lives on the stack. It is never shown,
        // so the derived values cannot depend on a visible window.
        QWidget root;
        AppOverlayHost host(&root, row.scopes, *local.registry, engine, &local.executor);
        EXPECT_EQ(host.effectiveScope(), row.effective) << row.what;
        EXPECT_EQ(host.supportsCurrentScope(), row.supports) << row.what;
        EXPECT_EQ(host.showsHintOverlay(), row.hints) << row.what;
        EXPECT_EQ(host.showsCommandMenu(), row.menu) << row.what;
        EXPECT_EQ(host.showsConfirmation(), row.confirmation) << row.what;
        EXPECT_EQ(host.shouldSuspendHotkeys(), row.suspend) << row.what;
    }
}

// Places targets at exact rectangles, one for each reason to be kept or left out, then scrolls and
// opens a dialog to show that the answer follows the current state of the widgets.
TEST_F(AppOverlayHostTest, VisibleTargetFilter)
{
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    const auto place = [&](const QString &id, QRect geometry, QWidget *parent) {
        auto *button = new QPushButton(id, parent);
        // No layout manages these buttons, so the rectangle is kept as given, in the parent's
        // coordinates.
        button->setGeometry(geometry);
        new HintTargetModifier(button, *harness.registry, id, id, 20, [] {});
        return button;
    };
    auto *canvas = new QWidget;
    layout->addWidget(canvas);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The canvas fills the 400 by 300 window without margins, so canvas and window coordinates
    // agree. "outside" starts at x 500, beyond the right edge, while "halfInside" spans 380 to 420
    // and crosses it.
    place(u"inside"_s, { 10, 10, 50, 20 }, canvas);
    place(u"zeroWidth"_s, { 10, 40, 0, 20 }, canvas);
    place(u"zeroHeight"_s, { 10, 40, 20, 0 }, canvas);
    place(u"outside"_s, { 500, 10, 50, 20 }, canvas);
    place(u"halfInside"_s, { 380, 100, 40, 20 }, canvas);
    place(u"hidden"_s, { 10, 70, 50, 20 }, canvas)->hide();
    // Children added to a window that is already visible stay hidden until shown. Without this
    // loop every target would be missing for that reason alone, and the size and position cases
    // would prove nothing.
    for (QPushButton *button : canvas->findChildren<QPushButton *>()) {
        if (button->text() != u"hidden")
            button->show();
    }

    // A scroll area 100 tall whose content holds one row at the top and one far below.
    auto *scroll = new QScrollArea(canvas);
    // The area shows about the first 100 pixels of a content 1000 tall. The row at 600 lies
    // outside it, although neither the row nor its content is hidden.
    scroll->setGeometry(100, 150, 200, 100);
    auto *content = new QWidget;
    content->resize(180, 1000);
    place(u"scrolledIn"_s, { 0, 0, 100, 20 }, content);
    place(u"scrolledOut"_s, { 0, 600, 100, 20 }, content);
    scroll->setWidget(content);
    scroll->show();

    auto host = makeHost(kSettingsScopes);
    QList<HintTargetGeometry> visible = host->visibleHintTargets();
    EXPECT_EQ(idsOf(visible), (QStringList { u"inside"_s, u"halfInside"_s, u"scrolledIn"_s }));
    ASSERT_EQ(visible.size(), 3);
    EXPECT_EQ(visible[0].frame, QRectF(10, 10, 50, 20)) << "framed in the root's coordinates";
    EXPECT_EQ(visible[1].frame, QRectF(380, 100, 40, 20)) << "a target partly inside keeps its full frame";

    // At offset 590 the viewport covers roughly 590 to 690 of the content. The row at 600 to 620
    // comes into view and the one at 0 to 20 leaves it, so the two swap places in the result.
    scroll->verticalScrollBar()->setValue(590);
    visible = host->visibleHintTargets();
    EXPECT_EQ(idsOf(visible), (QStringList { u"inside"_s, u"halfInside"_s, u"scrolledOut"_s }));

    // A dialog parented to the window has targets of its own window.
    QWidget dialog(&window, Qt::Dialog);
    // The button is added before the dialog is shown and so appears with it. It is really visible,
    // and only its belonging to another window can keep it out.
    place(u"dialog"_s, { 0, 0, 50, 20 }, &dialog);
    dialog.show();
    EXPECT_FALSE(idsOf(host->visibleHintTargets()).contains(u"dialog"_s));
}

// Checks the badge's looks for a label and the letters typed so far, then its place on the target.
// Active means the label starts with the query, so an empty query leaves every badge active, and
// "k" dims "jk" because it is not a prefix. Exact means the two are equal.
TEST_F(AppOverlayHostTest, BadgeStatesAndCentres)
{
    struct Row
    {
        const char *label;
        const char *query;
        bool active, exact;
        QColor fill;
        QColor text;
    };
    const QColor yellow(255, 204, 0);
    const QColor orange(255, 149, 0);
    const QColor white = QColor::fromRgbF(1, 1, 1, 0.92f);
    const QColor grey = QColor::fromRgbF(0, 0, 0, 0.45f);
    const QColor black(Qt::black);
    const Row rows[] = {
        { "jk", "", true, false, yellow, black }, { "jk", "j", true, false, yellow, black },
        { "jk", "jk", true, true, orange, black }, { "jk", "k", false, false, white, grey },
        { "jk", "J", false, false, white, grey }, // compared in stored, lowercase form
    };
    for (const Row &row : rows) {
        const HintBadge badge = HintBadge::forLabel(QString::fromLatin1(row.label), QString::fromLatin1(row.query));
        EXPECT_EQ(badge.isActive, row.active) << row.label << "/" << row.query;
        EXPECT_EQ(badge.isExactMatch, row.exact) << row.label << "/" << row.query;
        EXPECT_EQ(badge.fillColor(), row.fill) << row.label << "/" << row.query;
        EXPECT_EQ(badge.textColor(), row.text) << row.label << "/" << row.query;
        // The badge shows capitals although matching uses the stored lowercase label.
        EXPECT_EQ(badge.text(), u"JK"_s);
    }

    // The centre lies 8 to the right of and below the frame's top left corner, and neither
    // coordinate goes under 8. A frame at (100, 40) gives (108, 48). One at (-20, 40) would give x
    // -12, which is raised to 8, while y stays 48.
    EXPECT_EQ(HintBadge::centre({ 0, 0, 30, 20 }), QPointF(8, 8));
    EXPECT_EQ(HintBadge::centre({ -20, -5, 30, 20 }), QPointF(8, 8));
    EXPECT_EQ(HintBadge::centre({ 100, 40, 30, 20 }), QPointF(108, 48));
    EXPECT_EQ(HintBadge::centre({ -20, 40, 30, 20 }), QPointF(8, 48));

    HintOverlaySurface surface;
    surface.setState({}, QString());
    EXPECT_TRUE(surface.badges().isEmpty());
    EXPECT_TRUE(surface.testAttribute(Qt::WA_TransparentForMouseEvents)) << "clicks reach the controls beneath";
}

// Follows one target from the first push, through a move, to the removal when the host goes.
TEST_F(AppOverlayHostTest, PushesItsTargetsAndTearsDown)
{
    auto *layout = new QVBoxLayout(&window);
    auto *button = new QPushButton(u"Reset"_s);
    layout->addWidget(button);
    new HintTargetModifier(button, *harness.registry, u"settings.general.reset"_s, u"Reset"_s, 20, [] {});
    harness.registry->setCurrentScope(Scope::settingsGeneral);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto host = makeHost(kSettingsScopes);
    // The host hands over its targets as queued work, so the registry can be compared only after a
    // drain.
    harness.executor.drain();
    EXPECT_EQ(idsOf(harness.registry->hintTargetGeometries()), QStringList { u"settings.general.reset"_s });
    // The entry with the leading minus is the lifting of a suspension. The host settles its state
    // once at the start, even though nothing was suspended.
    EXPECT_EQ(engine->log, QStringList { u"-AppOverlayHost-settingsAbout-settingsGeneral-settingsPlugins"_s });

    // A move of the button reaches the registry through one coalesced sync.
    layout->setContentsMargins(60, 60, 0, 0);
    window.resize(401, 300);
    // The layout has to move the button before the sync reads its position, so the window's events
    // are processed first and the queue is drained after.
    QCoreApplication::processEvents();
    harness.executor.drain();
    ASSERT_EQ(harness.registry->hintTargetGeometries().size(), 1);
    // Compared with the button's live position, because the style's spacing has a say in where the
    // layout puts it.
    EXPECT_EQ(harness.registry->hintTargetGeometries()[0].frame.topLeft(), button->mapTo(&window, QPoint(0, 0)));

    // Teardown logs the same entry as the start did. Clearing the log first makes sure that the
    // one seen below is new.
    engine->log.clear();
    host.reset();
    harness.executor.drain();
    // The button and its modifier still exist here, so the empty list comes from the host's
    // removal and not from the target's.
    EXPECT_TRUE(harness.registry->hintTargetGeometries().isEmpty());
    EXPECT_EQ(engine->log, QStringList { u"-AppOverlayHost-settingsAbout-settingsGeneral-settingsPlugins"_s });
}

// With the variable set, the registry still enters hint mode, but the host stays invisible, pushes
// no targets and leaves the hotkeys alone.
TEST_F(AppOverlayHostTest, UnderTheTestRunnerDrawsAndPushesNothing)
{
    auto *button = new QPushButton(u"Go"_s, &window);
    new HintTargetModifier(button, *harness.registry, u"go"_s, u"Go"_s, 20, [] {});
    harness.registry->setCurrentScope(Scope::settingsGeneral);
    window.show();
    // Set before the host is made, so that it holds for the host's whole life.
    setenv("XCTestConfigurationFilePath", "/tmp/none.xctestconfiguration", 1);
    auto host = makeHost(kSettingsScopes);
    harness.registry->perform(AppActionID::toggleHintMode);
    harness.executor.drain();
    EXPECT_TRUE(harness.registry->isHintModePresented());
    EXPECT_FALSE(host->isVisible());
    EXPECT_FALSE(host->hintOverlay()->isVisible());
    EXPECT_TRUE(harness.registry->hintTargetGeometries().isEmpty());
    host.reset();
    harness.executor.drain();
    // The variable belongs to the process and would otherwise carry over into later tests. The
    // checks above are EXPECTs, which do not leave the function, so a failure still reaches this
    // line. It comes after the host's teardown has been drained.
    unsetenv("XCTestConfigurationFilePath");
    EXPECT_TRUE(engine->log.isEmpty()) << "never suspended, nothing to remove";
}

// Destroys a window in the middle of hint mode and checks that the registry and the hotkey engine,
// which outlive it, keep nothing of it.
TEST_F(AppOverlayHostTest, WindowClosedWhileHintModeIsUpTakesItsHostAlong)
{
    auto owned = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(owned.get());
    for (const QString &id : { u"settings.one"_s, u"settings.two"_s }) {
        auto *button = new QPushButton(id);
        layout->addWidget(button);
        new HintTargetModifier(button, *harness.registry, id, id, 20, [] {});
    }
    harness.registry->setCurrentScope(Scope::settingsGeneral);
    // Owned by the window, as the windows of the application hold theirs.
    new AppOverlayHost(owned.get(), kSettingsScopes, *harness.registry, engine, &harness.executor);
    owned->show();
    QCoreApplication::processEvents();
    harness.executor.drain();
    harness.registry->perform(AppActionID::toggleHintMode);
    harness.executor.drain();
    // The suspension must be seen to exist first; otherwise the empty set at the end would prove
    // nothing.
    ASSERT_TRUE(engine->reasons.contains(AppOverlayHost::suspensionKey(kSettingsScopes)));

    // Deletes the buttons and the host as children of the window. The drain that follows runs
    // whatever was queued before or during the teardown, so such work must cope with the host
    // being gone.
    owned.reset();
    harness.executor.drain();
    EXPECT_TRUE(engine->reasons.isEmpty()) << "the host's teardown lifts its suspension";
    EXPECT_TRUE(harness.registry->hintActions().isEmpty());
    EXPECT_TRUE(harness.registry->hintTargetGeometries().isEmpty());
}

TEST_F(AppOverlayHostTest, CommandMenuClosesWhenItsWindowIsNoLongerActive)
{
    // The main window's host and a `global` one, as the running application has: both suspend while
    // the menu is open, and a menu left open in a window the user left kept every trigger quiet.
    struct Row
    {
        // The name of the case, whether the inline editor is open when the menu opens, and the
        // scope that must be current again after the menu has closed.
        const char *what;
        bool inlineEditor;
        Scope restored;
    };
    const Row rows[] = {
        { "opened from the list", false, Scope::mainList },
        { "opened from the inline editor", true, Scope::inlineEditor },
    };
    for (const Row &row : rows) {
        RegistryHarness local;
        local.registerListScreen();
        auto suspension = std::make_shared<FakeHotkeySuspension>();
        QWidget main;
        main.resize(400, 300);
        auto *content = new QWidget(&main);
        content->resize(main.size());
        // Both hosts share one engine, each under its own reason. The hotkeys are free only when
        // both reasons are gone, hence the check for an empty set below.
        new AppOverlayHost(content, kMainScopes, *local.registry, suspension, &local.executor);
        QWidget tray;
        new AppOverlayHost(&tray, { Scope::global }, *local.registry, suspension, &local.executor);
        QWidget elsewhere;
        elsewhere.resize(200, 100);
        local.registry->setCurrentScope(Scope::mainList);
        // The editor is presented on top of the list's scope, so in the second row the menu has to
        // return to inlineEditor and not to the mainList set just above.
        local.registry->setInlineEditorPresented(row.inlineEditor);
        main.show();
        main.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main)) << row.what;
        local.registry->openCommandMenu();
        QCoreApplication::processEvents();
        local.executor.drain();
        AppOverlayHost *host = AppOverlayHost::of(content);
        // Stops the test here if there is no host or no open menu, since the pointer is used again
        // after the window has lost its activation.
        ASSERT_TRUE(host && host->commandMenu()) << row.what;
        ASSERT_EQ(suspension->reasons,
            (QSet<QString> { u"AppOverlayHost-inlineEditor-mainList"_s, u"AppOverlayHost-global"_s }))
            << row.what;

        // A real second window takes the activation. This is the case that must close the menu,
        // unlike the bare event sent in CommandMenuStaysOpenWhileItsWindowIsActive.
        elsewhere.show();
        elsewhere.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere)) << row.what;
        QCoreApplication::processEvents();
        // The decision to close falls a turn after the deactivation, and closing makes the hosts
        // update in turn. The second drain covers work that the first one adds.
        local.executor.drain();
        local.executor.drain();
        EXPECT_FALSE(local.registry->isCommandMenuPresented()) << row.what;
        EXPECT_EQ(host->commandMenu(), nullptr) << row.what;
        EXPECT_EQ(local.registry->currentScope(), row.restored) << row.what;
        EXPECT_TRUE(suspension->reasons.isEmpty()) << row.what << ": " << suspension->log.join(u' ').toStdString();

        // Back in the window, with the menu closed, nothing is suspended again.
        main.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main)) << row.what;
        QCoreApplication::processEvents();
        local.executor.drain();
        EXPECT_TRUE(suspension->reasons.isEmpty()) << row.what;
    }
}

TEST_F(AppOverlayHostTest, AWindowThatLeavesTheScreenLiftsItsSuspension)
{
    // A prompt or hints left up in a closed window kept every global trigger off until the window
    // was found again. Hiding the window cancels the prompt through its cancel action and ends the
    // row hints of the list and the hint mode of the settings; a minimised window keeps them.
    enum class Mode { Prompt, RowHints, Hints };
    // Row hints have no minimised case; the prompt and the hint mode stand for the modes that must
    // survive minimising.
    struct Row
    {
        const char *what;
        Mode mode;
        bool minimise;
    };
    const Row rows[] = {
        { "prompt, window closed", Mode::Prompt, false },
        { "prompt, window minimised", Mode::Prompt, true },
        { "row hints, window closed", Mode::RowHints, false },
        { "hint mode in the settings, window closed", Mode::Hints, false },
        { "hint mode in the settings, window minimised", Mode::Hints, true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Hint mode is tried in the settings window and the other two in the main window, so
        // scopes, current scope and suspension key all follow from this flag.
        const bool settings = row.mode == Mode::Hints;
        const QSet<Scope> scopes = settings ? kSettingsScopes : kMainScopes;
        const Scope scope = settings ? Scope::settingsGeneral : Scope::mainList;
        const QString key = AppOverlayHost::suspensionKey(scopes);
        RegistryHarness local;
        local.registerListScreen();
        local.registerSettingsTabs();
        auto suspension = std::make_shared<FakeHotkeySuspension>();
        QWidget main;
        main.resize(400, 300);
        auto *content = new QWidget(&main);
        content->resize(main.size());
        auto *button = new QPushButton(u"Add"_s, content);
        button->setGeometry(10, 10, 80, 30);
        new HintTargetModifier(button, *local.registry, u"target"_s, u"Add"_s, 20, [] {});
        new AppOverlayHost(content, scopes, *local.registry, suspension, &local.executor);
        local.registry->setCurrentScope(scope);
        main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
        QCoreApplication::processEvents();
        local.executor.drain();

        // Counted separately so that closing by the cancel action can be told from confirming, or
        // from dropping the request without calling either.
        int cancels = 0;
        int confirms = 0;
        switch (row.mode) {
        case Mode::Prompt: {
            ConfirmationRequest request;
            request.title = u"Delete?"_s;
            request.confirmAction = [&] { ++confirms; };
            request.cancelAction = [&] { ++cancels; };
            local.registry->requestConfirmation(request);
            break;
        }
        case Mode::RowHints:
            // Rows are configured before the toggle so that it starts row hints. The assertion
            // below confirms that the wanted mode is the one being tested.
            local.registry->configureRowHints({ { u"row"_s, u"Row"_s } }, false, [](const QString &) {});
            local.registry->perform(AppActionID::toggleHintMode);
            ASSERT_TRUE(local.registry->isRowHintModeActive());
            break;
        case Mode::Hints:
            local.registry->perform(AppActionID::toggleHintMode);
            ASSERT_TRUE(local.registry->isHintModePresented());
            break;
        }
        QCoreApplication::processEvents();
        local.executor.drain();
        local.executor.drain();
        // Each row must reach a suspended state before its window goes, or the checks for a lifted
        // suspension would pass without the host doing anything.
        ASSERT_TRUE(suspension->reasons.contains(key)) << suspension->log.join(u' ').toStdString();

        // Both calls take the window's content off the screen, but only hide() makes the window
        // count as hidden to Qt. The host has to tell the two apart.
        if (row.minimise)
            main.showMinimized();
        else
            main.hide();
        QCoreApplication::processEvents();
        local.executor.drain();
        local.executor.drain();
        // A minimised window keeps its mode and its suspension. Each mode is compared with the
        // row, so the one that was opened must still be up and the other must not have appeared.
        if (row.minimise) {
            EXPECT_TRUE(suspension->reasons.contains(key));
            EXPECT_EQ(local.registry->confirmationRequest().has_value(), row.mode == Mode::Prompt);
            EXPECT_EQ(local.registry->isHintModePresented(), row.mode == Mode::Hints);
            continue;
        }
        EXPECT_TRUE(suspension->reasons.isEmpty()) << suspension->log.join(u' ').toStdString();
        EXPECT_FALSE(local.registry->confirmationRequest().has_value());
        EXPECT_FALSE(local.registry->isRowHintModeActive());
        EXPECT_FALSE(local.registry->isHintModePresented());
        // The cancel action runs exactly once for a prompt and not at all for the hint rows, whose
        // modes end without it.
        EXPECT_EQ(cancels, row.mode == Mode::Prompt ? 1 : 0);
        EXPECT_EQ(confirms, 0);
        EXPECT_EQ(local.registry->currentScope(), scope) << "nothing else was cancelled";
    }
}

// The counterpart to the closing test: a deactivation alone must not close the menu, because the
// host looks again at the active window a turn later.
TEST_F(AppOverlayHostTest, CommandMenuStaysOpenWhileItsWindowIsActive)
{
    // A deactivation that the window has already undone by the next turn leaves the menu alone.
    auto host = makeHost(kMainScopes);
    harness.registry->setCurrentScope(Scope::mainList);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    harness.registry->openCommandMenu();
    QCoreApplication::processEvents();
    harness.executor.drain();
    // Sent by hand, the event reaches the window without any change of activation. When the drain
    // runs the deferred check, the window is still the active one. A host that closed the menu
    // directly on the event would fail here.
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&window, &deactivate);
    harness.executor.drain();
    EXPECT_TRUE(harness.registry->isCommandMenuPresented()) << "the window is still the active one";
    EXPECT_TRUE(engine->reasons.contains(u"AppOverlayHost-inlineEditor-mainList"_s));
}

/// A settings-like window with ten buttons as hint targets, its host, and the router on the hub.
class HintModeEndToEndTest : public AppOverlayHostTest
{
protected:
    // Builds the whole chain from key press to button click and lets it settle, so each test
    // starts with the targets already pushed. The exposure check is an EXPECT because GoogleTest's
    // ASSERT macros cannot be used in a constructor.
    HintModeEndToEndTest()
    {
        harness.registerSettingsTabs();
        harness.registry->setCurrentScope(Scope::settingsGeneral);
        auto *grid = new QGridLayout(&window);
        for (int index = 0; index < 10; ++index) {
            auto *button = new QPushButton(u"Button %1"_s.arg(index));
            // Two columns filled row by row: button 5 lands in row 2, column 1. Reading order on
            // screen therefore equals index order, which the label test relies on.
            grid->addWidget(button, index / 2, index % 2);
            const QString id = u"settings.general.button%1"_s.arg(index);
            // The hint action clicks the real button, and the index is logged from its clicked
            // signal. A logged index thus proves that the control itself was triggered.
            new HintTargetModifier(button, *harness.registry, id, button->text(), 20, [button] { button->click(); });
            QObject::connect(button, &QPushButton::clicked, [this, index] { clicks.append(index); });
            buttons.append(button);
        }
        host = makeHost(kSettingsScopes);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        router.startMonitoring();
        settle();
    }

    // Events come first because handling them can queue work on the executor, which the drain then
    // runs.
    void settle()
    {
        QCoreApplication::processEvents();
        harness.executor.drain();
    }

    // Every key goes to the first button, whichever target its label names, so the choice of
    // target can only come from the router and the registry. Settling after each key lets hint
    // mode open before the next one.
    void type(Qt::Key key)
    {
        QTest::keyClick(buttons[0], key);
        settle();
    }

    std::unique_ptr<AppOverlayHost> host;
    // Declared before the router, which holds on to it, so the router is destroyed first. Both go
    // before the registry in the base fixture.
    LocalKeyMonitorHub hub { [](quint32) { return std::optional<quint16>(); } };
    KeyboardRouter router { *harness.registry, hub,
        { [] { return true; }, [this] { return KeyboardRouter::isTextInputFocused(&window); }, [] { return false; }, {} } };
    QList<QPushButton *> buttons;
    QList<int> clicks;
};

TEST_F(HintModeEndToEndTest, TypedLabelClicksTheButton)
{
    const QString key = u"AppOverlayHost-settingsAbout-settingsGeneral-settingsPlugins"_s;
    // Asserted because the loop below reads ten entries by index.
    ASSERT_EQ(harness.registry->hintTargetGeometries().size(), 10);

    type(Qt::Key_F);
    ASSERT_TRUE(harness.registry->isHintModePresented());
    EXPECT_TRUE(host->isVisible());
    EXPECT_TRUE(host->hintOverlay()->isVisible());
    EXPECT_TRUE(host->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(engine->reasons.contains(key));
    const auto badges = host->hintOverlay()->badges();
    ASSERT_EQ(badges.size(), 10);
    // Hint order: top to bottom, then left to right, which is the buttons' order in the grid.
    QStringList labels;
    for (int index = 0; index < 10; ++index) {
        // Targets and badges are parallel lists: entry i of one belongs to entry i of the other.
        // The badge rectangle has to be centred on the point computed from its target's frame.
        const HintResolvedTarget &target = host->hintOverlay()->targets()[index];
        EXPECT_EQ(target.id, u"settings.general.button%1"_s.arg(index));
        EXPECT_EQ(badges[index].second.center(), HintBadge::centre(target.frame));
        labels.append(target.label);
    }

    // Type a label of two letters one letter at a time: after the first, the badges that do not
    // start with it are dimmed and nothing has run.
    const qsizetype wantedIndex = std::find_if(labels.begin(), labels.end(), [](const QString &label) {
        // Chosen by length and not by fixed letters, so the test does not depend on the label
        // alphabet. If the labels are f k d l s a h g jj jf, this picks "jj" at index 8.
        return label.size() >= 2;
    }) - labels.begin();
    // With no such label the search ends at 10, the size of the list, and the lookup below would
    // read past its end.
    ASSERT_LT(wantedIndex, labels.size()) << "ten targets need labels of two letters";
    const QString wanted = labels[wantedIndex];
    type(keyFor(wanted[0]));
    EXPECT_EQ(harness.registry->hintInput(), wanted.left(1));
    // After a first letter "j", for example, "jj" and "jf" stay active and the other eight are
    // dimmed.
    for (const auto &[badge, rect] : host->hintOverlay()->badges())
        EXPECT_EQ(badge.isActive, badge.label.startsWith(wanted.left(1))) << badge.label.toStdString();
    saveScreenshot(window, u"hint-badges-mid-typing"_s);
    EXPECT_TRUE(clicks.isEmpty());

    // Starts at 1 because the first letter has already been typed.
    for (qsizetype index = 1; index < wanted.size(); ++index)
        type(keyFor(wanted[index]));
    // The whole list is compared, so a second click fails the test just as a click on the wrong
    // button does.
    EXPECT_EQ(clicks, QList<int> { int(wantedIndex) });
    EXPECT_FALSE(harness.registry->isHintModePresented());
    EXPECT_FALSE(host->hintOverlay()->isVisible());
    EXPECT_FALSE(engine->reasons.contains(key));
}

} // namespace
} // namespace pellix::test
