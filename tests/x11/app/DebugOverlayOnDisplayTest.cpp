// The debug strip on a real X server with a window manager: above an xterm, on every desktop,
// without taking the focus, and a click on it reaches the xterm beneath. Saves a screenshot.

#include "app/DebugOverlay.h"
#include "app/DebugOverlayView.h"
#include "engine/HotkeyManagerFixture.h"
#include "platform/x11/X11OverlayWindowHints.h"
#include "x11/app/AppTestSupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

using test::programOutput;

// Asks the root window which window has the focus. The result is 0 when the output holds no window
// id, also when xprop timed out and the output is empty, so callers can poll it.
quint64 activeWindow()
{
    const auto match = QRegularExpression(u"window id # (0x[0-9a-fA-F]+)"_s)
                           .match(programOutput(u"xprop"_s, { u"-root"_s, u"_NET_ACTIVE_WINDOW"_s }));
    return match.hasMatch() ? match.captured(1).toULongLong(nullptr, 16) : 0;
}

// Returns the whole line xprop prints, with the property's name and type before the value, so
// callers search it for a part or compare it with the full line.
QString windowProperty(quint64 window, const QString &property)
{
    return programOutput(u"xprop"_s, { u"-id"_s, QString::number(window), property });
}

/// A black xterm under the strip that writes every mouse report it gets into a file: mouse
/// reporting on (DECSET 1000), the terminal raw so each byte arrives at once.
class TerminalBelow
{
public:
    // Blocks until the terminal has the focus, at most about 15 s. A constructor returns nothing,
    // so the outcome is kept for isReady(), which must be checked before window() is used.
    TerminalBelow(const QPoint &topLeft, const QString &reportFile)
    {
        // The shell's printf turns \033 into the escape byte. The path stands in single quotes, so
        // it must not contain one.
        const QString script = u"printf '\\033[?1000h'; stty raw -echo; exec cat > '"_s + reportFile + u"'"_s;
        // The size counts character cells, the offset pixels. The -name value ends up in WM_CLASS,
        // by which the wait below recognizes this terminal.
        m_process.start(u"xterm"_s,
            { u"-name"_s, u"pellix-debug-below"_s, u"-bg"_s, u"black"_s, u"-fg"_s, u"white"_s, u"-geometry"_s,
                u"80x12+%1+%2"_s.arg(topLeft.x()).arg(topLeft.y()), u"-e"_s, u"sh"_s, u"-c"_s, script });
        m_ready = m_process.waitForStarted(5000)
            && QTest::qWaitFor(
                [this] {
                    // Overwritten at each poll with whatever window is active, so the id belongs
                    // to the terminal only once the class matched too.
                    m_window = activeWindow();
                    return m_window != 0 && windowProperty(m_window, u"WM_CLASS"_s).contains(u"pellix-debug-below"_s);
                },
                10000);
    }

    ~TerminalBelow()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        // Collects the process after a kill; after a normal exit it returns at once.
        m_process.waitForFinished(3000);
    }

    bool isReady() const { return m_ready; }
    quint64 window() const { return m_window; }

private:
    QProcess m_process;
    bool m_ready = false;
    quint64 m_window = 0;
};

TEST(DebugOverlayOnDisplay, StripFloatsAboveAndClicksReachTheTerminalBeneath)
{
    auto hints = std::make_shared<X11OverlayWindowHints>();
    ASSERT_TRUE(hints->isValid());
    test::EngineHarness harness;
    harness.create();
    DebugOverlay overlay(harness.executor, [hints] { return hints; });

    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect expected = DebugOverlayLayout::frame(screen->availableGeometry());
    const QString reports = QDir::homePath() + u"/mouse-reports"_s;
    // Up and left of the strip's center, so that the terminal's area extends beneath it. It starts
    // before the strip is shown, so the focus is already its own when the strip appears.
    TerminalBelow terminal(expected.center() - QPoint(150, 60), reports);
    ASSERT_TRUE(terminal.isReady());

    harness.engine->handleKeyToken(u"ctrl+j"_s);
    overlay.show({ u"Pressed: ctrl+j"_s, u"Sequence: ctrl+j"_s, u"State: group"_s }, *harness.engine);
    harness.executor.drain();
    DebugOverlayView *view = overlay.window();
    ASSERT_TRUE(view);
    const quint64 strip = view->winId();
    // Exposure is Qt's view of the window, WM_STATE the window manager's. The properties read
    // below need both sides to be done.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view->windowHandle()->isExposed() && windowProperty(strip, u"WM_STATE"_s).contains(u"Normal"_s); },
        10000));
    EXPECT_EQ(view->geometry(), expected);
    EXPECT_EQ(windowProperty(strip, u"_NET_WM_DESKTOP"_s), u"_NET_WM_DESKTOP(CARDINAL) = 4294967295"_s);
    EXPECT_TRUE(windowProperty(strip, u"_NET_WM_STATE"_s).contains(u"_NET_WM_STATE_ABOVE"_s));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QString states = windowProperty(strip, u"_NET_WM_STATE"_s);
            return states.contains(u"_NET_WM_STATE_SKIP_TASKBAR"_s) && states.contains(u"_NET_WM_STATE_SKIP_PAGER"_s);
        },
        5000))
        << "the strip showed up as a task in taskbars and pagers";
    EXPECT_EQ(activeWindow(), terminal.window()) << "the strip never takes the focus";

    // On top: the white token chip covers the black terminal on screen.
    const QList<DebugOverlayChip> chips = view->chips();
    ASSERT_FALSE(chips.isEmpty());
    const DebugOverlayChip token = chips.last();
    ASSERT_EQ(token.text, u"State: group"_s);
    // Chip rectangles are relative to the strip, hence the added corner. With the strip at x = 100
    // and a chip starting at 12, the probe is at x = 116: just inside the chip's left edge, away
    // from the middle.
    const QPoint inChip = expected.topLeft() + QPointF(token.rect.left() + 4, token.rect.center().y()).toPoint();
    QImage shot;
    // Kept instead of asserted here, so the screenshots are saved even when the chip never shows
    // up.
    const bool painted = QTest::qWaitFor(
        [&] {
            // Window 0 is the whole screen, so the picture shows what really lies on top, not what
            // the strip would paint by itself.
            shot = screen->grabWindow(0).toImage();
            return shot.pixelColor(inChip).lightness() > 200;
        },
        10000);
    const QString folder = QStringLiteral(PELLIX_BINARY_DIR) + u"/screenshots"_s;
    QDir().mkpath(folder);
    shot.save(folder + u"/debug-overlay-x11-screen.png"_s);
    shot.copy(expected.adjusted(-10, -70, 10, 10)).save(folder + u"/debug-overlay-x11.png"_s);
    EXPECT_TRUE(painted) << "the chip is not on top: " << shot.pixelColor(inChip).name().toStdString();

    // A click on the chip reaches the terminal beneath as a mouse report.
    const QPoint click = expected.topLeft() + token.rect.center().toPoint();
    // The window manager copies the strip's empty input shape to its frame once the strip is
    // viewable; until then the frame may still take the pointer.
    const auto parent = QRegularExpression(u"Parent window id: (0x[0-9a-fA-F]+)"_s)
                            .match(programOutput(u"xwininfo"_s, { u"-tree"_s, u"-id"_s, QString::number(terminal.window()) }));
    ASSERT_TRUE(parent.hasMatch());
    // xdotool names the window manager's frame, not the terminal's own window, and in decimal: a
    // parent of 0x1e0000a is looked for as window:31457290.
    const QString terminalFrame = u"window:"_s + QString::number(parent.captured(1).toULongLong(nullptr, 16));
    QString under;
    const bool overTerminal = QTest::qWaitFor(
        [&] {
            // Moved again at each poll, so the answer reflects the input shape of that moment.
            programOutput(u"xdotool"_s, { u"mousemove"_s, QString::number(click.x()), QString::number(click.y()) });
            under = programOutput(u"xdotool"_s, { u"getmouselocation"_s });
            return under.endsWith(terminalFrame);
        },
        5000);
    EXPECT_TRUE(overTerminal) << "the pointer over the strip is over " << under.toStdString();
    programOutput(u"xdotool"_s, { u"click"_s, u"1"_s });
    const bool reached = QTest::qWaitFor(
        [&reports] {
            // Opened afresh each time; a file that is not there yet counts as no report. ESC [ M
            // begins a mouse report of the terminal.
            QFile file(reports);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("\x1b[M");
        },
        10000);
    EXPECT_TRUE(reached) << "the click did not reach the terminal beneath the strip";
    EXPECT_EQ(activeWindow(), terminal.window());

    overlay.hide();
    harness.executor.drain();
    // A hidden window has its WM_STATE withdrawn or removed; the check accepts both.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !windowProperty(strip, u"WM_STATE"_s).contains(u"Normal"_s); }, 10000));
    overlay.show({}, *harness.engine);
    harness.executor.drain();
    EXPECT_EQ(overlay.window(), view) << "the same window comes back";
    // Looks at the id taken before hiding, so the native window must have survived as well, not
    // just the view object.
    EXPECT_TRUE(QTest::qWaitFor([&] { return windowProperty(strip, u"WM_STATE"_s).contains(u"Normal"_s); }, 10000));
}

} // namespace
} // namespace pellix
