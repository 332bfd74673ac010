// The reader thread: moves the grabber's events to the main thread's queue and watches the grabber.

#include "platform/x11/X11KeyboardTapSessionPrivate.h"

#include "core/KeyTrace.h"

#include <QFile>

#include <xcb/xinput.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

namespace pellix {

using namespace keyboardtap;

namespace keyboardtap {

bool isProcessStopped(pid_t pid)
{
    if (pid <= 0)
        return true;
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    // "pid (comm) state ..."; comm may hold blanks and parentheses.
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0 || close + 2 >= line.size())
        return true;
    const char state = line.at(close + 2);
    return state == 'T' || state == 't' || state == 'Z';
}

} // namespace keyboardtap

void X11KeyboardTapSession::Private::startReader()
{
    if (!notifier) {
        notifier = new QSocketNotifier(mainWakeFd, QSocketNotifier::Read);
        std::weak_ptr<Private> weak = shared_from_this();
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [weak] {
            if (auto self = weak.lock())
                self->processQueued();
        });
    }
    stopReader.store(false);
    probeSerial = 0;
    probeDeadline.reset();
    reader = std::thread([this] { readerLoop(); });
}

void X11KeyboardTapSession::Private::stopReaderThread()
{
    if (!reader.joinable())
        return;
    stopReader.store(true);
    wakeReader();
    reader.join();
}

void X11KeyboardTapSession::Private::wakeReader()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(readerWakeFd, &one, sizeof one);
}

void X11KeyboardTapSession::Private::probeGrabber(SteadyTime now)
{
    if (probeDeadline)
        return; // one probe at a time; its answer covers this key too
    if (isAwaitingStart.load())
        return; // a replacement still connecting reads no probe yet; its start has a bound of its own
    grabber::LivenessProbe probe;
    probe.serial = ++probeSerial;
    // Never waits; a grabber that reads nothing does not answer either.
    [[maybe_unused]] const ssize_t sent = ::send(eventsFd, &probe, sizeof probe, MSG_NOSIGNAL | MSG_DONTWAIT);
    probeSentAt = now;
    probeDeadline = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(options.watchdogSeconds));
}

// The reader moves the grabber's events (and our own connection's keymap events) to the main
// thread's queue. It never waits for the main thread; the grabber answers for a main thread that is
// busy, stopped or hung. It watches the grabber in turn: every key press also reaches our own
// connection, and the grabber must answer a probe sent then, or it is ended. Nothing is watched
// while no key is pressed, so an idle tap never wakes up.
void X11KeyboardTapSession::Private::readerLoop()
{
    const int fd = xcb_get_file_descriptor(connection);
    // Room for the largest message, left uninitialized: only the pages messages are read into
    // become resident, not the whole buffer for as long as the tap runs.
    constexpr std::size_t kBufferSize = 65536;
    const auto buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
    bool eventsOpen = true;
    while (!stopReader.load()) {
        int timeout = -1;
        if (probeDeadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *probeDeadline - std::chrono::steady_clock::now());
            timeout = std::max(0, static_cast<int>(left.count()) + 1);
        }
        pollfd fds[3] = { { fd, POLLIN, 0 }, { readerWakeFd, POLLIN, 0 }, { eventsOpen ? eventsFd : -1, POLLIN, 0 } };
        poll(fds, 3, timeout);
        if (fds[1].revents & POLLIN) {
            uint64_t value = 0;
            [[maybe_unused]] const ssize_t readBytes = read(readerWakeFd, &value, sizeof value);
        }
        if (stopReader.load())
            break;
        if (xcb_connection_has_error(connection)) {
            wakeMain();
            break;
        }

        bool any = false;
        const auto now = std::chrono::steady_clock::now();
        while (xcb_generic_event_t *raw = xcb_poll_for_event(connection)) {
            EventPtr event(raw);
            const quint8 type = event->response_type & 0x7f;
            if (type == XCB_GE_GENERIC) {
                // Our own raw key presses only watch the grabber.
                const auto *ge = reinterpret_cast<const xcb_ge_generic_event_t *>(event.get());
                if (ge->extension == xiOpcode && ge->event_type == XCB_INPUT_RAW_KEY_PRESS && eventsOpen)
                    probeGrabber(now);
                continue;
            }
            Queued queued;
            queued.event = std::move(event);
            queued.receivedAt = now;
            std::lock_guard lock(mutex);
            queue.push_back(std::move(queued));
            any = true;
        }
        while (eventsOpen && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = recv(eventsFd, buffer.get(), kBufferSize, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                break;
            if (n < ssize_t(sizeof(grabber::GrabberEventHeader))) {
                // The grabber is gone; the server released its grabs with it.
                eventsOpen = false;
                probeDeadline.reset();
                isGrabberGone.store(true);
                any = true;
                break;
            }
            grabber::GrabberEventHeader header;
            std::memcpy(&header, buffer.get(), sizeof header);
            if (header.kind == grabber::EventKind::Alive) {
                if (header.serial == probeSerial)
                    probeDeadline.reset();
                continue;
            }
            std::lock_guard lock(mutex);
            if (header.kind == grabber::EventKind::KeepingEnded) {
                Queued marker;
                marker.receivedAt = now;
                marker.keepingEnded = true;
                if (std::size_t(n) >= sizeof header + grabber::kKeymapBytes) {
                    const auto *keys = reinterpret_cast<const std::uint8_t *>(buffer.get() + sizeof header);
                    KeySet serverKeys;
                    for (std::size_t keycode = 8; keycode < serverKeys.size(); ++keycode)
                        if (keys[keycode / 8] & (1u << (keycode % 8)))
                            serverKeys.set(keycode);
                    marker.serverKeys = serverKeys;
                }
                marker.keepingLapsed = header.letGo != 0;
                queue.push_back(std::move(marker));
                any = true;
                continue;
            }
            if (header.kind == grabber::EventKind::WatchdogAnswered || header.kind == grabber::EventKind::Resync) {
                quint8 letGoKeycode = 0;
                for (Frozen &f : frozen) {
                    // A Resync does not say which: every frozen event it dropped was replayed.
                    if (f.serial == header.serial || header.kind == grabber::EventKind::Resync) {
                        if (!f.answered)
                            f.answeredByWatchdog = true;
                        f.answered = true;
                        if (f.serial == header.serial)
                            letGoKeycode = f.pressedKeycode;
                    }
                }
                if (header.releasedKeyboard) {
                    keyboardReleases.fetch_add(1);
                    if (holdsKeyboard.exchange(false))
                        watchdogReleasedKeyboard.store(true);
                }
                watchdogAnswered.store(true);
                Queued marker;
                marker.receivedAt = now;
                marker.resync = header.kind == grabber::EventKind::Resync;
                marker.letGoByWatchdog = header.kind == grabber::EventKind::WatchdogAnswered;
                marker.letGoKeycode = letGoKeycode;
                queue.push_back(std::move(marker));
                any = true;
                continue;
            }
            const std::size_t size = std::size_t(n) - sizeof header;
            if (size < sizeof(xcb_generic_event_t))
                continue;
            EventPtr event(static_cast<xcb_generic_event_t *>(std::malloc(size)));
            std::memcpy(event.get(), buffer.get() + sizeof header, size);
            const quint8 type = event->response_type & 0x7f;
            // Core key events come only from our grabs, all SYNC: each one froze the keyboard (a kept
            // key's came from the grab that keeps keys, which freezes nothing).
            if ((type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) && !header.kept) {
                if (type == XCB_KEY_PRESS)
                    keytrace::mark("tap.reader");
                Frozen f;
                f.serial = header.serial;
                f.twinSerial = header.twinSerial;
                f.receivedAt = now;
                // Let go already: the grabber replayed it itself, and its raw twin is not decided.
                f.answered = header.letGo != 0;
                f.answeredByWatchdog = header.letGo != 0;
                if (type == XCB_KEY_PRESS)
                    f.pressedKeycode = reinterpret_cast<const xcb_key_press_event_t *>(event.get())->detail;
                frozen.push_back(f);
                while (frozen.size() > 32)
                    frozen.pop_front();
            }
            Queued queued;
            queued.event = std::move(event);
            queued.receivedAt = now;
            queued.serial = header.serial;
            queued.twinSerial = header.twinSerial;
            queued.letGo = header.letGo != 0;
            queued.kept = header.kept != 0;
            queue.push_back(std::move(queued));
            any = true;
        }
        if (probeDeadline && std::chrono::steady_clock::now() >= *probeDeadline) {
            const auto waited = std::chrono::steady_clock::now() - probeSentAt;
            const auto watchdog = std::chrono::duration<double>(options.watchdogSeconds);
            if (!isProcessStopped(runningGrabberPid.load()) && waited < kMaxBoundsForRunningGrabber * watchdog) {
                // Not stopped: a busy machine has not run it yet. Ending it would lose the keys it
                // keeps and leave keys it typed down; it gets longer to answer.
                probeDeadline = std::chrono::steady_clock::now()
                    + std::chrono::duration_cast<std::chrono::steady_clock::duration>(watchdog);
            } else {
                // A key was pressed and the grabber's loop did not answer: it is stopped or hung,
                // and may hold the keyboard frozen.
                probeDeadline.reset();
                eventsOpen = false;
                killStalledGrabber();
                any = true;
            }
        }
        if (any)
            wakeMain();
    }
}


void X11KeyboardTapSession::Private::wakeMain()
{
    if (mainWakeFd < 0)
        return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(mainWakeFd, &one, sizeof one);
}

} // namespace pellix
