/*
 * Drives the About tab through button clicks and checks both what it shows and what it passes on:
 * the chosen update channel, the stored preference, the opened addresses and the log. The window
 * tests reach the tab through about(), which shows the settings window and selects the tab, and
 * they steer the outcome through state shared with the fixture, such as the updater, the defaults
 * and the URL-open failure. The version text is checked apart from them, as a static function over
 * plain values with no window.
 */
#include "SettingsFixture.h"

#include "fakes/RecordingLogSink.h"
#include "ui/settings/AboutSettingsView.h"
#include "ui/settings/AppResourcesView.h"
#include "ui/settings/CheckForUpdatesButton.h"
#include "ui/settings/SettingsView.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

namespace pellix::test {
namespace {

using namespace Qt::StringLiterals;

class AboutSettingsViewTest : public SettingsFixture
{
protected:
    AboutSettingsView &about()
    {
        if (!manager->window())
            manager->show();
        manager->rootView()->setSelectedTab(SettingsTab::about);
        // currentTabView() answers for the selected tab, so the selection has to come before the
        // cast; with another tab current the cast gives null.
        auto *view = qobject_cast<AboutSettingsView *>(manager->rootView()->currentTabView());
        EXPECT_TRUE(view);
        return *view;
    }
};

TEST(AboutVersionTextTest, MissingOrNonTextValuesHaveTheirStandIns)
{
    struct Row
    {
        QVariant shortVersion;
        QVariant buildVersion;
        QString expected;
    };
    // Each part is replaced on its own: a missing short version becomes "Unknown", a missing build
    // "?". The numbers 21 and 57 give the same text as two empty variants, so a value that could
    // merely be converted to text does not count.
    const QList<Row> rows {
        { u"2.1"_s, u"57"_s, u"Version 2.1 (57)"_s },
        { {}, u"57"_s, u"Version Unknown (57)"_s },
        { u"2.1"_s, {}, u"Version 2.1 (?)"_s },
        { 21, 57, u"Version Unknown (?)"_s },
        { {}, {}, u"Version Unknown (?)"_s },
    };
    for (const Row &row : rows)
        EXPECT_EQ(AboutSettingsView::versionText({ row.shortVersion, row.buildVersion }), row.expected);
}

TEST_F(AboutSettingsViewTest, ShowsNameVersionChannelAndAnUnconfiguredUpdateButton)
{
    AboutSettingsView &view = about();
    EXPECT_EQ(view.versionLabel()->text(), u"Version 2.1 (57)"_s);
    EXPECT_EQ(view.channelLabel()->text(), u"Stable update channel"_s);
    EXPECT_TRUE(view.channelButton(PellixUpdateChannel::Stable)->isChecked());
    EXPECT_FALSE(view.channelButton(PellixUpdateChannel::Beta)->isChecked());
    // This build has no feed: the button says so instead of pretending to check.
    EXPECT_EQ(view.checkForUpdatesButton()->text(), u"Check for Updates..."_s);
    EXPECT_FALSE(view.checkForUpdatesButton()->isEnabled());
    EXPECT_EQ(view.checkForUpdatesButton()->toolTip(), u"Update checking is not configured in this build."_s);
    EXPECT_TRUE(manager->window()->grab().toImage().save(screenshotPath(u"settings-about.png"_s)));
}

TEST_F(AboutSettingsViewTest, ChoosingAChannelWritesItOnceAndTheLineFollows)
{
    AboutSettingsView &view = about();
    // The spy watches the updater, not the view, so it counts real changes of the selection: 0
    // after the click on Stable, 1 after the click on Beta.
    QSignalSpy changes(updater.get(), &AppUpdater::selectedChannelChanged);

    view.channelButton(PellixUpdateChannel::Stable)->click();
    EXPECT_EQ(changes.size(), 0) << "the channel already selected changes nothing";
    // Stable is in force without being stored. A click on the current channel must not turn that
    // default into a saved preference.
    EXPECT_FALSE(defaults.contains(QString::fromUtf16(AppUpdater::kChannelKey)));
    // Clicking a checked button can uncheck it in Qt unless it is in an exclusive group, so the
    // mark is read again after the click.
    EXPECT_TRUE(view.channelButton(PellixUpdateChannel::Stable)->isChecked());

    view.channelButton(PellixUpdateChannel::Beta)->click();
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(defaults.stringValue(QString::fromUtf16(AppUpdater::kChannelKey)), u"beta"_s);
    EXPECT_EQ(view.channelLabel()->text(), u"Beta update channel"_s);

    // A change made elsewhere shows at once.
    updater->selectChannel(PellixUpdateChannel::Stable);
    EXPECT_EQ(view.channelLabel()->text(), u"Stable update channel"_s);
    EXPECT_TRUE(view.channelButton(PellixUpdateChannel::Stable)->isChecked());
}

TEST_F(AboutSettingsViewTest, ResourceLinksInOrderOpenTheirPages)
{
    const QList<std::pair<QString, QString>> expected {
        { u"Website"_s, u"https://quorlenhaven.com/pellix"_s },
        { u"Support"_s, u"https://quorlenhaven.com/pellix/support"_s },
        { u"Privacy Policy"_s, u"https://quorlenhaven.com/pellix/privacy"_s },
        { u"Terms / EULA"_s, u"https://quorlenhaven.com/pellix/terms"_s },
        { u"Refund Policy"_s, u"https://quorlenhaven.com/pellix/refund"_s },
    };
    const QList<QAbstractButton *> buttons = about().resourcesView()->buttons();
    // The loop uses one index for the buttons, the expected rows and the static links, so a
    // different count has to end the test before an index runs past the end.
    ASSERT_EQ(buttons.size(), expected.size());
    // Negative means no button seen yet; the x of the first button then becomes the reference for
    // the others.
    int left = -1;
    for (qsizetype index = 0; index < buttons.size(); ++index) {
        SCOPED_TRACE(expected[index].first.toStdString());
        EXPECT_EQ(buttons[index]->text(), expected[index].first);
        EXPECT_EQ(AppResourcesView::links()[index].url, QUrl(expected[index].second));
        EXPECT_TRUE(AppResourcesView::links()[index].url.query().isEmpty());
        // Left-aligned in one column.
        if (left < 0)
            left = buttons[index]->x();
        EXPECT_EQ(buttons[index]->x(), left);
    }

    buttons[1]->click();
    // Comparing the whole list also shows that one click opens one page and that the earlier
    // checks opened none.
    EXPECT_EQ(openedURLs, QList<QUrl> { QUrl(u"https://quorlenhaven.com/pellix/support"_s) });
    EXPECT_EQ(manager->rootView()->selectedTab(), SettingsTab::about) << "nothing in the application changes";
}

TEST_F(AboutSettingsViewTest, ALinkThatCannotBeOpenedIsSaidOverTheWindowAndLogged)
{
    RecordingLogSink log;
    urlOpenFailure = u"no application here opens it (xdg-open: no method available, exit status 3)"_s;
    AppResourcesView *links = about().resourcesView();
    links->buttons()[1]->click();

    QMessageBox *alert = links->failureAlert();
    ASSERT_TRUE(alert);
    // The click has returned while the alert is still up, so the box must be shown without a
    // nested event loop; an exec() in the click handler would block the test.
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->parentWidget(), manager->window());
    EXPECT_EQ(alert->text(), u"Couldn\u2019t open \u201cSupport\u201d"_s);
    EXPECT_EQ(alert->informativeText(),
        u"https://quorlenhaven.com/pellix/support: no application here opens it (xdg-open: no method available, "
        u"exit status 3)"_s);
    // The log line carries the same address and reason as the alert's detail text, behind a fixed
    // prefix.
    EXPECT_EQ(log.messages(u"Settings"_s),
        QStringList { u"resourceLink.open failed url=https://quorlenhaven.com/pellix/support: no application here "
                      u"opens it (xdg-open: no method available, exit status 3)"_s });
    EXPECT_TRUE(manager->window()->grab().toImage().save(screenshotPath(u"settings-about-link-failed.png"_s)));

    // A link that opens says nothing.
    QTest::keyClick(alert, Qt::Key_Escape);
    // Opening succeeds from here on. The alert was dismissed first, so a visible one after the
    // next click could only be new.
    urlOpenFailure.reset();
    links->buttons()[0]->click();
    // A null alert and a kept but hidden one are both accepted.
    EXPECT_FALSE(links->failureAlert() && links->failureAlert()->isVisible());
    EXPECT_EQ(log.messages(u"Settings"_s).size(), 1);
}

} // namespace
} // namespace pellix::test
