// The outcome of an update check as the user sees it: a found update offers its release page and
// says that pellix installs nothing; a page the desktop cannot open is reported, not dropped.

#include "app/UpdateAlertUserDriver.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace pellix;
using namespace Qt::StringLiterals;

namespace {

QAbstractButton *buttonTitled(QMessageBox *box, const QString &title)
{
    const QList<QAbstractButton *> buttons = box->buttons();
    for (QAbstractButton *button : buttons) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

TEST(UpdateAlertUserDriver, AFoundUpdateOffersItsReleasePageAndInstallsNothing)
{
    QList<QUrl> opened;
    bool opens = true;
    UpdateAlertUserDriver driver([&](const QUrl &url) {
        opened.append(url);
        return opens;
    });
    AppcastItem item { u"pellix 1.5"_s, u"58"_s, u"1.5"_s, std::nullopt, QUrl(u"https://example.invalid/r/58"_s) };
    driver.showUpdateFound(item);
    QMessageBox *box = driver.currentBox();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), u"Pellix! 1.5 is available."_s);
    EXPECT_TRUE(box->informativeText().contains(u"does not install updates"_s));
    ASSERT_TRUE(buttonTitled(box, u"Later"_s));
    QAbstractButton *open = buttonTitled(box, u"Open Release Page"_s);
    ASSERT_TRUE(open);
    open->click();
    EXPECT_EQ(opened, QList<QUrl> { QUrl(u"https://example.invalid/r/58"_s) });

    // The desktop could not open it: the user hears so.
    opens = false;
    driver.showUpdateFound(item);
    buttonTitled(driver.currentBox(), u"Open Release Page"_s)->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&driver] { return driver.currentBox() && driver.currentBox()->text() == u"The update check failed."_s; }));
    EXPECT_EQ(
        driver.currentBox()->informativeText(), u"Could not open the release page https://example.invalid/r/58."_s);

    // Without a page there is nothing to open.
    item.releasePage.reset();
    driver.showUpdateFound(item);
    EXPECT_FALSE(buttonTitled(driver.currentBox(), u"Open Release Page"_s));
    EXPECT_TRUE(driver.currentBox()->informativeText().contains(u"names no release page"_s));
}

TEST(UpdateAlertUserDriver, OneBoxAtATime)
{
    UpdateAlertUserDriver driver([](const QUrl &) { return true; });
    driver.showUpdaterError(u"Could not read the update feed: Connection refused"_s);
    QPointer<QMessageBox> first = driver.currentBox();
    EXPECT_EQ(first->informativeText(), u"Could not read the update feed: Connection refused"_s);
    driver.showUpdateNotFound();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(driver.currentBox()->text(), u"You're up to date."_s);
}

} // namespace
