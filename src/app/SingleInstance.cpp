#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace pellix {

using namespace Qt::StringLiterals;

namespace {
constexpr int kConnectTimeoutMs = 500;
/// No event is longer; a peer that sends more without a line end is dropped.
constexpr qsizetype kMaximumLineLength = 64;
constexpr int kBacklog = 16;

/// `path` as a socket address; false when it does not fit one.
bool socketAddress(const QByteArray &path, sockaddr_un &address)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || static_cast<std::size_t>(path.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    return true;
}

const sockaddr *asSocketAddress(const sockaddr_un &address)
{
    return reinterpret_cast<const sockaddr *>(&address);
}
} // namespace

SingleInstance::SingleInstance(QString serverName, QObject *parent)
    : QObject(parent)
    , m_serverName(std::move(serverName))
{
}

SingleInstance::~SingleInstance()
{
    for (const auto &[descriptor, peer] : m_peers)
        ::close(descriptor);
    if (m_listener >= 0) {
        ::close(m_listener);
        ::unlink(m_listeningPath.constData());
    }
}

QString SingleInstance::defaultServerName()
{
    const QString name = serverNameForDisplay(qEnvironmentVariable("DISPLAY"));
    // Qt falls back to a private /tmp/runtime-<user> when $XDG_RUNTIME_DIR is unset or unusable.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder.isEmpty() ? name : folder + u'/' + name;
}

QString SingleInstance::serverNameForDisplay(const QString &display)
{
    // "host:D.S": drop ".S", and keep the name a plain file name.
    QString key = display;
    const qsizetype colon = key.lastIndexOf(u':');
    if (const qsizetype dot = key.indexOf(u'.', colon + 1); colon >= 0 && dot > colon)
        key.truncate(dot);
    for (QChar &c : key) {
        if (!c.isLetterOrNumber() && c != u'-')
            c = u'_';
    }
    return u"com.quorlenhaven.pellix-"_s + QString::number(getuid()) + u'-' + key;
}

QString SingleInstance::socketPath() const
{
    return QDir::isAbsolutePath(m_serverName) ? m_serverName : QDir::tempPath() + u'/' + m_serverName;
}

SingleInstance::Role SingleInstance::claim(const QString &event)
{
    const QByteArray path = QFile::encodeName(socketPath());
    if (forward(path, event))
        return Role::Secondary;
    // Nobody answered: any socket file left is stale.
    ::unlink(path.constData());
    return listen(path) ? Role::Primary : Role::Failed;
}

bool SingleInstance::forward(const QByteArray &path, const QString &event)
{
    sockaddr_un address;
    if (!socketAddress(path, address))
        return false;
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return false;
    // A primary whose backlog is full makes connect() wait; it waits no longer than this.
    const timeval timeout { 0, kConnectTimeoutMs * 1000 };
    ::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    const bool connected = ::connect(descriptor, asSocketAddress(address), sizeof address) == 0;
    if (connected) {
        const QByteArray line = event.toUtf8() + '\n';
        // A primary that went away in between must not end this launch with SIGPIPE.
        ::send(descriptor, line.constData(), static_cast<std::size_t>(line.size()), MSG_NOSIGNAL);
    }
    ::close(descriptor);
    return connected;
}

bool SingleInstance::listen(const QByteArray &path)
{
    // Bound in a private folder and moved into place once only its owner may use it, so nobody
    // else can connect in between.
    QByteArray folder = path + ".XXXXXX";
    if (!::mkdtemp(folder.data())) {
        m_errorString = u"cannot make a folder beside "_s + QFile::decodeName(path) + u": "_s
            + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const QByteArray staging = folder + "/s";
    sockaddr_un address;
    if (!socketAddress(staging, address)) {
        ::rmdir(folder.constData());
        m_errorString = u"the socket path is too long: "_s + QFile::decodeName(path);
        return false;
    }
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const bool listening = descriptor >= 0 && ::bind(descriptor, asSocketAddress(address), sizeof address) == 0
        && ::chmod(staging.constData(), S_IRWXU) == 0 && ::listen(descriptor, kBacklog) == 0
        && ::rename(staging.constData(), path.constData()) == 0;
    const int error = errno;
    ::unlink(staging.constData());
    ::rmdir(folder.constData());
    if (!listening) {
        if (descriptor >= 0)
            ::close(descriptor);
        m_errorString
            = u"cannot listen on "_s + QFile::decodeName(path) + u": "_s + QString::fromLocal8Bit(std::strerror(error));
        return false;
    }
    m_listener = descriptor;
    m_listeningPath = path;
    auto *notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::acceptConnections()
{
    for (;;) {
        const int descriptor = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor < 0)
            return;
        auto *notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, descriptor] { readFrom(descriptor); });
        m_peers[descriptor] = Peer { notifier, {} };
    }
}

void SingleInstance::readFrom(int descriptor)
{
    const auto peer = m_peers.find(descriptor);
    if (peer == m_peers.end())
        return;
    QByteArray &pending = peer->second.pending;
    bool ended = false;
    char buffer[256];
    // Read what is there, but not without bound: the rest comes on the next wake-up.
    while (pending.size() <= 4 * kMaximumLineLength) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count > 0) {
            pending.append(buffer, count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        ended = count == 0 || errno != EAGAIN;
        break;
    }
    for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
        const QByteArray line = pending.left(end).trimmed();
        pending.remove(0, end + 1);
        if (!line.isEmpty())
            Q_EMIT eventReceived(QString::fromUtf8(line));
    }
    // Whoever writes more than a line without an end is no pellix: stop listening to it.
    if (ended || pending.size() > kMaximumLineLength)
        drop(descriptor);
}

void SingleInstance::drop(int descriptor)
{
    const auto peer = m_peers.find(descriptor);
    if (peer == m_peers.end())
        return;
    // The notifier may be the one whose signal runs now.
    peer->second.notifier->setEnabled(false);
    peer->second.notifier->deleteLater();
    ::close(descriptor);
    m_peers.erase(peer);
}

} // namespace pellix
