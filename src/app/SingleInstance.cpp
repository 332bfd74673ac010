#include "app/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace pellix {

using namespace Qt::StringLiterals;

namespace {
constexpr int kConnectTimeoutMs = 500;
/// No event is longer; a peer that sends more without a line end is dropped.
constexpr qint64 kMaximumLineLength = 64;
} // namespace

SingleInstance::SingleInstance(QString serverName, QObject *parent)
    : QObject(parent)
    , m_serverName(std::move(serverName))
{
}

SingleInstance::~SingleInstance() = default;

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

SingleInstance::Role SingleInstance::claim(const QString &event)
{
    QLocalSocket probe;
    probe.connectToServer(m_serverName);
    if (probe.waitForConnected(kConnectTimeoutMs)) {
        probe.write(event.toUtf8() + '\n');
        probe.waitForBytesWritten(kConnectTimeoutMs);
        probe.disconnectFromServer();
        return Role::Secondary;
    }

    // Nobody answered: any socket file left is stale.
    QLocalServer::removeServer(m_serverName);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_serverName)) {
        m_errorString = m_server->errorString();
        return Role::Failed;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return Role::Primary;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine().trimmed();
                if (!line.isEmpty())
                    Q_EMIT eventReceived(QString::fromUtf8(line));
            }
            // Whoever writes more than a line without an end is no pellix: stop listening to it.
            if (socket->bytesAvailable() > kMaximumLineLength)
                socket->abort();
        });
    }
}

} // namespace pellix
