#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <map>

class QSocketNotifier;

namespace pellix {

/// Keeps one pellix per user session. The first instance listens on a local socket; a later
/// launch forwards the reopen event "rapp" to it and exits. The socket carries one event per line:
/// "oapp" (open), "rapp" (reopen) and "actv" (activate).
///
/// The socket is a plain Unix-domain stream socket read on the main loop: pellix links no
/// network library for it.
class SingleInstance final : public QObject
{
    Q_OBJECT

public:
    enum class Role { Primary, Secondary, Failed };

    /// The socket name defaults to one per user and display: two users on one machine, or one
    /// user on two displays, each get their own pellix. A name that is no absolute path lives in
    /// the temporary folder.
    explicit SingleInstance(QString serverName = defaultServerName(), QObject *parent = nullptr);
    /// The primary instance removes its socket file.
    ~SingleInstance() override;

    /// Becomes the primary instance, or, when one is already running, forwards `event` to it.
    /// A stale socket left by a crashed instance is removed and taken over.
    Role claim(const QString &event = QStringLiteral("rapp"));

    const QString &serverName() const { return m_serverName; }
    /// Why the claim failed, when it did.
    const QString &errorString() const { return m_errorString; }

    /// The socket for the current user and $DISPLAY, in the user's runtime folder ($XDG_RUNTIME_DIR,
    /// or the private folder Qt makes in its stead).
    static QString defaultServerName();
    /// The socket's file name for the current user and `display`. The screen number is left out:
    /// ":0" and ":0.0" are one display with one keyboard.
    static QString serverNameForDisplay(const QString &display);

Q_SIGNALS:
    /// A later launch sent an event ("oapp", "rapp", "actv", or anything else it wrote on a line).
    void eventReceived(const QString &eventID);

private:
    struct Peer
    {
        QSocketNotifier *notifier = nullptr;
        QByteArray pending;
    };

    QString socketPath() const;
    bool forward(const QByteArray &path, const QString &event);
    bool listen(const QByteArray &path);
    void acceptConnections();
    void readFrom(int descriptor);
    void drop(int descriptor);

    QString m_serverName;
    QString m_errorString;
    int m_listener = -1;
    QByteArray m_listeningPath;
    std::map<int, Peer> m_peers;
};

} // namespace pellix
