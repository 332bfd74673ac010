#include "navigation/widgets/WindowPlacement.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace pellix {

QRect fitFrameInside(const QRect &frame, const QRect &available)
{
    if (available.isEmpty())
        return frame;
    QRect fitted(frame.topLeft(), frame.size().boundedTo(available.size()));
    fitted.moveLeft(std::clamp(fitted.left(), available.left(), available.right() - fitted.width() + 1));
    fitted.moveTop(std::clamp(fitted.top(), available.top(), available.bottom() - fitted.height() + 1));
    return fitted;
}

QScreen *activeScreen()
{
    if (QScreen *underPointer = QGuiApplication::screenAt(QCursor::pos()))
        return underPointer;
    if (QWindow *focused = QGuiApplication::focusWindow(); focused && focused->screen())
        return focused->screen();
    return QGuiApplication::primaryScreen();
}

namespace {

FrameEstimate &frameEstimate()
{
    static FrameEstimate estimate;
    return estimate;
}

/// The window manager's frame around the window, as far as it is known: nothing before the window
/// was first framed.
QMargins frameMargins(const QWidget &window)
{
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
        frame.bottom() - client.bottom());
    // Before Qt knows a window's frame, its frame rectangle is the client area less a pixel on the
    // right and bottom (an empty frame strut), which is no frame.
    if (margins.left() < 0 || margins.top() < 0 || margins.right() < 0 || margins.bottom() < 0)
        return {};
    return margins;
}

/// The frame the window has, else the one the window manager says it would give it.
QMargins expectedFrameMargins(QWidget &window)
{
    const QMargins known = frameMargins(window);
    if (!known.isNull() || !frameEstimate())
        return known;
    const QMargins estimated = frameEstimate()(window);
    if (!estimated.isNull())
        return estimated;
    // Asking made the native window; a platform that draws frames itself knows its frame from then.
    return frameMargins(window);
}

/// Moves the frame inside `available` and makes the window smaller where it must, never below its
/// minimum size.
void fitWindow(QWidget &window, QRect frame, const QRect &available, const QMargins &margins)
{
    if (!available.intersects(frame))
        frame.moveCenter(available.center());
    const QRect fitted = fitFrameInside(frame, available);
    const QSize client = fitted.marginsRemoved(margins).size();
    if (client != window.size())
        window.resize(client.expandedTo(window.minimumSize()));
    window.move(fitted.topLeft());
}

/// Fits a window again once the window manager has framed it: the frame (a title bar, borders) is
/// known only then, and a window fitted without it would have its title bar or bottom edge off the
/// screen.
class FitWhenFramed final : public QObject
{
public:
    static constexpr char kName[] = "pellix-fit-when-framed";

    explicit FitWhenFramed(QWidget &window)
        : QObject(&window)
        , m_window(window)
    {
        setObjectName(QString::fromLatin1(kName));
        window.installEventFilter(this);
    }

    /// Watches `window` unless it is watched already.
    static void watch(QWidget &window)
    {
        if (!window.findChild<QObject *>(QString::fromLatin1(kName), Qt::FindDirectChildrenOnly))
            new FitWhenFramed(window);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != &m_window)
            return false;
        switch (event->type()) {
        case QEvent::Hide:
            finish();
            break;
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate:
        case QEvent::UpdateRequest:
            if (m_window.isVisible() && !frameMargins(m_window).isNull()) {
                finish();
                if (QScreen *screen = m_window.screen()) {
                    const QRect available = screen->availableGeometry();
                    if (!available.contains(m_window.frameGeometry()))
                        fitWindow(m_window, m_window.frameGeometry(), available, frameMargins(m_window));
                }
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    void finish()
    {
        m_window.removeEventFilter(this);
        deleteLater();
    }

    QWidget &m_window;
};

} // namespace

void setFrameEstimate(FrameEstimate estimate)
{
    frameEstimate() = std::move(estimate);
}

void placeWindowOnActiveScreen(QWidget &window)
{
    if (window.isVisible())
        return;
    QScreen *screen = activeScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // A window never framed is fitted again once framed, in case the frame differs from the one
    // expected. Asked first: expecting a frame can make the native window.
    if (frameMargins(window).isNull())
        FitWhenFramed::watch(window);
    // The frame of a window shown before, or the one the window manager would give it.
    const QMargins margins = expectedFrameMargins(window);
    const QRect wanted = window.geometry().marginsAdded(margins);
    // A frame that already lies on this screen is the window manager's or the user's choice.
    if (available.contains(wanted))
        return;
    fitWindow(window, wanted, available, margins);
}

void fitDialogToScreen(QWidget &dialog)
{
    if (dialog.isVisible())
        return;
    const QWidget *parent = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
    QScreen *screen = parent && parent->screen() ? parent->screen() : activeScreen();
    if (!screen)
        return;
    // A dialog not shown yet has no frame; the window manager frames it as it framed the parent.
    // Its place is Qt's, over its parent, inside the parent's screen; it is not fitted again once
    // framed, as Qt may still be moving it there.
    QMargins margins = frameMargins(dialog);
    if (margins.isNull() && parent)
        margins = frameMargins(*parent);
    const QSize room = screen->availableGeometry().marginsRemoved(margins).size();
    const QSize size = dialog.size().boundedTo(room).expandedTo(dialog.minimumSize());
    if (size != dialog.size())
        dialog.resize(size);
}

} // namespace pellix
