// Windows open inside the available screen geometry: the frame arithmetic, then real widgets on
// the offscreen screen, which is smaller than the main window's 900 x 600.

#include "navigation/widgets/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

using namespace pellix;

namespace {

TEST(WindowPlacementTest, FramesAreMovedInAndShrunkOnlyWhereTheyMust)
{
    // 1600 x 1000 at a scale factor of 2 is 800 x 500 logical pixels, below a 24-pixel panel.
    const QRect screen(0, 24, 800, 476);
    const QRect second(800, 0, 1920, 1080);
    struct Row
    {
        const char *name;
        QRect frame;
        QRect available;
        QRect expected;
    };
    const Row rows[] = {
        { "fits: untouched", QRect(100, 100, 500, 300), screen, QRect(100, 100, 500, 300) },
        { "the main window at scale 2", QRect(0, 0, 900, 600), screen, QRect(0, 24, 800, 476) },
        { "sticks out right and below", QRect(500, 400, 400, 200), screen, QRect(400, 300, 400, 200) },
        { "sticks out left and above", QRect(-50, -10, 300, 200), screen, QRect(0, 24, 300, 200) },
        { "only too wide", QRect(10, 50, 1000, 200), screen, QRect(0, 50, 800, 200) },
        { "on a second screen at an offset", QRect(2600, 900, 300, 300), second, QRect(2420, 780, 300, 300) },
        { "no screen geometry: left alone", QRect(5, 5, 900, 600), QRect(), QRect(5, 5, 900, 600) },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QRect fitted = fitFrameInside(row.frame, row.available);
        EXPECT_EQ(fitted, row.expected);
        if (!row.available.isEmpty()) {
            EXPECT_TRUE(row.available.contains(fitted));
        }
    }
}

TEST(WindowPlacementTest, AWindowLargerThanTheScreenOpensInsideIt)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect available = screen->availableGeometry();
    ASSERT_LT(available.width(), 1000) << "the offscreen screen is smaller than the window below";

    QWidget window;
    window.resize(available.width() + 100, available.height() + 100);
    placeWindowOnActiveScreen(window);
    window.show();
    // The offscreen platform draws a frame of its own around the client area.
    EXPECT_LE(window.width(), available.width());
    EXPECT_LE(window.height(), available.height());
    EXPECT_TRUE(available.contains(window.pos())) << "opened at " << window.x() << "," << window.y();

    // Far away on no screen: brought back and centred; a size that fits is kept.
    QWidget lost;
    lost.resize(200, 100);
    lost.move(available.right() + 5000, available.bottom() + 5000);
    placeWindowOnActiveScreen(lost);
    EXPECT_EQ(lost.size(), QSize(200, 100));
    EXPECT_EQ(lost.geometry().center(), available.center());

    // A minimum size wins over the screen: the window is as small as it may be, at the screen's corner.
    QWidget stubborn;
    stubborn.setMinimumSize(available.width() + 40, 50);
    stubborn.resize(available.width() + 40, 80);
    stubborn.move(available.topLeft() + QPoint(30, 30));
    placeWindowOnActiveScreen(stubborn);
    EXPECT_EQ(stubborn.size(), QSize(available.width() + 40, 80));
    EXPECT_EQ(stubborn.pos(), available.topLeft() + QPoint(0, 30));

    // A window on screen is the user's business.
    const QPoint before = window.pos();
    window.resize(available.width() + 300, 50);
    placeWindowOnActiveScreen(window);
    EXPECT_EQ(window.width(), available.width() + 300);
    EXPECT_EQ(window.pos(), before);
}

} // namespace
