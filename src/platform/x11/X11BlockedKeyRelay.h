#pragma once

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <xcb/xproto.h>

#include <deque>

class QWindow;

namespace pellix {

/// Keys typed while a modal window opens reach it, in order. Qt drops every key addressed to a
/// window that a modal window blocks, before any event filter sees it. Right after the key that
/// opens an editor sheet, the keys typed at full speed are addressed to the main window: some were
/// read from the server before the sheet showed (they wait in Qt's queue and are dropped when their
/// turn comes), later ones arrive before the window manager has moved the focus to the sheet. The
/// relay keeps both kinds and, once the window with the focus is no longer blocked, sends them
/// again to that window (XSendEvent) in the order typed; keys arriving meanwhile queue behind. They
/// then take the path of typed keys: shortcuts, the key monitors, the focused widget.
///
/// Keys kept longer than `kLimitMs` with no unblocked window to take them are dropped with an error
/// in the log. Main thread; xcb only (does nothing on other platforms).
class X11BlockedKeyRelay final : public QObject, public QAbstractNativeEventFilter
{
public:
    static constexpr int kLimitMs = 2000;

    explicit X11BlockedKeyRelay(QObject *parent = nullptr);
    ~X11BlockedKeyRelay() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct ReadKey
    {
        xcb_key_press_event_t event;
        QWindow *target = nullptr;
    };

    QWindow *targetOf(xcb_window_t window) const;
    bool isBlocked(const QWindow *window) const;
    void markDelivered(quint32 keycode, quint64 timestamp, bool isRelease);
    void keepUndeliveredFor(QWindow *window);
    void sendKept();
    void dropKept();

    bool m_isActive = false;
    /// Read from the server and handed to Qt, not yet delivered to a window: Qt may still drop them.
    std::deque<ReadKey> m_undelivered;
    /// Kept back, to be sent again once an unblocked window has the focus.
    std::deque<xcb_key_press_event_t> m_kept;
    /// Sent again, not yet read back: keys typed meanwhile go behind them.
    int m_inFlight = 0;
    QElapsedTimer m_lastSent;
    QSet<const QWindow *> m_blocked;
    QTimer m_limit;
};

} // namespace pellix
