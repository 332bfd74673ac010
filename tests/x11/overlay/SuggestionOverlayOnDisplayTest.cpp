// The overlay on a real X server with a window manager: where it appears, that it stays above the
// managed windows on every desktop, that the passive panel leaves the keyboard with the frontmost
// application, that the bridge takes it, how it grows, its corners with and without a compositing
// manager, and a screenshot of the panel as the user sees it.

#include "engine/overlay/FontTextMeasurer.h"
#include "engine/overlay/QtSuggestionOverlayWindowBackend.h"
#include "engine/overlay/SuggestionOverlay.h"
#include "engine/overlay/SuggestionOverlayView.h"
#include "fakes/ManualExecutor.h"
#include "fakes/RecordingLogSink.h"
#include "platform/x11/X11OverlayWindowHints.h"
#include "x11/overlay/CompositingManager.h"
#include "x11/overlay/SamplingThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <QWindow>
#include <QtCore/qtestsupport_core.h>
#include <QtWidgets/qtestsupport_widgets.h>

#include <QThread>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

using test::CompositingManager;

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

/// The windows a root window property lists, such as the window manager's _NET_CLIENT_LIST.
QList<quint64> rootWindowList(const QString &property)
{
    QList<quint64> windows;
    const QString text = xprop({ u"-root"_s, property });
    for (const auto &match : QRegularExpression(u"0x[0-9a-fA-F]+"_s).globalMatch(text))
        windows.append(match.captured().toULongLong(nullptr, 16));
    return windows;
}

/// Runs `look` with an X connection of its own and the screen's root window.
template <typename Look> auto onOwnConnection(Look look)
{
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    xcb_window_t root = XCB_NONE;
    if (!xcb_connection_has_error(connection)) {
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber; ++i)
            xcb_screen_next(&screens);
        root = screens.data->root;
    }
    const auto result = look(connection, root);
    xcb_disconnect(connection);
    return result;
}

bool isViewable(quint64 window)
{
    return onOwnConnection([&](xcb_connection_t *connection, xcb_window_t) {
        xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, xcb_window_t(window)), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        return viewable;
    });
}

/// An xterm of its own, waited for until the window manager made it the active window. Its name
/// is its own too: a terminal of an earlier test, on its way out, may still be the active window.
class FrontmostTerminal
{
public:
    FrontmostTerminal()
    {
        static int made = 0;
        const QString name = u"pellix-overlay-front-%1-%2"_s.arg(QCoreApplication::applicationPid()).arg(++made);
        m_process.start(u"xterm"_s, { u"-name"_s, name, u"-geometry"_s, u"60x10+40+40"_s });
        m_started = m_process.waitForStarted(5000);
        m_ready = m_started
            && QTest::qWaitFor(
                [&] {
                    const quint64 active = activeWindow();
                    if (active == 0)
                        return false;
                    m_window = active;
                    return windowProperty(active, u"WM_CLASS"_s).contains(u"\""_s + name + u"\""_s);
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

/// Grabs a part of the screen as fast as the server answers, on a connection of its own and on a
/// thread of its own, so it sees every picture the server shows while the main thread is busy.
class ScreenSampler
{
public:
    explicit ScreenSampler(QRect area)
        : m_area(area)
    { }

    void start()
    {
        m_sampler.start([this](xcb_connection_t *connection, xcb_window_t root) {
            xcb_get_image_reply_t *reply = xcb_get_image_reply(connection,
                xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<int16_t>(m_area.x()),
                    static_cast<int16_t>(m_area.y()), static_cast<uint16_t>(m_area.width()),
                    static_cast<uint16_t>(m_area.height()), ~0u),
                nullptr);
            if (!reply)
                return false;
            const QImage image(xcb_get_image_data(reply), m_area.width(), m_area.height(), QImage::Format_RGB32);
            {
                std::lock_guard guard(m_mutex);
                m_frames.append(image.copy());
            }
            std::free(reply);
            return true;
        });
    }

    void stop() { m_sampler.stop(); }

    QList<QImage> frames()
    {
        std::lock_guard guard(m_mutex);
        return m_frames;
    }

private:
    QRect m_area;
    std::mutex m_mutex;
    QList<QImage> m_frames;
    // Last: its thread stops before what it fills goes.
    test::SamplingThread m_sampler;
};

/// What one grabbed picture of the panel shows: its height and its rows, read along two columns
/// (one in the panel's margin, one through the rows' left edge).
struct PanelPicture
{
    int height = 0;
    int rows = 0;
};

PanelPicture readPanel(const QImage &frame, int marginColumn, int rowColumn)
{
    PanelPicture picture;
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < frame.height(); ++y) {
        if (isPanelColour(frame.pixelColor(marginColumn, y))) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    }
    if (top < 0)
        return picture;
    picture.height = bottom - top + 1;
    int run = 0;
    for (int y = top; y <= bottom + 1; ++y) {
        const QColor colour = y <= bottom ? frame.pixelColor(rowColumn, y) : QColor(Qt::black);
        const bool inRow = y <= bottom && colour.red() >= 34 && !isPanelColour(colour);
        if (inRow) {
            ++run;
            continue;
        }
        if (run >= 30)
            ++picture.rows;
        run = 0;
    }
    return picture;
}

/// The longest run of pixels down a column that are neither the panel nor `backdrop`: what shows
/// where no window paints (a panel's edge is a pixel or two of neither).
int longestRunOfNeither(const QImage &frame, int column, const QColor &backdrop)
{
    int longest = 0;
    int run = 0;
    for (int y = 0; y < frame.height(); ++y) {
        const QColor colour = frame.pixelColor(column, y);
        const bool behind = std::abs(colour.red() - backdrop.red()) <= 4
            && std::abs(colour.green() - backdrop.green()) <= 4 && std::abs(colour.blue() - backdrop.blue()) <= 4;
        run = isPanelColour(colour) || behind ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest;
}

SuggestionOverlayState runningApplications(int count)
{
    SuggestionOverlayState state;
    state.sequence = { u"ctrl+j"_s, u"a"_s };
    state.title = u"Running"_s;
    for (int i = 0; i < count; ++i) {
        SuggestionOptionPresentation option;
        option.key = QString(QChar(u'a' + i));
        option.name = u"Application %1"_s.arg(i + 1);
        option.isRunningApplication = true;
        state.options.append(option);
    }
    return state;
}

/// A plain window of one colour, to see what shows through the overlay's corners.
class Backdrop
{
public:
    static constexpr QRgb kColour = 0x2f80ed;

    explicit Backdrop(const QRect &frame)
    {
        m_window.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        m_window.setAttribute(Qt::WA_ShowWithoutActivating);
        QPalette palette = m_window.palette();
        palette.setColor(QPalette::Window, QColor(kColour));
        m_window.setPalette(palette);
        m_window.setAutoFillBackground(true);
        m_window.setGeometry(frame);
        m_window.show();
    }

    bool isShown() { return QTest::qWaitForWindowExposed(&m_window, 10000); }
    WId window() { return m_window.winId(); }

    /// Waits until the screen shows the window painted all down its middle.
    bool isPainted()
    {
        const QRect frame = m_window.geometry();
        QScreen *screen = QGuiApplication::primaryScreen();
        return QTest::qWaitFor(
            [&] {
                const QImage column
                    = screen->grabWindow(0, frame.center().x(), frame.top(), 1, frame.height()).toImage();
                for (int y = 0; y < column.height(); ++y)
                    if (column.pixel(0, y) != (kColour | 0xFF000000u))
                        return false;
                return !column.isNull();
            },
            10000);
    }

private:
    QWidget m_window;
};

bool isBackdropColour(const QColor &colour)
{
    const QColor backdrop(Backdrop::kColour);
    return std::abs(colour.red() - backdrop.red()) <= 6 && std::abs(colour.green() - backdrop.green()) <= 6
        && std::abs(colour.blue() - backdrop.blue()) <= 6;
}

/// The live hints, except that a new frame the window manager confirmed is handed to `onFrame`
/// before the overlay may paint in it: the window stands at its new size, not painted yet, for as
/// long as `onFrame` looks at it.
class HeldFrameHints final : public OverlayWindowHints
{
public:
    explicit HeldFrameHints(std::shared_ptr<X11OverlayWindowHints> live)
        : m_live(std::move(live))
    { }

    void apply(WId window, SuggestionOverlayMode mode) override { m_live->apply(window, mode); }
    bool hasFocus(WId window) override { return m_live->hasFocus(window); }
    bool isCompositing() override { return m_live->isCompositing(); }
    bool waitForFocus(WId window, int timeoutMilliseconds) override
    {
        return m_live->waitForFocus(window, timeoutMilliseconds);
    }
    WId focusWindow() override { return m_live->focusWindow(); }
    bool giveFocus(WId window) override { return m_live->giveFocus(window); }
    bool waitForFrame(WId window, const QRect &frame, int timeoutMilliseconds) override
    {
        const bool framed = m_live->waitForFrame(window, frame, timeoutMilliseconds);
        if (framed && onFrame)
            onFrame(window, frame);
        return framed;
    }
    void setUnpaintedColour(WId window, const QColor &colour) override { m_live->setUnpaintedColour(window, colour); }

    std::function<void(WId window, const QRect &frame)> onFrame;

private:
    std::shared_ptr<X11OverlayWindowHints> m_live;
};

/// The window among the root window's children that holds `window`: a window manager's frame
/// around it, or the window itself where none frames it. XCB_NONE when it is gone.
xcb_window_t topLevelOf(xcb_connection_t *connection, xcb_window_t window, xcb_window_t *root = nullptr)
{
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    const xcb_window_t top = !tree ? XCB_NONE : tree->parent == tree->root ? window : tree->parent;
    if (root)
        *root = tree ? tree->root : XCB_NONE;
    std::free(tree);
    return top;
}

/// Whether the server shows `upper` above `lower`, where both show.
bool isStackedAbove(quint64 upper, quint64 lower)
{
    return onOwnConnection([&](xcb_connection_t *connection, xcb_window_t root) {
        const xcb_window_t upperTop = topLevelOf(connection, xcb_window_t(upper));
        const xcb_window_t lowerTop = topLevelOf(connection, xcb_window_t(lower));
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
        if (!tree)
            return false;
        // Bottom to top.
        const xcb_window_t *children = xcb_query_tree_children(tree);
        const xcb_window_t *end = children + xcb_query_tree_children_length(tree);
        const auto upperAt = std::find(children, end, upperTop);
        const auto lowerAt = std::find(children, end, lowerTop);
        const bool above = upperAt != end && lowerAt != end && upperAt > lowerAt;
        std::free(tree);
        return above;
    });
}

/// What the screen shows at `frame` once the window that holds `window` on the screen has that
/// size too (a window manager resizes the window and its frame one after the other); empty when
/// it never does.
QImage pictureOnceFramed(WId window, const QRect &frame)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    QImage picture;
    if (!xcb_connection_has_error(connection)) {
        xcb_window_t root = XCB_NONE;
        const xcb_window_t framing = topLevelOf(connection, xcb_window_t(window), &root);
        const auto framed = [&] {
            xcb_get_geometry_reply_t *geometry
                = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, framing), nullptr);
            const bool big = geometry && geometry->width >= frame.width() && geometry->height >= frame.height();
            std::free(geometry);
            return big;
        };
        const QDeadlineTimer deadline(5000);
        while (root != XCB_NONE && !framed() && !deadline.hasExpired())
            QThread::msleep(1);
        xcb_get_image_reply_t *image = root != XCB_NONE && framed()
            ? xcb_get_image_reply(connection,
                xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<int16_t>(frame.x()),
                    static_cast<int16_t>(frame.y()), static_cast<uint16_t>(frame.width()),
                    static_cast<uint16_t>(frame.height()), ~0u),
                nullptr)
            : nullptr;
        if (image)
            picture = QImage(xcb_get_image_data(image), frame.width(), frame.height(), QImage::Format_RGB32).copy();
        std::free(image);
    }
    xcb_disconnect(connection);
    return picture;
}

/// Every place and size the window that holds a window on the screen takes (a window manager's
/// frame, or the window itself where none frames it), as the server reports them, watched on a
/// connection and a thread of their own from `start` until `stop`.
class FrameConfigurations
{
public:
    explicit FrameConfigurations(WId window)
        : m_window(xcb_window_t(window))
    { }

    /// Answers once the watch is in place, with the place and size then.
    std::optional<QRect> start()
    {
        m_sampler.start([this, selected = false](xcb_connection_t *connection, xcb_window_t) mutable {
            if (!selected) {
                selected = true;
                const xcb_window_t framing = topLevelOf(connection, m_window);
                const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                if (framing != XCB_NONE)
                    xcb_change_window_attributes(connection, framing, XCB_CW_EVENT_MASK, &mask);
                xcb_get_geometry_reply_t *geometry = framing == XCB_NONE
                    ? nullptr
                    : xcb_get_geometry_reply(connection, xcb_get_geometry(connection, framing), nullptr);
                std::lock_guard guard(m_mutex);
                m_framing = framing;
                if (geometry)
                    m_initial = QRect(geometry->x, geometry->y, geometry->width, geometry->height);
                m_ready = true;
                std::free(geometry);
                return framing != XCB_NONE;
            }
            while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
                // Only what the server did, not what a client told of in a sent event.
                if (event->response_type == XCB_CONFIGURE_NOTIFY) {
                    const auto *configure = reinterpret_cast<xcb_configure_notify_event_t *>(event);
                    std::lock_guard guard(m_mutex);
                    if (configure->window == m_framing)
                        m_configurations.append(
                            QRect(configure->x, configure->y, configure->width, configure->height));
                }
                std::free(event);
            }
            QThread::usleep(200);
            return true;
        });
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            {
                std::lock_guard guard(m_mutex);
                if (m_ready)
                    return m_initial;
            }
            QThread::msleep(1);
        }
        return std::nullopt;
    }

    /// Waits until the window manager gave the frame `size`.
    bool waitForSize(QSize size)
    {
        return QTest::qWaitFor(
            [&] {
                std::lock_guard guard(m_mutex);
                return !m_configurations.isEmpty() && m_configurations.last().size() == size;
            },
            10000);
    }

    QList<QRect> stop()
    {
        m_sampler.stop();
        std::lock_guard guard(m_mutex);
        return m_configurations;
    }

private:
    xcb_window_t m_window;
    std::mutex m_mutex;
    xcb_window_t m_framing = XCB_NONE;
    std::optional<QRect> m_initial;
    bool m_ready = false;
    QList<QRect> m_configurations;
    // Last: its thread stops before what it fills goes.
    test::SamplingThread m_sampler;
};

/// Where the screen shows a window, from `start` until `stop`, on a connection and a thread of
/// their own: the window's own rectangle on the screen, cut to a window manager's frame around it
/// where one frames it (a child shows only inside its parent). Two ways: read as fast as the
/// server answers, each change kept once with how many reads saw it and for how long; and as the
/// server reports each new place or size of the window and its frame, in the order it made them,
/// which a loaded machine cannot hide between two reads.
class PlacementSampler
{
public:
    struct Placement
    {
        QRect window;
        QRect framing;
        /// What of the window shows on the screen.
        QRect shown;
        int reads = 0;
        double firstSeconds = 0;
        double lastSeconds = 0;
    };

    explicit PlacementSampler(WId window)
        : m_window(xcb_window_t(window))
    { }

    /// Answers once the watch is in place.
    bool start()
    {
        m_clock.start();
        m_sampler.start([this](xcb_connection_t *connection, xcb_window_t root) {
            if (!m_watching && !watch(connection))
                return false;
            takeConfigurations(connection);
            return read(connection, root);
        });
        return QTest::qWaitFor(
            [this] {
                std::lock_guard guard(m_mutex);
                return m_watching;
            },
            5000);
    }

    /// What the reads saw, and the places the configurations made, in order.
    std::pair<QList<Placement>, QList<Placement>> stop()
    {
        m_sampler.stop();
        std::lock_guard guard(m_mutex);
        return { m_reads, m_configured };
    }

    /// Waits until the last read shows the window at `shown`.
    bool waitForShown(const QRect &shown)
    {
        return QTest::qWaitFor(
            [&] {
                std::lock_guard guard(m_mutex);
                return !m_reads.isEmpty() && m_reads.last().shown == shown;
            },
            10000);
    }

private:
    static void keep(QList<Placement> &placements, const QRect &window, const QRect &framing, double now)
    {
        if (placements.isEmpty() || placements.last().window != window || placements.last().framing != framing)
            placements.append({ window, framing, window.intersected(framing), 0, now, now });
        ++placements.last().reads;
        placements.last().lastSeconds = now;
    }

    double now() const { return m_clock.nsecsElapsed() / 1e9; }

    /// Finds the frame and asks for the configure events of both; then their geometry, which
    /// every event after it changes.
    bool watch(xcb_connection_t *connection)
    {
        m_framing = topLevelOf(connection, m_window);
        if (m_framing == m_window)
            m_framing = XCB_NONE;
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, m_window, XCB_CW_EVENT_MASK, &mask);
        if (m_framing != XCB_NONE)
            xcb_change_window_attributes(connection, m_framing, XCB_CW_EVENT_MASK, &mask);
        const xcb_get_geometry_cookie_t ownCookie = xcb_get_geometry(connection, m_window);
        const std::optional<xcb_get_geometry_cookie_t> framingCookie
            = m_framing == XCB_NONE ? std::nullopt : std::optional(xcb_get_geometry(connection, m_framing));
        xcb_get_geometry_reply_t *own = xcb_get_geometry_reply(connection, ownCookie, nullptr);
        xcb_get_geometry_reply_t *framing
            = framingCookie ? xcb_get_geometry_reply(connection, *framingCookie, nullptr) : nullptr;
        const bool found = own && (m_framing == XCB_NONE || framing);
        if (found) {
            m_ownInParent = QRect(own->x, own->y, own->width, own->height);
            m_framingOnScreen = framing ? QRect(framing->x, framing->y, framing->width, framing->height)
                                        : QRect(0, 0, own->width, own->height);
        }
        std::free(own);
        std::free(framing);
        std::lock_guard guard(m_mutex);
        m_watching = found;
        return found;
    }

    void takeConfigurations(xcb_connection_t *connection)
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            // Only what the server did, not what a client told of in a sent event.
            if (event->response_type == XCB_CONFIGURE_NOTIFY) {
                const auto *configure = reinterpret_cast<xcb_configure_notify_event_t *>(event);
                const QRect rect(configure->x, configure->y, configure->width, configure->height);
                if (configure->window == m_window)
                    m_ownInParent = rect;
                else if (configure->window == m_framing)
                    m_framingOnScreen = rect;
                const QRect window
                    = m_framing == XCB_NONE ? m_ownInParent : m_ownInParent.translated(m_framingOnScreen.topLeft());
                const QRect framing = m_framing == XCB_NONE ? window : m_framingOnScreen;
                std::lock_guard guard(m_mutex);
                keep(m_configured, window, framing, now());
            }
            std::free(event);
        }
    }

    bool read(xcb_connection_t *connection, xcb_window_t root)
    {
        // With the server held, so that no other client's request comes between the answers.
        xcb_grab_server(connection);
        const xcb_get_geometry_cookie_t ownCookie = xcb_get_geometry(connection, m_window);
        const xcb_translate_coordinates_cookie_t placeCookie
            = xcb_translate_coordinates(connection, m_window, root, 0, 0);
        const std::optional<xcb_get_geometry_cookie_t> framingCookie
            = m_framing == XCB_NONE ? std::nullopt : std::optional(xcb_get_geometry(connection, m_framing));
        xcb_ungrab_server(connection);
        xcb_flush(connection);
        xcb_get_geometry_reply_t *own = xcb_get_geometry_reply(connection, ownCookie, nullptr);
        xcb_translate_coordinates_reply_t *place = xcb_translate_coordinates_reply(connection, placeCookie, nullptr);
        xcb_get_geometry_reply_t *framing
            = framingCookie ? xcb_get_geometry_reply(connection, *framingCookie, nullptr) : nullptr;
        const bool answered = own && place && (m_framing == XCB_NONE || framing);
        if (answered) {
            const QRect window(place->dst_x, place->dst_y, own->width, own->height);
            std::lock_guard guard(m_mutex);
            keep(m_reads, window, framing ? QRect(framing->x, framing->y, framing->width, framing->height) : window,
                now());
        }
        std::free(own);
        std::free(place);
        std::free(framing);
        return answered;
    }

    xcb_window_t m_window;
    QElapsedTimer m_clock;
    // The sampling thread's own.
    xcb_window_t m_framing = XCB_NONE;
    QRect m_ownInParent;
    QRect m_framingOnScreen;
    std::mutex m_mutex;
    bool m_watching = false;
    QList<Placement> m_reads;
    QList<Placement> m_configured;
    // Last: its thread stops before what it fills goes.
    test::SamplingThread m_sampler;
};

std::string describe(const QRect &rect)
{
    return QStringLiteral("%1x%2+%3+%4").arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y()).toStdString();
}

class SuggestionOverlayOnDisplay : public testing::Test
{
protected:
    SuggestionOverlayOnDisplay()
    {
        SuggestionOverlayEnvironment environment;
        environment.windowHints = heldHints;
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
                    && isViewable(overlayWindow());
            },
            10000);
    }

    /// The hints after ctrl+j, shown passively; answers whether they show.
    bool showPassiveHintsMapped()
    {
        overlay->showPassive(defaultCtrlJ());
        executor.drain();
        return waitUntilMapped();
    }

    std::shared_ptr<X11OverlayWindowHints> hints = std::make_shared<X11OverlayWindowHints>();
    std::shared_ptr<HeldFrameHints> heldHints = std::make_shared<HeldFrameHints>(hints);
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

    ASSERT_TRUE(showPassiveHintsMapped());

    EXPECT_EQ(windowProperty(overlayWindow(), u"_NET_WM_DESKTOP"_s), u"_NET_WM_DESKTOP(CARDINAL) = 4294967295"_s);
    // Taskbars and pagers list the windows the window manager lists, unless they ask not to be.
    const auto isTask = [this] {
        const QString states = windowProperty(overlayWindow(), u"_NET_WM_STATE"_s);
        return rootWindowList(u"_NET_CLIENT_LIST"_s).contains(overlayWindow())
            && !(states.contains(u"_NET_WM_STATE_SKIP_TASKBAR"_s) && states.contains(u"_NET_WM_STATE_SKIP_PAGER"_s));
    };
    EXPECT_FALSE(isTask()) << "the overlay showed up as a task in taskbars and pagers";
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

    // A window the window manager raises over the panel's place, above the terminal, after the
    // panel showed stays below the panel.
    Backdrop raised(frame.adjusted(-40, -40, 40, 40));
    ASSERT_TRUE(raised.isShown());
    const quint64 raisedWindow = raised.window();
    ASSERT_EQ(QProcess::execute(u"xdotool"_s, { u"windowraise"_s, QString::number(raisedWindow) }), 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<quint64> stacking = rootWindowList(u"_NET_CLIENT_LIST_STACKING"_s);
            return stacking.indexOf(raisedWindow) > stacking.indexOf(terminal.window());
        },
        10000))
        << "the window manager did not raise the window";
    EXPECT_TRUE(isStackedAbove(overlayWindow(), raisedWindow)) << "the panel went below a raised window";

    // Another desktop hides the window manager's windows of this one, not the panel.
    const auto xdotoolNumber = [](const QString &command) {
        QProcess process;
        process.start(u"xdotool"_s, { command });
        process.waitForFinished(5000);
        bool read = false;
        const int number = QString::fromUtf8(process.readAllStandardOutput()).trimmed().toInt(&read);
        return read ? number : -1;
    };
    ASSERT_GE(xdotoolNumber(u"get_num_desktops"_s), 2);
    const QString here = QString::number(xdotoolNumber(u"get_desktop"_s));
    const QString away = here == u"0"_s ? u"1"_s : u"0"_s;
    auto comeBack = qScopeGuard([&] { QProcess::execute(u"xdotool"_s, { u"set_desktop"_s, here }); });
    ASSERT_EQ(QProcess::execute(u"xdotool"_s, { u"set_desktop"_s, away }), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isViewable(raisedWindow); }, 10000)) << "the desktop did not change";
    EXPECT_TRUE(isViewable(overlayWindow())) << "the panel left with the desktop";
    comeBack.dismiss();
    ASSERT_EQ(QProcess::execute(u"xdotool"_s, { u"set_desktop"_s, here }), 0);

    overlay->hide();
    EXPECT_TRUE(QTest::qWaitFor([this] { return !isViewable(overlayWindow()); }, 10000));
    ASSERT_TRUE(showPassiveHintsMapped());
    EXPECT_FALSE(isTask()) << "the second showing became a task";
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
    ASSERT_TRUE(showPassiveHintsMapped());
    overlay->beginActivationBridge(u"runningAppWindow.privateFocus"_s);
    EXPECT_TRUE(overlay->promoteActivationBridge(u"runningAppWindow.privateFocus"_s));
    overlay->endActivationBridge(u"runningAppWindow.privateFocus"_s);
    EXPECT_TRUE(live->window()->isVisible());
    EXPECT_TRUE(live->window()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_EQ(live->window()->size(), QSize(420, 250));
    overlay->hide();
}

// Choices offered interactively take the keyboard; closing them (Escape) gives it back to the
// window the user typed in before the call returns, since the keys typed right behind are let go
// then. Left to the window manager, the server first hands the focus to nothing, or to whatever
// lies under the pointer, and those keys are lost.
TEST_F(SuggestionOverlayOnDisplay, ClosedChoicesGiveTheKeyboardBackAtOnce)
{
    ASSERT_TRUE(hints->isValid());
    FrontmostTerminal terminal;
    ASSERT_TRUE(terminal.isReady());
    ASSERT_TRUE(QTest::qWaitFor([&] { return hints->focusWindow() == terminal.window(); }, 10000));

    for (int round = 0; round < 3; ++round) {
        overlay->showInteractive(runningApplications(3));
        executor.drain();
        ASSERT_TRUE(QTest::qWaitFor([this] { return hints->hasFocus(overlayWindow()); }, 10000)) << "round " << round;
        overlay->hide();
        EXPECT_EQ(hints->focusWindow(), terminal.window()) << "round " << round;
    }
}

// Choices longer than the screen scroll under the pointer's wheel, through the window manager's
// frame around them, also low in the list, where the group's smaller rows shown before them did
// not reach; passive hints leave the wheel to the window below (see the click-through above).
TEST_F(SuggestionOverlayOnDisplay, LongChoicesScrollUnderTheWheel)
{
    ASSERT_TRUE(hints->isValid());
    FrontmostTerminal terminal;
    ASSERT_TRUE(terminal.isReady());
    ASSERT_TRUE(showPassiveHintsMapped());
    const QRect group = live->window()->geometry();
    overlay->showInteractive(runningApplications(40));
    executor.drain();
    ASSERT_TRUE(waitUntilMapped());
    ASSERT_TRUE(QTest::qWaitFor([this] { return hints->hasFocus(overlayWindow()); }, 10000));
    SuggestionOverlayView *window = live->window();
    ASSERT_TRUE(window->overlayLayout().showsScrollableList);
    QScrollBar *bar = window->rowsScrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    ASSERT_EQ(bar->value(), 0);

    const QRectF list = *window->sections().list;
    const QPoint inList = window->mapToGlobal(QPointF(list.center().x(), list.bottom() - 30).toPoint());
    ASSERT_GT(inList.y() - window->geometry().top(), group.height() + 30)
        << "the pointer stands lower in the window than the group's rows reached";
    ASSERT_TRUE(QProcess::execute(u"xdotool"_s, { u"mousemove"_s, QString::number(inList.x()), QString::number(inList.y()) })
        == 0);
    // Wheel notches are presses of buttons 5 (down) and 4 (up).
    const auto notches = [](const QString &button) {
        return QProcess::execute(u"xdotool"_s, { u"click"_s, u"--repeat"_s, u"3"_s, button }) == 0;
    };
    ASSERT_TRUE(notches(u"5"_s));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() > 0; }, 5000)) << "the rows did not scroll down";
    const int down = bar->value();
    ASSERT_TRUE(notches(u"4"_s));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() < down; }, 5000)) << "the rows did not scroll back up";
    overlay->hide();
}

// The dynamic choice of running applications opens over the two-row hints: the panel
// grows to eight rows. Every picture the server shows meanwhile is one whole state: the old size
// with the old rows, the new size with the new rows, or the empty panel the server fills the
// window with until its rows are painted, even while the main thread stays busy right after the
// show, as it is while a slow resolver answers, and no old rows stay behind on a window of this
// process that the panel uncovered. Nothing else shows in a part not painted yet: the window is
// held at its new size before its rows are painted, where openbox showed its white frame.
TEST_F(SuggestionOverlayOnDisplay, AGrowingPanelNeverShowsTheNewSizeWithTheOldRows)
{
    ASSERT_TRUE(hints->isValid());
    QScreen *screen = QGuiApplication::primaryScreen();
    // A window of this process lies behind the panel, as pellix's main window does: while the
    // panel grows, the main thread is busy and cannot paint what the panel uncovers of it, so the
    // screen keeps showing the panel's old rows there.
    const QPoint centre = screen->availableGeometry().center();
    Backdrop behind(QRect(centre.x() - 300, 0, 600, screen->geometry().height()));
    ASSERT_TRUE(behind.isShown());
    ASSERT_TRUE(behind.isPainted());
    ASSERT_TRUE(showPassiveHintsMapped());
    const QRect before = live->window()->geometry();
    const QRect area(before.center().x() - 240, 0, 480, screen->geometry().height());
    // Inside the left padding, clear of the rounded corners.
    const int marginColumn = before.left() + 20 - area.left();
    const int rowColumn = before.left() + 24 + 8 - area.left();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QImage shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
            return readPanel(shot, marginColumn, rowColumn).rows == 2;
        },
        10000))
        << "the two-row panel was never painted";

    // Each time the overlay waits for its new frame, the first time before anything else it does
    // there, such as taking its new shape.
    QList<QImage> unpainted;
    heldHints->onFrame = [&](WId window, const QRect &frame) {
        if (frame.height() > before.height())
            unpainted.append(pictureOnceFramed(window, frame));
    };
    FrameConfigurations configurations(overlayWindow());
    const std::optional<QRect> framedBefore = configurations.start();
    ASSERT_TRUE(framedBefore) << "the panel's window was not found";
    ScreenSampler sampler(area);
    sampler.start();
    overlay->showInteractive(runningApplications(8));
    executor.drain();
    QThread::msleep(400); // the main thread stays busy after the show
    const QRect after = live->window()->geometry();
    ASSERT_EQ(after.left(), before.left()) << "both panels stand on the same columns";
    ASSERT_GT(after.height(), before.height() + 100);
    ASSERT_NE(after.top(), before.top()) << "the grown panel stays centred: it moves up as it grows";
    // The frame moves and grows in one step: a frame shown in its new place at its old size (or
    // the other way round) stands between two pictures, with whatever its client had painted.
    EXPECT_TRUE(configurations.waitForSize(after.size())) << "the panel never took its new size";
    const QList<QRect> framed = configurations.stop();
    ASSERT_FALSE(framed.isEmpty()) << "the panel never moved";
    QRect previous = *framedBefore;
    for (const QRect &frame : framed) {
        const bool moved = frame.topLeft() != previous.topLeft();
        const bool resized = frame.size() != previous.size();
        EXPECT_EQ(moved, resized) << "a frame " << frame.width() << "x" << frame.height() << "+" << frame.x() << "+"
                                  << frame.y() << " after " << previous.width() << "x" << previous.height() << "+"
                                  << previous.x() << "+" << previous.y();
        previous = frame;
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto frames = sampler.frames();
            return !frames.isEmpty() && readPanel(frames.last(), marginColumn, rowColumn).rows == 8;
        },
        10000))
        << "the eight-row panel was never painted";
    sampler.stop();

    const QString folder = QStringLiteral(PELLIX_BINARY_DIR) + u"/screenshots"_s;
    QDir().mkpath(folder);
    ASSERT_FALSE(unpainted.isEmpty()) << "the overlay never waited for its new frame";
    for (qsizetype i = 0; i < unpainted.size(); ++i) {
        const QImage &picture = unpainted[i];
        ASSERT_EQ(picture.size(), after.size()) << "the window manager never framed the new size";
        // Down the margin, clear of the rounded corners: the panel at the whole new size, not cut
        // to the old panel's shape with what lies behind below it.
        int notPanel = 0;
        for (int y = 20; y < picture.height() - 20; ++y)
            notPanel += isPanelColour(picture.pixelColor(20, y)) ? 0 : 1;
        if (notPanel > 0)
            picture.save(folder + u"/overlay-unpainted-x11.png"_s);
        EXPECT_EQ(notPanel, 0) << "wait " << i + 1 << " of " << unpainted.size()
                               << ": the grown window, not painted yet, shows something else than its panel";
    }

    const QList<QImage> frames = sampler.frames();
    frames.last().save(folder + u"/overlay-grown-x11.png"_s);
    // What lies behind the panel, read above it.
    const QColor backdrop = frames.first().pixelColor(marginColumn, 0);
    int torn = 0;
    int whole = 0;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        const PanelPicture picture = readPanel(frames[i], marginColumn, rowColumn);
        const bool oldSize = std::abs(picture.height - before.height()) <= 4;
        const bool newSize = std::abs(picture.height - after.height()) <= 4;
        const int unpainted = longestRunOfNeither(frames[i], marginColumn, backdrop);
        if (((oldSize && picture.rows == 2) || (newSize && picture.rows == 8)
                || ((oldSize || newSize) && picture.rows == 0))
            && unpainted < 4) {
            ++whole;
            continue;
        }
        if (torn++ == 0)
            frames[i].save(folder + u"/overlay-torn-x11.png"_s);
        ADD_FAILURE() << "picture " << i << " of " << frames.size() << ": panel " << picture.height << " high with "
                      << picture.rows << " rows (old " << before.height() << " with 2, new " << after.height()
                      << " with 8), " << unpainted << " pixels in a row of neither the panel nor what lies behind";
        if (torn >= 5)
            break;
    }
    EXPECT_EQ(torn, 0) << whole << " whole pictures";
    overlay->hide();
}

// The panel moves up as it grows from the group's rows to the choices, and the screen shows it in
// one step: never at its new place with its old size, nor at its old place with its new size,
// neither to another client reading its place as fast as the server answers nor in the order of
// the server's own configure events. Either stands between the two pictures for as long as it
// lasts, with a part of the panel cut off or what lay behind it showing in the new size (openbox
// sized its frame first and the window some milliseconds later).
TEST_F(SuggestionOverlayOnDisplay, AGrowingPanelMovesAndGrowsInOneStep)
{
    ASSERT_TRUE(hints->isValid());
    constexpr int kOpenings = 5;
    for (int opening = 0; opening < kOpenings; ++opening) {
        SCOPED_TRACE("opening " + std::to_string(opening + 1));
        ASSERT_TRUE(showPassiveHintsMapped());
        const QRect before = live->window()->geometry();
        PlacementSampler sampler(overlayWindow());
        ASSERT_TRUE(sampler.start()) << "the panel's window was not found";
        overlay->showInteractive(runningApplications(8));
        executor.drain();
        const QRect after = live->window()->geometry();
        ASSERT_GT(after.height(), before.height() + 100);
        ASSERT_NE(after.top(), before.top()) << "the grown panel stays centred: it moves up as it grows";
        const bool grown = sampler.waitForShown(after);
        const auto [reads, configured] = sampler.stop();
        EXPECT_TRUE(grown) << "the screen never showed the panel at " << describe(after);
        EXPECT_TRUE(!configured.isEmpty() && configured.last().shown == after)
            << "the server never reported the panel at " << describe(after);
        const auto betweenIn = [&](const QList<PlacementSampler::Placement> &placements, std::string &seen) {
            int between = 0;
            for (const PlacementSampler::Placement &placement : placements) {
                const bool whole = placement.shown == before || placement.shown == after;
                between += whole ? 0 : 1;
                const auto lasted = std::lround((placement.lastSeconds - placement.firstSeconds) * 1e6);
                seen += "\n  " + describe(placement.shown) + " (window " + describe(placement.window) + ", frame "
                    + describe(placement.framing) + ") " + std::to_string(placement.reads) + " times over "
                    + std::to_string(lasted) + " us" + (whole ? "" : "  <- between");
            }
            return between;
        };
        std::string readsSeen;
        std::string configuredSeen;
        EXPECT_EQ(betweenIn(reads, readsSeen), 0)
            << "from " << describe(before) << " to " << describe(after) << ", reads saw:" << readsSeen;
        EXPECT_EQ(betweenIn(configured, configuredSeen), 0)
            << "from " << describe(before) << " to " << describe(after)
            << ", the server placed the window and its frame:" << configuredSeen;
        overlay->hide();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !isViewable(overlayWindow()); }, 10000));
    }
}

// The panel's rounded corners show what lies behind them. Without a compositing manager an X
// window has no transparent pixels (they show black), so the window is cut to the rounded panel;
// with one, the window keeps its whole rectangle and its translucent edges. A compositor started or
// stopped between two showings is followed.
TEST_F(SuggestionOverlayOnDisplay, RoundedCornersShowWhatLiesBehindWithAndWithoutACompositor)
{
    ASSERT_TRUE(hints->isValid());
    ASSERT_FALSE(hints->isCompositing()) << "the display starts without a compositing manager";
    QScreen *screen = QGuiApplication::primaryScreen();
    const QPoint centre = screen->availableGeometry().center();
    Backdrop backdrop(QRect(centre - QPoint(320, 200), QSize(640, 400)));
    ASSERT_TRUE(backdrop.isShown());
    CompositingManager compositor;

    const QString folder = QStringLiteral(PELLIX_BINARY_DIR) + u"/screenshots"_s;
    QDir().mkpath(folder);
    const auto expectCornersShowTheBackdrop = [&](const char *phase, bool compositing) {
        SCOPED_TRACE(phase);
        ASSERT_TRUE(showPassiveHintsMapped());
        const QRect frame = live->window()->geometry();
        const QPoint corners[] = { frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight() };
        QImage shot;
        const bool painted = QTest::qWaitFor(
            [&] {
                shot = screen->grabWindow(0).toImage();
                return isPanelColour(shot.pixelColor(frame.left() + 10, frame.center().y()))
                    && std::all_of(std::begin(corners), std::end(corners),
                        [&](QPoint corner) { return isBackdropColour(shot.pixelColor(corner)); });
            },
            10000);
        shot.copy(frame.adjusted(-20, -20, 20, 20))
            .save(folder + u"/overlay-corners-"_s + QLatin1String(phase) + u".png"_s);
        for (const QPoint corner : corners)
            EXPECT_TRUE(isBackdropColour(shot.pixelColor(corner)))
                << "corner " << corner.x() << "," << corner.y() << " shows "
                << shot.pixelColor(corner).name().toStdString();
        EXPECT_TRUE(painted);
        // Inside the rounding the panel is drawn as before.
        EXPECT_TRUE(isPanelColour(shot.pixelColor(frame.topLeft() + QPoint(20, 20))));
        EXPECT_EQ(live->window()->mask().isEmpty(), compositing) << "cut to the panel exactly without a compositor";
        overlay->hide();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !isViewable(overlayWindow()); }, 10000));
    };

    expectCornersShowTheBackdrop("without-compositor", false);
    ASSERT_TRUE(compositor.start(*hints)) << "xcompmgr did not start";
    expectCornersShowTheBackdrop("with-compositor", true);
    ASSERT_TRUE(compositor.stop(*hints));
    expectCornersShowTheBackdrop("compositor-stopped", false);
}

} // namespace
} // namespace pellix
