// Every window pellix opens lies inside the available geometry of its screen at a scale factor of
// 2 (this executable runs on two offscreen screens, 1600 x 1000 and 1920 x 1080, with
// QT_SCALE_FACTOR=2: 800 x 500 and 960 x 540 logical pixels). The offscreen platform frames each
// window with 2 device pixels (1 logical pixel) on every side, as a window manager would with its
// title bar and borders.

#include "navigation/widgets/WindowPlacement.h"
#include "ui/list/widgets/ConfigListEditorSheet.h"
#include "ui/list/widgets/ListViewFixture.h"
#include "ui/settings/SettingsFixture.h"
#include "ui/settings/SettingsView.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QTest>

namespace pellix::test {
namespace {

using namespace Qt::StringLiterals;

struct ScreenRow
{
    const char *name;
    QSize logicalSize;
    /// The client sizes expected there.
    QSize mainWindow;
    QSize settings;
    QSize editorSheet;
};

const ScreenRow kScreens[] = {
    { "1600x1000", QSize(800, 500), QSize(798, 498), QSize(760, 498), QSize(680, 498) },
    { "1920x1080", QSize(960, 540), QSize(900, 538), QSize(760, 500), QSize(680, 538) },
};

void PrintTo(const ScreenRow &row, std::ostream *out)
{
    *out << row.name;
}

QScreen *screenNamed(const char *name)
{
    for (QScreen *screen : QGuiApplication::screens())
        if (screen->name() == QLatin1String(name))
            return screen;
    ADD_FAILURE() << "no screen " << name;
    return nullptr;
}

/// The window framed and inside the screen's available geometry, at the expected client size.
void expectOpenInside(QWidget &window, const QScreen &screen, QSize expected)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    const QRect available = screen.availableGeometry();
    EXPECT_EQ(window.screen(), &screen);
    EXPECT_TRUE(available.contains(window.frameGeometry()))
        << "frame " << window.frameGeometry().x() << "," << window.frameGeometry().y() << " "
        << window.frameGeometry().width() << "x" << window.frameGeometry().height() << " on "
        << available.width() << "x" << available.height();
    EXPECT_EQ(window.size(), expected);
}

/// A fixture made afresh for each screen, with the pointer on that screen.
template<typename Fixture>
class OnEachScreen : public Fixture, public testing::WithParamInterface<ScreenRow>
{
protected:
    void SetUp() override
    {
        screen = screenNamed(GetParam().name);
        ASSERT_TRUE(screen);
        ASSERT_EQ(screen->geometry().size(), GetParam().logicalSize) << "QT_SCALE_FACTOR=2 is set for this test";
        // The offscreen platform answers where the pointer is from the primary screen's cursor.
        QCursor::setPos(QGuiApplication::primaryScreen(), screen->geometry().center());
    }

    QScreen *screen = nullptr;
};

std::string screenName(const testing::TestParamInfo<ScreenRow> &info)
{
    return std::string("screen") + info.param.name;
}

using SmallScreenSettingsTest = OnEachScreen<SettingsFixture>;

TEST_P(SmallScreenSettingsTest, TheMainWindowAndSettingsOpenInsideTheScreenWithThePointer)
{
    const ScreenRow &row = GetParam();

    // The main window is made at 900 x 600 and placed before its first showing.
    QWidget mainWindow;
    mainWindow.resize(900, 600);
    placeWindowOnActiveScreen(mainWindow);
    mainWindow.show();
    expectOpenInside(mainWindow, *screen, row.mainWindow);

    // Settings opens at 760 x 500 where there is room, shorter where there is not: its tabs'
    // content scrolls.
    manager->show();
    QWidget *window = manager->window();
    ASSERT_TRUE(window);
    expectOpenInside(*window, *screen, row.settings);
    ASSERT_TRUE(manager->rootView());
    EXPECT_EQ(manager->rootView()->size(), row.settings);

    // Shown again after a close, it opens the same way.
    window->close();
    manager->show();
    expectOpenInside(*window, *screen, row.settings);
}

INSTANTIATE_TEST_SUITE_P(ScaleFactor2, SmallScreenSettingsTest, testing::ValuesIn(kScreens), screenName);

using SmallScreenEditorSheetTest = OnEachScreen<ListViewFixture>;

TEST_P(SmallScreenEditorSheetTest, TheEditorSheetOpensInsideTheScreenOfItsWindow)
{
    window.move(screen->availableGeometry().topLeft());
    placeWindowOnActiveScreen(window);
    showAndAppear();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_EQ(window.screen(), screen);

    list().selectRowFromHint(row("Browser").id);
    press({ u"return"_s });
    settle();
    QWidget *sheet = view->editorSheet();
    ASSERT_TRUE(sheet);
    expectOpenInside(*sheet, *screen, GetParam().editorSheet);
    EXPECT_GE(sheet->height(), ConfigListEditorSheet::kMinimumHeight);
}

INSTANTIATE_TEST_SUITE_P(ScaleFactor2, SmallScreenEditorSheetTest, testing::ValuesIn(kScreens), screenName);

} // namespace
} // namespace pellix::test
