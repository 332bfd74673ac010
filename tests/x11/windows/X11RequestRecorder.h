/*
 * Relays X11 traffic on one background thread and cuts the client's side of it into separate
 * requests. The constructor binds a free display number and starts the thread; run() pairs each
 * accepted client with its own connection to the real server, passes bytes both ways and hands the
 * client's bytes to take(), which appends whole requests to a list. That list is what the two
 * threads share under the mutex, while the connections belong to the thread alone. Check isValid()
 * before using displayName(), and call clear() just before the step whose requests matter.
 */
#pragma once

// A display of its own in front of the test display: a socket that passes every byte through to
// the X server and back, and keeps the requests its clients send, so a test sees what a client
// asks of the server and in which order. Clients reach it by `displayName()`.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pellix::test {

class X11RequestRecorder
{
public:
    X11RequestRecorder()
    {
        // A display number of its own, in the abstract socket namespace where X clients look
        // first, far above the numbers test servers take.
        for (int number = 4000 + ::getpid() % 1000, tries = 0; tries < 100 && m_listener < 0; ++number, ++tries) {
            // A number already bound makes bind() fail and the next one is tried: process 12345
            // starts at 4345 and gives up after 4444.
            const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(number);
            const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address = unixAddress(path, true);
            if (listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr *>(&address), addressLength(path, true)) == 0
                && ::listen(listener, 4) == 0) {
                m_listener = listener;
                m_displayName = ":" + QByteArray::number(number);
            } else if (listener >= 0) {
                ::close(listener);
            }
        }
        // Without a listener or a wake pipe no thread starts, which is how isValid() comes to
        // answer false.
        if (m_listener < 0 || ::pipe2(m_wake, O_CLOEXEC) != 0)
            return;
        // Started last, because run() uses the listener and the pipe from its first round.
        m_thread = std::thread([this] { run(); });
    }

    ~X11RequestRecorder()
    {
        // The byte wakes poll() and ends run(). The join comes before the descriptors are closed,
        // since the thread still polls them until then.
        if (m_thread.joinable()) {
            const char stop = 0;
            [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &stop, 1);
            m_thread.join();
        }
        for (const int fd : { m_listener, m_wake[0], m_wake[1] })
            if (fd >= 0)
                ::close(fd);
    }

    // The thread holds `this` and the descriptors have a single owner, so a copy could not work.
    X11RequestRecorder(const X11RequestRecorder &) = delete;
    X11RequestRecorder &operator=(const X11RequestRecorder &) = delete;

    /// The display name that reaches the test display through the recorder.
    QByteArray displayName() const { return m_displayName; }
    bool isValid() const { return m_thread.joinable(); }

    /// Every whole request the clients sent so far, in order, each as its bytes.
    QList<QByteArray> requests()
    {
        // The answer is a snapshot; requests recorded later do not appear in it.
        std::lock_guard guard(m_mutex);
        return m_requests;
    }

    void clear()
    {
        // Bytes of a half-received request stay in its link, so that request is still recorded
        // whole afterwards.
        std::lock_guard guard(m_mutex);
        m_requests.clear();
    }

private:
    struct Link
    {
        int client = -1;
        int server = -1;
        /// Bytes from the client not yet taken apart into requests.
        QByteArray pending;
        // The set-up message has no request header, so it must be taken off before requests can be
        // measured.
        bool setUp = false;
    };

    static sockaddr_un unixAddress(const QByteArray &path, bool abstract)
    {
        // The zeroed structure supplies the NUL that ends a file path and the leading NUL that
        // marks an abstract name.
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const qsizetype offset = abstract ? 1 : 0;
        std::memcpy(address.sun_path + offset, path.constData(),
            std::min<std::size_t>(std::size_t(path.size()), sizeof address.sun_path - 1 - std::size_t(offset)));
        return address;
    }

    static socklen_t addressLength(const QByteArray &path, bool abstract)
    {
        // An abstract name is as long as the address length says, so trailing zeros would become
        // part of it. For /tmp/.X11-unix/X4345 that is 2 + 1 + 20 = 23 bytes on Linux.
        return abstract ? socklen_t(offsetof(sockaddr_un, sun_path) + 1 + std::size_t(path.size()))
                        : socklen_t(sizeof(sockaddr_un));
    }

    /// The test display's own socket.
    static int connectToServer()
    {
        // A DISPLAY of ":99.0" gives "99" and so the socket X99; anything before the colon is
        // dropped. The caller owns the descriptor, and -1 means that neither the abstract nor the
        // file socket answered.
        const QByteArray display = qgetenv("DISPLAY");
        const QByteArray number = display.mid(display.indexOf(':') + 1).split('.').first();
        const QByteArray path = "/tmp/.X11-unix/X" + number;
        for (const bool abstract : { true, false }) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address = unixAddress(path, abstract);
            if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), addressLength(path, abstract)) == 0)
                return fd;
            if (fd >= 0)
                ::close(fd);
        }
        return -1;
    }

    /// Takes the client's bytes apart: the connection set-up, then requests, each of a length
    /// its header gives (0 there: the extended length that follows, as BIG-REQUESTS has it).
    void take(Link &link)
    {
        // Reads the low byte first, so the lengths are right for clients that talk to the server
        // in little-endian order.
        const auto u16 = [&](qsizetype at) {
            return quint32(quint8(link.pending[at])) | quint32(quint8(link.pending[at + 1])) << 8;
        };
        for (;;) {
            if (!link.setUp) {
                if (link.pending.size() < 12)
                    return;
                const auto padded = [](quint32 n) { return (n + 3) & ~3u; };
                // Two lengths in the header, each padded to four bytes, follow the fixed 12: an
                // 18-byte authorization name with 16 bytes of data makes 12 + 20 + 16 = 48.
                const qsizetype size = 12 + padded(u16(6)) + padded(u16(8));
                if (link.pending.size() < size)
                    return;
                link.pending.remove(0, size);
                link.setUp = true;
                continue;
            }
            if (link.pending.size() < 4)
                return;
            // Lengths count units of four bytes, header included: 6 in the header means 24 bytes.
            qsizetype size = qsizetype(u16(2)) * 4;
            if (size == 0) {
                if (link.pending.size() < 8)
                    return;
                size = qsizetype(u16(4) | u16(6) << 16) * 4;
            }
            // An incomplete request waits in `pending` for the next read. A length below one
            // header also returns, as removing nothing would loop for ever.
            if (size < 4 || link.pending.size() < size)
                return;
            {
                std::lock_guard guard(m_mutex);
                m_requests.append(link.pending.left(size));
            }
            link.pending.remove(0, size);
        }
    }

    void run()
    {
        std::vector<Link> links;
        for (;;) {
            // Rebuilt each round because links come and go. Slot 0 is the wake pipe, slot 1 the
            // listener, and link i has its client at 2 + 2i and its server at 3 + 2i.
            std::vector<pollfd> fds { { m_wake[0], POLLIN, 0 }, { m_listener, POLLIN, 0 } };
            for (const Link &link : links) {
                fds.push_back({ link.client, POLLIN, 0 });
                fds.push_back({ link.server, POLLIN, 0 });
            }
            if (::poll(fds.data(), fds.size(), -1) < 0)
                continue;
            if (fds[0].revents)
                break;
            // A client accepted in this round has no slot in `fds` yet. With one link there are
            // slots 0 to 3, and reading for a second link would go past the end.
            const std::size_t polled = links.size();
            if (fds[1].revents & POLLIN) {
                const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                const int server = client >= 0 ? connectToServer() : -1;
                if (server >= 0)
                    links.push_back({ client, server, {}, false });
                else if (client >= 0)
                    ::close(client);
            }
            for (std::size_t i = 0; i < polled; ++i) {
                Link &link = links[i];
                bool closed = false;
                for (const bool fromClient : { true, false }) {
                    const pollfd &fd = fds[2 + 2 * i + (fromClient ? 0 : 1)];
                    if (!(fd.revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    char buffer[65536];
                    const ssize_t got = ::read(fd.fd, buffer, sizeof buffer);
                    // End of stream or an error on one side ends the pair, so the other side sees
                    // the connection close too.
                    if (got <= 0) {
                        closed = true;
                        break;
                    }
                    // Bytes go on before they are recorded, but the same thread relays the
                    // replies. A client that holds the reply to a request can therefore count on
                    // finding that request in the list.
                    writeAll(fromClient ? link.server : link.client, buffer, std::size_t(got));
                    if (fromClient) {
                        link.pending.append(buffer, qsizetype(got));
                        take(link);
                    }
                }
                if (closed) {
                    ::close(link.client);
                    ::close(link.server);
                    // Only marked here: erasing inside the loop would shift the links against
                    // their slots in `fds`.
                    link.client = link.server = -1;
                }
            }
            std::erase_if(links, [](const Link &link) { return link.client < 0; });
        }
        for (const Link &link : links) {
            ::close(link.client);
            ::close(link.server);
        }
    }

    static void writeAll(int fd, const char *data, std::size_t size)
    {
        // One write() may take just part of the data, so the rest is sent in further rounds until
        // an error ends it.
        while (size > 0) {
            const ssize_t written = ::write(fd, data, size);
            if (written <= 0)
                return;
            data += written;
            size -= std::size_t(written);
        }
    }

    QByteArray m_displayName;
    int m_listener = -1;
    int m_wake[2] = { -1, -1 };
    // Guards `m_requests`; the display name is set before the thread starts and does not change
    // afterwards.
    std::mutex m_mutex;
    QList<QByteArray> m_requests;
    std::thread m_thread;
};

} // namespace pellix::test
