// The overlay on a real X server with a window manager: where it appears, that the passive panel
// leaves the keyboard with the frontmost application, that the bridge takes it, and a screenshot
// of the panel as the user sees it.

#include "engine/overlay/FontTextMeasurer.h"
#include "engine/overlay/QtSuggestionOverlayWindowBackend.h"
#include "engine/overlay/SuggestionOverlay.h"
#include "fakes/ManualExecutor.h"
#include "fakes/RecordingLogSink.h"
#include "platform/x11/X11OverlayWindowHints.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QWindow>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

QString xprop(const QStringList &arguments)
{
    QProcess process;
    process.start(u"xprop"_s, arguments);
    if (!process.waitForFinished(5000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

/// The window id in `_NET_ACTIVE_WINDOW`, 0 when there is none.
quint64 activeWindow()
{
    const QString text = xprop({ u"-root"_s, u"_NET_ACTIVE_WINDOW"_s });
    const auto match = QRegularExpression(u"window id # (0x[0-9a-fA-F]+)"_s).match(text);
    return match.hasMatch() ? match.captured(1).toULongLong(nullptr, 16) : 0;
}

QString windowProperty(quint64 window, const QString &property)
{
    return xprop({ u"-id"_s, QString::number(window), property });
}

/// The top-level window under the pointer as xdotool reports it after moving the pointer there: a
/// managed window's frame, or the root window where no window takes the pointer. 0 on failure.
quint64 windowUnderPointerAt(QPoint point)
{
    QProcess move;
    move.start(u"xdotool"_s, { u"mousemove"_s, QString::number(point.x()), QString::number(point.y()) });
    if (!move.waitForFinished(5000))
        return 0;
    QProcess query;
    query.start(u"xdotool"_s, { u"getmouselocation"_s, u"--shell"_s });
    if (!query.waitForFinished(5000))
        return 0;
    const auto match = QRegularExpression(u"WINDOW=(\\d+)"_s).match(QString::fromUtf8(query.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1).toULongLong() : 0;
}

quint64 rootWindow()
{
    QProcess process;
    process.start(u"xwininfo"_s, { u"-root"_s });
    if (!process.waitForFinished(5000))
        return 0;
    const auto match = QRegularExpression(u"Window id: (0x[0-9a-fA-F]+)"_s)
                           .match(QString::fromUtf8(process.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1).toULongLong(nullptr, 16) : 0;
}

/// An xterm of its own, waited for until the window manager made it the active window.
class FrontmostTerminal
{
public:
    FrontmostTerminal()
    {
        m_process.start(u"xterm"_s, { u"-name"_s, u"pellix-overlay-front"_s, u"-geometry"_s, u"60x10+40+40"_s });
        m_started = m_process.waitForStarted(5000);
        m_ready = m_started
            && QTest::qWaitFor(
                [this] {
                    const quint64 active = activeWindow();
                    if (active == 0)
                        return false;
                    m_window = active;
                    return windowProperty(active, u"WM_CLASS"_s).contains(u"pellix-overlay-front"_s);
                },
                10000);
    }

    ~FrontmostTerminal()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }

    bool isReady() const { return m_ready; }
    quint64 window() const { return m_window; }

private:
    QProcess m_process;
    bool m_started = false;
    bool m_ready = false;
    quint64 m_window = 0;
};

SuggestionOverlayState defaultCtrlJ()
{
    SuggestionOptionPresentation system;
    system.key = u"s"_s;
    system.name = u"System"_s;
    SuggestionOptionPresentation work;
    work.key = u"w"_s;
    work.name = u"Work"_s;
    return SuggestionOverlayState { { u"ctrl+j"_s }, { system, work }, u"Rezuze Vuz"_s };
}

bool isPanelColour(const QColor &colour)
{
    return std::abs(colour.red() - 26) <= 4 && std::abs(colour.green() - 26) <= 4 && std::abs(colour.blue() - 28) <= 4;
}

class SuggestionOverlayOnDisplay : public testing::Test
{
protected:
    SuggestionOverlayOnDisplay()
    {
        SuggestionOverlayEnvironment environment;
        environment.windowHints = hints;
        auto backend = std::make_unique<QtSuggestionOverlayWindowBackend>(environment);
        live = backend.get();
        overlay = std::make_unique<SuggestionOverlay>(executor, std::move(backend), FontTextMeasurer::shared());
    }

    quint64 overlayWindow() const { return live->window() ? live->window()->winId() : 0; }

    bool waitUntilMapped()
    {
        return QTest::qWaitFor(
            [this] {
                return live->window() && live->window()->windowHandle() && live->window()->windowHandle()->isExposed()
                    && windowProperty(overlayWindow(), u"WM_STATE"_s).contains(u"Normal"_s);
            },
            10000);
    }

    std::shared_ptr<X11OverlayWindowHints> hints = std::make_shared<X11OverlayWindowHints>();
    test::ManualExecutor executor;
    test::RecordingLogSink log;
    QtSuggestionOverlayWindowBackend *live = nullptr;
    std::unique_ptr<SuggestionOverlay> overlay;
};

TEST_F(SuggestionOverlayOnDisplay, PassivePanelShowsOnEveryDesktopAndLeavesTheKeyboardAlone)
{
    ASSERT_TRUE(hints->isValid());
    FrontmostTerminal terminal;
    ASSERT_TRUE(terminal.isReady());

    overlay->showPassive(defaultCtrlJ());
    executor.drain();
    ASSERT_TRUE(waitUntilMapped());

    EXPECT_EQ(windowProperty(overlayWindow(), u"_NET_WM_DESKTOP"_s), u"_NET_WM_DESKTOP(CARDINAL) = 4294967295"_s);
    EXPECT_TRUE(windowProperty(overlayWindow(), u"_NET_WM_STATE"_s).contains(u"_NET_WM_STATE_ABOVE"_s));
    const auto keptOutOfTaskbars = [this] {
        return QTest::qWaitFor(
            [this] {
                const QString states = windowProperty(overlayWindow(), u"_NET_WM_STATE"_s);
                return states.contains(u"_NET_WM_STATE_SKIP_TASKBAR"_s) && states.contains(u"_NET_WM_STATE_SKIP_PAGER"_s);
            },
            5000);
    };
    EXPECT_TRUE(keptOutOfTaskbars()) << "the overlay showed up as a task in taskbars and pagers";
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect frame = live->window()->geometry();
    EXPECT_EQ(frame.size(), QSize(420, 250));
    EXPECT_LE((frame.center() - screen->availableGeometry().center()).manhattanLength(), 1);

    // The screenshot as the user sees it; waiting until the panel has been painted.
    // Inside the first row, right of its label: white at 0.06 over the panel.
    const QRectF list = *live->window()->sections().list;
    const QPoint inRow = frame.topLeft() + QPointF(list.right() - 20, list.top() + 23).toPoint();
    QImage shot;
    const bool painted = QTest::qWaitFor(
        [&] {
            shot = screen->grabWindow(0).toImage();
            return isPanelColour(shot.pixelColor(frame.left() + 10, frame.center().y()));
        },
        10000);
    const QColor row = shot.pixelColor(inRow);
    EXPECT_TRUE(std::abs(row.red() - 40) <= 4 && std::abs(row.blue() - 42) <= 4)
        << "rows must show the panel through them: " << row.name().toStdString();
    const QString folder = QStringLiteral(PELLIX_BINARY_DIR) + u"/screenshots"_s;
    QDir().mkpath(folder);
    shot.save(folder + u"/overlay-x11-screen.png"_s);
    shot.copy(frame.adjusted(-20, -20, 20, 20)).save(folder + u"/overlay-x11.png"_s);
    EXPECT_TRUE(painted);

    EXPECT_EQ(activeWindow(), terminal.window()) << "the passive panel must not take the focus";
    EXPECT_FALSE(hints->hasFocus(overlayWindow()));

    // Clicks go through the panel, and through the window manager's frame around it, to whatever
    // lies below: here the root window.
    const quint64 root = rootWindow();
    ASSERT_NE(root, 0u);
    quint64 underPointer = 0;
    const bool clickThrough = QTest::qWaitFor(
        [&] {
            underPointer = windowUnderPointerAt(frame.center());
            return underPointer == root;
        },
        5000);
    EXPECT_TRUE(clickThrough) << "the pointer over the panel is over window " << underPointer;

    overlay->hide();
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return !windowProperty(overlayWindow(), u"WM_STATE"_s).contains(u"Normal"_s); }, 10000));

    // The window manager drops a withdrawn window's states; the next showing is no task either.
    overlay->showPassive(defaultCtrlJ());
    executor.drain();
    ASSERT_TRUE(waitUntilMapped());
    EXPECT_TRUE(keptOutOfTaskbars()) << "the second showing became a task";
}

TEST_F(SuggestionOverlayOnDisplay, BridgeTakesTheFocusAndEndsBackInPassiveRows)
{
    ASSERT_TRUE(hints->isValid());
    FrontmostTerminal terminal;
    ASSERT_TRUE(terminal.isReady());

    // Without passive rows: the invisible 1 by 1 key window.
    overlay->beginActivationBridge(u"runningAppActivateSingleWindow"_s);
    EXPECT_TRUE(overlay->promoteActivationBridge(u"runningAppActivateSingleWindow"_s));
    EXPECT_EQ(live->window()->size(), QSize(1, 1));
    EXPECT_TRUE(hints->hasFocus(overlayWindow()));
    EXPECT_TRUE(log.messages(u"ApplicationActivation"_s)
                    .contains(u"overlayBridge.promote reason=runningAppActivateSingleWindow key=true main=false "
                              "result=true"_s));
    overlay->endActivationBridge(u"runningAppActivateSingleWindow"_s);
    EXPECT_FALSE(live->window()->isVisible());

    // Over passive rows: the rows take the focus, then return to passive mode.
    overlay->showPassive(defaultCtrlJ());
    executor.drain();
    ASSERT_TRUE(waitUntilMapped());
    overlay->beginActivationBridge(u"runningAppWindow.privateFocus"_s);
    EXPECT_TRUE(overlay->promoteActivationBridge(u"runningAppWindow.privateFocus"_s));
    overlay->endActivationBridge(u"runningAppWindow.privateFocus"_s);
    EXPECT_TRUE(live->window()->isVisible());
    EXPECT_TRUE(live->window()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_EQ(live->window()->size(), QSize(420, 250));
    overlay->hide();
}

} // namespace
} // namespace pellix
