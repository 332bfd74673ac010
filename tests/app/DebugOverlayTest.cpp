// The debug strip: where it goes on a screen, how its chips look and sit, and that show, hide and
// show again reuse one window that never takes focus or clicks.

#include "app/DebugOverlay.h"
#include "app/DebugOverlayLayout.h"
#include "app/DebugOverlayView.h"
#include "engine/HotkeyManagerFixture.h"
#include "fakes/RecordingOverlayWindowHints.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <gtest/gtest.h>

using namespace pellix;
using namespace Qt::StringLiterals;

namespace {

TEST(DebugOverlayLayout, FrameSpansTheMiddleOfTheAvailableAreaNearItsBottom)
{
    struct Row
    {
        const char *name;
        QRect available;
        QRect frame;
    };
    const Row rows[] = {
        // Centre 10 % of the height above the bottom: 1080 - 108 = 972, so the top is 972 - 32.
        { "full HD", QRect(0, 0, 1920, 1080), QRect(192, 940, 1536, 64) },
        // A panel on top moves the area down; the strip keeps to the area, not the screen.
        { "panel on top", QRect(0, 30, 1920, 1050), QRect(192, 30 + 945 - 32, 1536, 64) },
        { "second screen to the right", QRect(1920, 0, 1280, 1024), QRect(1920 + 128, 890, 1024, 64) },
        { "small odd area", QRect(10, 20, 101, 51), QRect(20, 20 + 46 - 32, 81, 64) },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QRect frame = DebugOverlayLayout::frame(row.available);
        EXPECT_EQ(frame, row.frame) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        // The vertical centre lies 10 % of the height above the bottom edge (to rounding).
        const double centre = frame.y() + frame.height() / 2.0;
        EXPECT_NEAR(row.available.y() + row.available.height() - centre, 0.1 * row.available.height(), 0.5);
    }
}

TEST(DebugOverlayLayout, ChipStylesByKind)
{
    const QColor white(255, 255, 255, 242);
    const QColor blue(0, 122, 255);
    QColor faintBlue = blue;
    faintBlue.setAlphaF(0.2f);
    struct Row
    {
        DebugOverlayChipKind kind;
        DebugOverlayChipStyle style;
    };
    const Row rows[] = {
        { DebugOverlayChipKind::HintOption, { 12, QFont::DemiBold, 8, 4, white, Qt::black, 2 } },
        { DebugOverlayChipKind::Listening, { 13, QFont::DemiBold, 10, 6, white, Qt::black, 3 } },
        { DebugOverlayChipKind::Token, { 13, QFont::DemiBold, 10, 6, white, Qt::black, 3 } },
        { DebugOverlayChipKind::HighlightedToken, { 14, QFont::Bold, 10, 6, faintBlue, blue, 4 } },
    };
    for (const Row &row : rows)
        EXPECT_TRUE(DebugOverlayLayout::style(row.kind) == row.style) << static_cast<int>(row.kind);

    struct TokenRow
    {
        QString token;
        DebugOverlayChipKind kind;
    };
    const TokenRow tokens[] = {
        { u"Pressed: ctrl+j"_s, DebugOverlayChipKind::HighlightedToken },
        { u"Sequence: ctrl+j s"_s, DebugOverlayChipKind::HighlightedToken },
        { u"pressed: ctrl+j"_s, DebugOverlayChipKind::Token },
        { u"SEQUENCE: x"_s, DebugOverlayChipKind::Token },
        { u" Pressed: leading blank"_s, DebugOverlayChipKind::Token },
        { u"State: idle"_s, DebugOverlayChipKind::Token },
    };
    for (const TokenRow &row : tokens)
        EXPECT_EQ(DebugOverlayLayout::tokenKind(row.token), row.kind) << row.token.toStdString();
}

TEST(DebugOverlayLayout, ChipsSitInCentredRows)
{
    const QSizeF area(1000, 64);
    // Nothing to show: the one listening chip.
    QList<DebugOverlayChip> chips = DebugOverlayLayout::chips({}, {}, area);
    ASSERT_EQ(chips.size(), 1);
    EXPECT_EQ(chips[0].text, u"(listening...)"_s);
    EXPECT_EQ(chips[0].kind, DebugOverlayChipKind::Listening);
    EXPECT_NEAR(chips[0].rect.center().x(), 500, 0.5);
    EXPECT_NEAR(chips[0].rect.center().y(), 32, 0.5);

    // Hint options above the tokens, in order, each row centred; tokens shown verbatim.
    chips = DebugOverlayLayout::chips({ u"s"_s, u"t"_s }, { u"Pressed: s"_s, u"State: group"_s }, area);
    ASSERT_EQ(chips.size(), 4);
    EXPECT_EQ(chips[0].text, u"s"_s);
    EXPECT_EQ(chips[0].kind, DebugOverlayChipKind::HintOption);
    EXPECT_EQ(chips[2].text, u"Pressed: s"_s);
    EXPECT_EQ(chips[2].kind, DebugOverlayChipKind::HighlightedToken);
    EXPECT_EQ(chips[3].kind, DebugOverlayChipKind::Token);
    EXPECT_LT(chips[0].rect.bottom(), chips[2].rect.top());
    EXPECT_NEAR(chips[1].rect.left() - chips[0].rect.right(), 6, 0.01);
    EXPECT_NEAR(chips[3].rect.left() - chips[2].rect.right(), 8, 0.01);
    EXPECT_NEAR((chips[0].rect.left() + chips[1].rect.right()) / 2, 500, 0.5);
    EXPECT_NEAR((chips[2].rect.left() + chips[3].rect.right()) / 2, 500, 0.5);
    // Chips of one row share its centre line although the highlighted one is larger.
    EXPECT_GT(chips[2].rect.height(), chips[3].rect.height());
    EXPECT_NEAR(chips[2].rect.center().y(), chips[3].rect.center().y(), 0.01);
}

class DebugOverlayTest : public testing::Test
{
protected:
    DebugOverlayTest()
        : m_hints(std::make_shared<test::RecordingOverlayWindowHints>())
        , m_overlay(m_harness.executor, [this] { return m_hints; })
    {
        m_harness.create();
    }

    test::EngineHarness m_harness;
    std::shared_ptr<test::RecordingOverlayWindowHints> m_hints;
    DebugOverlay m_overlay;
};

TEST_F(DebugOverlayTest, ShowHideShowReusesOneWindow)
{
    m_overlay.hide(); // before anything was shown: nothing happens
    m_harness.executor.drain();
    EXPECT_FALSE(m_overlay.window());

    m_overlay.show({ u"Pressed: a"_s }, *m_harness.engine);
    EXPECT_FALSE(m_overlay.window()) << "show queues its steps, also on the main thread";
    m_harness.executor.drain();
    QPointer<DebugOverlayView> window = m_overlay.window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowOpacity(), 1.0);
    EXPECT_EQ(window->tokens(), QStringList { u"Pressed: a"_s });
    EXPECT_EQ(window->geometry(), DebugOverlayLayout::frame(QGuiApplication::primaryScreen()->availableGeometry()));
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_FALSE(m_hints->appliedTo.isEmpty());
    EXPECT_EQ(m_hints->appliedTo.last(), window->winId());

    // The calls run in order: a second show replaces the tokens, a hide then wins.
    m_overlay.show({ u"Sequence: a b"_s, u"State: idle"_s }, *m_harness.engine);
    m_overlay.hide();
    m_harness.executor.drain();
    EXPECT_EQ(m_overlay.window(), window.data());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->windowOpacity(), 0.0);
    EXPECT_EQ(window->tokens(), (QStringList { u"Sequence: a b"_s, u"State: idle"_s }));

    m_overlay.show({}, *m_harness.engine);
    m_harness.executor.drain();
    EXPECT_EQ(m_overlay.window(), window.data()) << "the same window comes back";
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowOpacity(), 1.0);
    ASSERT_EQ(window->chips().size(), 1);
    EXPECT_EQ(window->chips()[0].text, u"(listening...)"_s);

    // Between shows the hint-option row follows the engine.
    m_harness.engine->handleKeyToken(u"ctrl+j"_s);
    ASSERT_FALSE(m_harness.engine->hintOptions().isEmpty());
    EXPECT_EQ(window->hintOptions(), m_harness.engine->hintOptions());
    EXPECT_EQ(window->chips().first().kind, DebugOverlayChipKind::HintOption);
}

TEST_F(DebugOverlayTest, WithoutACompositorTheWindowIsCutToItsChips)
{
    m_hints->compositing = false;
    m_overlay.show({ u"State: idle"_s }, *m_harness.engine);
    m_harness.executor.drain();
    DebugOverlayView *window = m_overlay.window();
    ASSERT_TRUE(window);
    const QRegion mask = window->mask();
    ASSERT_FALSE(mask.isEmpty());
    const QRectF chip = window->chips()[0].rect;
    EXPECT_TRUE(mask.contains(chip.center().toPoint()));
    EXPECT_FALSE(mask.contains(QPoint(2, 2)));

    // What is drawn: a white chip with black text on a clear strip (rendered uncut: a masked
    // widget renders from its mask's corner).
    window->setCutToChips(false);
    QImage image(window->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    window->render(&image, QPoint(), QRegion(window->rect()), QWidget::DrawChildren);
    image.save(QStringLiteral(PELLIX_BINARY_DIR) + u"/debug-overlay-offscreen.png"_s);
    EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0);
    const QRgb inside = image.pixel(QPoint(qRound(chip.left() + 4), qRound(chip.center().y())));
    EXPECT_GT(qRed(inside), 200);
    EXPECT_GT(qAlpha(inside), 200);
}

} // namespace
