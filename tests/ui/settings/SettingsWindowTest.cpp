/*
 * Drives a settings window manager over the fixture's fakes and checks the life of its window: one
 * window, hidden on close and reused, a root view rebuilt at each show, and keyboard actions
 * registered on show and removed on close. The tests act through show, close, key tokens and sent
 * events, then read back the window, the root view, the action registry and the user defaults.
 * Managers built inside a test share the fixture's services through environment(). A pointer to a
 * root view or one of its tabs must be fetched again after each show. The last test needs no
 * window and checks tab stepping alone.
 */
#include "SettingsFixture.h"

#include "ui/settings/GeneralSettingsView.h"
#include "ui/settings/SettingsTab.h"
#include "ui/settings/SettingsView.h"
#include "navigation/widgets/AppOverlayHost.h"
#include "fakes/FakeWindowSummoner.h"

#include "navigation/widgets/KeyboardRouter.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QRegularExpression>
#include <QTest>
#include <QTabBar>

namespace pellix::test {
namespace {

using namespace Qt::StringLiterals;

/// (scope, action) pairs registered by the given owner.
QList<QPair<AppKeyboardScope, AppActionID>> registrationsOf(const AppActionRegistry &registry, const QString &owner)
{
    QList<QPair<AppKeyboardScope, AppActionID>> found;
    // Iterators rather than a range-for, because the scope and the action id are the keys of the
    // two nested maps and a range-for would yield only the values.
    for (auto scope = registry.registrations().begin(); scope != registry.registrations().end(); ++scope) {
        for (auto entry = scope->begin(); entry != scope->end(); ++entry) {
            if (entry->owner == owner)
                found.append({ scope.key(), entry.key() });
        }
    }
    // Sorted so that a comparison with expectedTabNavigation(), which sorts the same way, does not
    // depend on the order of registration or of the map.
    std::sort(found.begin(), found.end());
    return found;
}

// A next and a previous action for each settings scope, once each; a handler registered twice or
// missing in one scope makes the lists differ.
QList<QPair<AppKeyboardScope, AppActionID>> expectedTabNavigation()
{
    QList<QPair<AppKeyboardScope, AppActionID>> expected;
    for (AppKeyboardScope scope : settingsScopes()) {
        expected.append({ scope, AppActionID::settingsNextTab });
        expected.append({ scope, AppActionID::settingsPreviousTab });
    }
    std::sort(expected.begin(), expected.end());
    return expected;
}

using SettingsWindowTest = SettingsFixture;

TEST_F(SettingsWindowTest, ShowMakesOneWindowAndReusesItWithAFreshRoot)
{
    manager->show();
    // QPointer turns null when its object is destroyed, so the checks below can tell a hidden
    // window from a deleted one, and a replaced root from a live one, without touching freed
    // memory.
    QPointer<QWidget> window = manager->window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->objectName(), u"settings"_s);
    EXPECT_EQ(window->windowTitle(), u"Settings"_s);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(760, 500));
    QPointer<SettingsView> firstRoot = manager->rootView();
    ASSERT_TRUE(firstRoot);
    EXPECT_EQ(firstRoot->selectedTab(), SettingsTab::general);

    manager->show();
    EXPECT_EQ(manager->window(), window.data());
    EXPECT_FALSE(firstRoot) << "the root is rebuilt at every show";
    ASSERT_TRUE(manager->rootView());

    window->close();
    EXPECT_TRUE(window) << "closing only hides the window";
    EXPECT_FALSE(window->isVisible());
    manager->show();
    EXPECT_EQ(manager->window(), window.data());
    EXPECT_TRUE(window->isVisible());

    const auto topLevels = QApplication::topLevelWidgets();
    // topLevelWidgets() also lists hidden windows, so a second settings window left behind out of
    // sight would raise the count.
    EXPECT_EQ(std::count_if(topLevels.begin(), topLevels.end(),
                  [](QWidget *widget) { return widget->objectName() == u"settings"_s; }),
        1);
}

// The Super key is "super" in every text of the window, as in the triggers the user records; the
// name of the other platform's key must not leak into a caption.
TEST_F(SettingsWindowTest, NoTextNamesTheSuperKeyCmd)
{
    manager->show();
    // The word boundaries let "Cmd+K" match but not a longer word such as "cmdline".
    const QRegularExpression cmd(u"\\bcmd\\b"_s, QRegularExpression::CaseInsensitiveOption);
    for (SettingsTab tab : SettingsView::offeredTabs()) {
        manager->rootView()->setSelectedTab(tab);
        QStringList texts;
        for (QLabel *label : manager->window()->findChildren<QLabel *>())
            texts << label->text() << label->toolTip();
        for (QAbstractButton *button : manager->window()->findChildren<QAbstractButton *>())
            texts << button->text() << button->toolTip();
        // Keeps the search from passing on an empty tab. Each label or button adds two entries,
        // its text and its tooltip, so more than 4 entries means at least three widgets.
        ASSERT_GT(texts.size(), 4) << settingsTabLabel(tab).toStdString();
        for (const QString &text : std::as_const(texts))
            EXPECT_FALSE(text.contains(cmd)) << settingsTabLabel(tab).toStdString() << ": " << text.toStdString();
    }
}

// The window opens at 760 x 500 and the user may make it larger (long texts, large fonts) or
// smaller; a larger font must not make it any less resizable.
TEST_F(SettingsWindowTest, TheWindowCanBeMadeLargerAndSmallerAtAnyFontSize)
{
    // The application font is shared by the whole process. The original is kept both to scale
    // from, so that the second round is 1.75 times it and does not build on the first, and to put
    // back at the end.
    const QFont original = QApplication::font();
    for (const qreal scale : { 1.0, 1.75 }) {
        SCOPED_TRACE(scale);
        QFont font = original;
        font.setPointSizeF(original.pointSizeF() * scale);
        QApplication::setFont(font);
        // A manager of its own for each round, made after the font is set, so that its window is
        // built with that font.
        SettingsWindowManager host;
        host.setEnvironment(environment());
        host.show();
        QWidget *window = host.window();
        ASSERT_TRUE(window);
        EXPECT_EQ(window->size(), SettingsView::kSize);
        // The opening size comes last, so each round closes the window at the size the next one
        // expects to open with, whatever frame the shared user defaults remember.
        for (const QSize size : { QSize(1180, 820), QSize(600, 380), SettingsView::kSize }) {
            window->resize(size);
            QApplication::processEvents();
            EXPECT_EQ(window->size(), size);
            ASSERT_TRUE(host.rootView());
            EXPECT_EQ(host.rootView()->size(), size) << "the tabs follow the window";
        }
        window->close();
    }
    QApplication::setFont(original);
}

TEST_F(SettingsWindowTest, EveryShowBringsTheWindowToTheCurrentDesktop)
{
    FakeWindowSummoner summoner;
    manager->setWindowSummoner(&summoner);
    // One window id per show, in order. As the whole lists are compared, a show that fails to
    // summon the window, or summons it twice, is caught.
    QList<quintptr> shown;
    manager->show();
    ASSERT_TRUE(manager->window());
    shown.append(manager->window()->winId());
    manager->show(); // already on screen, perhaps on another desktop
    shown.append(manager->window()->winId());
    manager->window()->close();
    manager->show();
    shown.append(manager->window()->winId());
    EXPECT_EQ(summoner.summoned, shown);
    // The summoner is a local that dies before the fixture's manager does, so the manager must let
    // go of it first.
    manager->setWindowSummoner(nullptr);
}

TEST_F(SettingsWindowTest, NothingIsShownWhileAServiceIsMissing)
{
    SettingsWindowManager bare;
    bare.show();
    EXPECT_FALSE(bare.window());

    // A service that goes away later stops the next show too.
    SettingsEnvironment partial = environment();
    // Everything else in this copy is present, so the missing config manager alone must stop the
    // show.
    partial.configManager = nullptr;
    bare.setEnvironment(partial);
    bare.show();
    EXPECT_FALSE(bare.window());
}

TEST_F(SettingsWindowTest, TheFrameIsRememberedAcrossWindows)
{
    manager->show();
    // Where the window fits on the 800-pixel-wide offscreen screen: a frame that sticks out is moved in.
    manager->window()->move(31, 87);
    // The position is read back instead of assuming (31, 87), since what counts is that the second
    // window opens where the first one really was.
    const QPoint moved = manager->window()->pos();
    manager->window()->close();
    ASSERT_TRUE(defaults.contains(u"PellixSettingsWindow"_s));

    SettingsWindowManager second;
    // The second manager shares no window with the first; the frame can reach it only through the
    // user defaults that both environments point to.
    second.setEnvironment(environment());
    second.show();
    ASSERT_TRUE(second.window());
    EXPECT_EQ(second.window()->pos(), moved);
}

TEST_F(SettingsWindowTest, TabNavigationIsRegisteredOncePerScopeWhileOnScreen)
{
    const QString owner = SettingsView::tabNavigationOwner();
    // Another view's handler in a settings scope must survive the window's comings and goings.
    registry.registerAction(AppActionID::openSettings, AppKeyboardScope::settingsGeneral, u"Other"_s, {}, [] { });

    manager->show();
    EXPECT_EQ(registrationsOf(registry, owner), expectedTabNavigation());

    manager->show();
    EXPECT_EQ(registrationsOf(registry, owner), expectedTabNavigation()) << "a second show duplicates nothing";

    manager->window()->close();
    EXPECT_TRUE(registrationsOf(registry, owner).isEmpty());
    EXPECT_EQ(registrationsOf(registry, u"Other"_s).size(), 1);

    manager->show();
    EXPECT_EQ(registrationsOf(registry, owner), expectedTabNavigation());
    // The registered handlers reach the live root and move the scope with the tab.
    EXPECT_TRUE(registry.perform(AppActionID::settingsNextTab, AppKeyboardScope::settingsGeneral));
    EXPECT_EQ(manager->rootView()->selectedTab(), SettingsTab::plugins);
    EXPECT_EQ(registry.currentScope(), AppKeyboardScope::settingsPlugins);
    EXPECT_TRUE(manager->rootView()->currentTabView()->isVisible()) << "the new tab's view is on screen";
    // Two steps back from plugins: the first lands on general, the second wraps past the first tab
    // to about, the last.
    EXPECT_TRUE(registry.perform(AppActionID::settingsPreviousTab, AppKeyboardScope::settingsPlugins));
    EXPECT_TRUE(registry.perform(AppActionID::settingsPreviousTab, AppKeyboardScope::settingsGeneral));
    EXPECT_EQ(manager->rootView()->selectedTab(), SettingsTab::about);
}

TEST_F(SettingsWindowTest, EscapeLeavesAFieldThenClosesAndCtrlWCloses)
{
    manager->show();
    QWidget *window = manager->window();
    // A widget has the focus only while its window is the active one, so this must come before the
    // field is focused.
    QApplication::setActiveWindow(window);
    // The keys as the router hands them over, with its text-input test.
    const auto press = [this, window](const QString &token) {
        // The focus test runs anew at every press, which is why the same Escape token can first
        // leave the field and then close the window.
        return registry.handleKeyToken(token, KeyboardRouter::isTextInputFocused(window));
    };

    // A text field of the window (the tabs' own fields come and go with the tab's state).
    auto *field = new QLineEdit(manager->rootView()->currentTabView());
    field->show();
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    EXPECT_TRUE(press(u"escape"_s));
    EXPECT_TRUE(window->isVisible()) << "the first Escape only leaves the field";
    EXPECT_FALSE(field->hasFocus());
    EXPECT_TRUE(press(u"escape"_s));
    EXPECT_FALSE(window->isVisible()) << "with no field focused, Escape closes the window";
    EXPECT_TRUE(registrationsOf(registry, SettingsView::windowKeysOwner()).isEmpty());

    manager->show();
    QApplication::setActiveWindow(window);
    EXPECT_FALSE(press(u"ctrl+w"_s)) << "no UI action takes the chord";
    // The registry has declined the chord, so a real key event goes to the window, which has to
    // close by itself.
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(SettingsWindowTest, TheScopeFollowsTheWindowBecomingActive)
{
    manager->show();
    EXPECT_EQ(registry.currentScope(), AppKeyboardScope::settingsGeneral);

    // The user works in another window, then comes back to the open settings window.
    QCoreApplication::processEvents(); // the key observer attaches to the window on the next turn
    registry.setCurrentScope(AppKeyboardScope::mainList);
    QEvent activate(QEvent::WindowActivate);
    // sendEvent delivers at once, so the scope can be checked on the next line without a real
    // change of active window.
    QApplication::sendEvent(manager->window(), &activate);
    EXPECT_EQ(registry.currentScope(), AppKeyboardScope::settingsGeneral);

    // Once closed, activation events no longer move the scope.
    manager->window()->close();
    registry.setCurrentScope(AppKeyboardScope::mainList);
    // Closing only hides the window, so it still exists to receive the event.
    QApplication::sendEvent(manager->window(), &activate);
    EXPECT_EQ(registry.currentScope(), AppKeyboardScope::mainList);
}

TEST_F(SettingsWindowTest, TheGeneralTabStartsAfreshAtEveryShow)
{
    manager->show();
    auto *general = qobject_cast<GeneralSettingsView *>(manager->rootView()->currentTabView());
    ASSERT_TRUE(general);
    general->reportResult(u"An earlier message"_s);
    EXPECT_TRUE(general->isAlertShown());

    manager->show();
    auto *fresh = qobject_cast<GeneralSettingsView *>(manager->rootView()->currentTabView());
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->isAlertShown());
    EXPECT_TRUE(fresh->alertMessage().isEmpty());
    QStringList tabs;
    for (int index = 0; index < manager->rootView()->tabBar()->count(); ++index)
        tabs.append(manager->rootView()->tabBar()->tabText(index));
    EXPECT_EQ(tabs, (QStringList { u"General"_s, u"Capabilities"_s, u"About"_s }));
}

TEST_F(SettingsWindowTest, HintModeDrawsBadgesForTheVisibleControlsOverTheWindow)
{
    manager->show();
    // Handling Qt events can queue work on the manual executor and the other way round, so the two
    // are drained in turn, three times over.
    const auto settle = [this] {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            executor.drain();
        }
    };
    settle();
    ASSERT_TRUE(registry.perform(AppActionID::toggleHintMode));
    settle();

    AppOverlayHost *host = manager->rootView()->overlayHost();
    ASSERT_TRUE(host);
    EXPECT_TRUE(host->showsHintOverlay());
    QStringList ids;
    for (const HintTargetGeometry &target : registry.hintTargetGeometries())
        ids.append(target.id);
    EXPECT_TRUE(ids.contains(u"settings.general.useDefaultConfig"_s)) << ids.join(u' ').toStdString();
    EXPECT_TRUE(ids.contains(u"settings.general.createNewConfig"_s));
    // Depends on the size the window opens with: in a much taller window this control could come
    // into view and get a badge.
    EXPECT_FALSE(ids.contains(u"settings.keyboard.modifierThreshold"_s)) << "scrolled out of view";
    EXPECT_TRUE(manager->window()->grab().toImage().save(screenshotPath(u"settings-hints.png"_s)));
}

TEST(SettingsTabTest, StepsWrapAroundTheOfferedTabs)
{
    using T = SettingsTab;
    struct Row
    {
        QList<T> offered;
        T current;
        T next;
        T previous;
    };
    const QList<T> all { T::general, T::plugins, T::about };
    // The last row steps from a tab that is not offered: plugins still counts by its place in the
    // full order, so next gives about and previous gives general. With a single tab offered, both
    // directions stay on it; with two, both lead to the other.
    const Row rows[] = {
        { all, T::general, T::plugins, T::about },
        { all, T::plugins, T::about, T::general },
        { all, T::about, T::general, T::plugins },
        { { T::general }, T::general, T::general, T::general },
        { { T::general, T::about }, T::general, T::about, T::about },
        { { T::general, T::about }, T::plugins, T::about, T::general },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(static_cast<int>(row.current));
        EXPECT_EQ(nextSettingsTab(row.current, row.offered), row.next);
        EXPECT_EQ(previousSettingsTab(row.current, row.offered), row.previous);
    }
    EXPECT_EQ(settingsTabScope(T::general), AppKeyboardScope::settingsGeneral);
    EXPECT_EQ(settingsTabScope(T::plugins), AppKeyboardScope::settingsPlugins);
    EXPECT_EQ(settingsTabScope(T::about), AppKeyboardScope::settingsAbout);
}

} // namespace
} // namespace pellix::test
