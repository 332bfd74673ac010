#include "engine/overlay/QtSuggestionOverlayWindowBackend.h"

#include "core/KeyTrace.h"
#include "engine/overlay/OverlayPainting.h"
#include "engine/overlay/OverlayScreenChoice.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QWindow>

#include <cmath>
#include <utility>

namespace pellix {

namespace {

// How long a bridge waits for the window system to confirm the focus change.
constexpr int kFocusConfirmationMilliseconds = 250;
// How long a shown window waits for the window system to apply its new size before it paints.
constexpr int kFrameConfirmationMilliseconds = 100;

std::optional<QRect> applicationFocusedWindowFrame()
{
    if (QWindow *window = QGuiApplication::focusWindow())
        return window->frameGeometry();
    return std::nullopt;
}

} // namespace

QtSuggestionOverlayWindowBackend::QtSuggestionOverlayWindowBackend(SuggestionOverlayEnvironment environment)
    : m_environment(std::move(environment))
{ }

QtSuggestionOverlayWindowBackend::~QtSuggestionOverlayWindowBackend()
{
    delete m_window.data();
}

std::optional<OverlayScreen> QtSuggestionOverlayWindowBackend::chooseScreen()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    QList<QRect> geometries;
    for (QScreen *screen : screens)
        geometries.append(screen->geometry());
    const auto focused
        = m_environment.focusedWindowFrame ? m_environment.focusedWindowFrame() : applicationFocusedWindowFrame();
    std::optional<qsizetype> primary;
    if (QScreen *screen = QGuiApplication::primaryScreen())
        primary = screens.indexOf(screen);
    const auto index = OverlayScreenChoice::choose(geometries, focused, QCursor::pos(), primary);
    if (!index)
        return std::nullopt;
    QScreen *screen = screens[*index];
    return OverlayScreen { screen->name(), QRectF(screen->availableGeometry()) };
}

bool QtSuggestionOverlayWindowBackend::hasWindow() const
{
    return !m_window.isNull();
}

Qt::WindowFlags QtSuggestionOverlayWindowBackend::windowFlags(bool allowsActivationBridge)
{
    // No window manager handles the window: a reparenting one (openbox) answers a request for a
    // new place and size by moving and sizing its frame first and the window some milliseconds
    // later, and the screen showed the panel at its new place with its old size in between. The
    // server itself takes both from one request. Such a window shows on every desktop and stays
    // above the windows the manager stacks; it is in both modes, since a shown window keeps the
    // setting it was mapped with.
    Qt::WindowFlags flags
        = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint;
    // Passive hints let every click and scroll through to the window below. Choices the user
    // picks from take the pointer too, so that a list longer than the window scrolls under the
    // wheel and the touchpad; nothing in them acts on a click.
    if (!allowsActivationBridge)
        flags |= Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput;
    return flags;
}

void QtSuggestionOverlayWindowBackend::createWindow(QSizeF size)
{
    m_window = new SuggestionOverlayView(m_environment);
    m_window->setAttribute(Qt::WA_ShowWithoutActivating);
    m_window->setWindowFlags(windowFlags(m_allowsActivationBridge));
    m_window->resize(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height())));
    m_window->winId(); // the native window exists from now on, so hints can go on it before it maps
    // Until the rows are painted at a new size the server shows the window's background: with a
    // compositor its picture starts as what lay behind the window, old rows included, and without
    // one the screen keeps whatever it showed there. The empty panel matches every size.
    if (m_environment.windowHints)
        m_environment.windowHints->setUnpaintedColour(m_window->winId(), OverlayPainting::panel());
    applyHints();
}

void QtSuggestionOverlayWindowBackend::configureWindow(SuggestionOverlayMode mode, bool hasShadow)
{
    m_mode = mode;
    m_allowsActivationBridge = mode == SuggestionOverlayMode::ActivationBridge;
    m_hasShadow = hasShadow;
    applyFlags();
}

void QtSuggestionOverlayWindowBackend::applyFlags()
{
    if (!m_window)
        return;
    m_window->setAttribute(Qt::WA_ShowWithoutActivating, !m_allowsActivationBridge);
    const Qt::WindowFlags wanted = windowFlags(m_allowsActivationBridge);
    if (m_window->windowFlags() == wanted)
        return;
    // QWidget::setWindowFlags would hide the window and show it again: on X11 an unmap and a map,
    // which a compositor may fade out and in. The native window takes the new flags in place
    // (focus acceptance is a WM_HINTS update).
    m_window->overrideWindowFlags(wanted);
    if (QWindow *handle = m_window->windowHandle())
        handle->setFlags(wanted);
    applyHints();
}

void QtSuggestionOverlayWindowBackend::applyHints()
{
    if (m_window && m_environment.windowHints)
        m_environment.windowHints->apply(m_window->winId(), m_mode);
}

void QtSuggestionOverlayWindowBackend::setContent(
    const SuggestionOverlayPresentation &presentation, const SuggestionOverlayLayout &layout, quint64 presentationID)
{
    if (!m_window)
        return;
    // A shown window keeps its last picture until its new frame is in place (see setFrame).
    if (m_window->isVisible())
        m_window->setUpdatesEnabled(false);
    m_window->setContent(presentation, layout, presentationID);
    // Without a compositor the corners outside the rounded panel would show black.
    QRegion mask;
    if (m_environment.windowHints && !m_environment.windowHints->isCompositing() && m_window->drawsPanel()) {
        QPainterPath panel;
        panel.addRoundedRect(QRectF(QPointF(0, 0), layout.windowSize), layout.cornerRadius, layout.cornerRadius);
        mask = QRegion(panel.toFillPolygon().toPolygon());
    }
    // A shown window changes its shape around its new frame (see setFrame).
    if (m_window->isVisible()) {
        if (mask != m_window->mask())
            m_pendingMask = mask;
    } else {
        m_pendingMask.reset();
        applyMask(mask);
    }
}

void QtSuggestionOverlayWindowBackend::applyMask(const QRegion &mask)
{
    if (mask.isEmpty())
        m_window->clearMask();
    else
        m_window->setMask(mask);
}

void QtSuggestionOverlayWindowBackend::setOpacity(double opacity)
{
    if (m_window)
        m_window->setWindowOpacity(opacity);
}

void QtSuggestionOverlayWindowBackend::setFrame(const QRectF &frame)
{
    if (!m_window)
        return;
    // The 1 by 1 bridge window keeps its exact size; rounding the origin keeps it on whole pixels.
    const QRect rect(QPoint(static_cast<int>(std::floor(frame.x())), static_cast<int>(std::floor(frame.y()))),
        QSize(static_cast<int>(std::ceil(frame.width())), static_cast<int>(std::ceil(frame.height()))));
    keytrace::mark("overlay.frame");
    // Until its new frame is in place a shown window keeps a shape that cuts neither its old
    // picture nor its new one; the exact shape follows once the new size is there. A larger shape
    // taken only then left the grown window cut to its old shape for as long as this thread took
    // to see the new size (many pictures on a busy machine), and the rest showed what lay behind:
    // old rows, on a window of this process that could not repaint meanwhile. Where the new shape
    // holds the old one, as when the panel grows, the two are one.
    if (m_pendingMask && m_window->isVisible()) {
        const QRegion current = m_window->mask();
        const QRegion both = current.isEmpty() || m_pendingMask->isEmpty() ? QRegion() : current.united(*m_pendingMask);
        if (both != current)
            applyMask(both);
        if (both == *m_pendingMask)
            m_pendingMask.reset();
    }
    // Place and size go in one request, which the server applies in one step.
    m_window->setGeometry(rect);
    if (m_window->updatesEnabled())
        return;
    // The window system applies a new size some time after it is asked, and until the window
    // paints again the screen shows its old picture in the new frame: the old rows, some twice.
    // So the new picture is painted once the frame is in place, and at once, before anything else
    // on this thread (a resolver, a focus wait) can hold the paint back.
    if (m_environment.windowHints)
        m_environment.windowHints->waitForFrame(m_window->winId(), rect, kFrameConfirmationMilliseconds);
    // The new shape, now that the window has its new size, where its unpainted parts show the
    // empty panel; a window manager's frame takes the shape after the window.
    if (const std::optional<QRegion> mask = std::exchange(m_pendingMask, std::nullopt)) {
        applyMask(*mask);
        if (m_environment.windowHints)
            m_environment.windowHints->waitForFrame(m_window->winId(), rect, kFrameConfirmationMilliseconds);
    }
    keytrace::mark("overlay.frame-confirmed");
    m_window->setUpdatesEnabled(true);
    m_window->repaint();
    keytrace::mark("overlay.painted");
}

void QtSuggestionOverlayWindowBackend::orderFront()
{
    if (!m_window)
        return;
    const bool wasVisible = m_window->isVisible();
    m_window->show();
    m_window->raise();
    if (wasVisible)
        return;
    // Showing the window asks each of its widgets to repaint "later", by posted events that the
    // event loop delivers only after the window's first paint: every show would paint the rows
    // twice. Taken now, before the window is mapped, the requests join that first paint.
    for (QWidget *widget : m_window->findChildren<QWidget *>())
        QCoreApplication::sendPostedEvents(widget, QEvent::UpdateLater);
    QCoreApplication::sendPostedEvents(m_window, QEvent::UpdateLater);
    applyHints();
}

void QtSuggestionOverlayWindowBackend::makeKeyAndOrderFront()
{
    orderFront();
    if (!m_window || !m_allowsActivationBridge)
        return;
    if (m_environment.windowHints) {
        const WId focus = m_environment.windowHints->focusWindow();
        if (focus != 0 && focus != m_window->winId())
            m_focusTakenFrom = focus;
    }
    m_window->activateWindow();
    if (m_environment.windowHints)
        m_environment.windowHints->waitForFocus(m_window->winId(), kFocusConfirmationMilliseconds);
}

void QtSuggestionOverlayWindowBackend::activateApplication()
{
    // On X11 an application is active when one of its windows has the focus; the bridge window
    // asked for it in makeKeyAndOrderFront.
}

void QtSuggestionOverlayWindowBackend::orderOut()
{
    const WId previous = std::exchange(m_focusTakenFrom, 0);
    if (!m_window)
        return;
    // A window that goes with the keyboard focus leaves the server to hand it to nothing, or to
    // whatever lies under the pointer, and the window manager to pass it on through windows of its
    // own; keys typed meanwhile (right behind the Escape that closed the choices) are lost. Handed
    // back before the window goes, the focus stays with the window the user typed in. A window the
    // user left for another one leaves the focus where it is.
    if (previous != 0 && m_window->isVisible() && m_environment.windowHints
        && m_environment.windowHints->focusWindow() == m_window->winId())
        m_environment.windowHints->giveFocus(previous);
    m_window->hide();
    applyFlags();
}

void QtSuggestionOverlayWindowBackend::resignMain()
{
    // No main-window notion on X11; ordering the window out gave the focus back.
}

void QtSuggestionOverlayWindowBackend::setAllowsActivationBridge(bool allows)
{
    m_allowsActivationBridge = allows;
    // A shown window keeps its flags until it is ordered out, so it does not blink on the way.
    if (m_window && !m_window->isVisible())
        applyFlags();
}

bool QtSuggestionOverlayWindowBackend::isKeyWindow() const
{
    if (!m_window || !m_window->isVisible())
        return false;
    if (m_environment.windowHints)
        return m_environment.windowHints->hasFocus(m_window->winId());
    return m_window->isActiveWindow();
}

bool QtSuggestionOverlayWindowBackend::isMainWindow() const
{
    return false;
}

} // namespace pellix
