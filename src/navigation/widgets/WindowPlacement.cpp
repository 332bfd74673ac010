#include "navigation/widgets/WindowPlacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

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

void placeWindowOnActiveScreen(QWidget &window)
{
    if (window.isVisible())
        return;
    QScreen *screen = activeScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    QRect wanted = window.geometry();
    // A frame that already lies on this screen is the window manager's or the user's choice.
    if (available.contains(wanted))
        return;
    if (!available.intersects(wanted))
        wanted.moveCenter(available.center());
    const QRect fitted = fitFrameInside(wanted, available);
    if (fitted.size() != window.size())
        window.resize(fitted.size().expandedTo(window.minimumSize()));
    window.move(fitted.topLeft());
}

} // namespace pellix
