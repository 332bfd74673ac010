#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace pellix {

/// Keeps one pellix per user session. The first instance listens on a local socket; a later
/// launch forwards a "reopen" request to it and exits.
class SingleInstance final : public QObject
{
    Q_OBJECT

public:
    enum class Role { Primary, Secondary, Failed };

    /// The socket name defaults to one per user and display: two users on one machine, or one
    /// user on two displays, each get their own pellix.
    explicit SingleInstance(QString serverName = defaultServerName(), QObject *parent = nullptr);
    ~SingleInstance() override;

    /// Becomes the primary instance, or, when one is already running, forwards "reopen" to it.
    /// A stale socket left by a crashed instance is removed and taken over.
    Role claim();

    const QString &serverName() const { return m_serverName; }
    /// Why the claim failed, when it did.
    const QString &errorString() const { return m_errorString; }

    /// The name for the current user and `display` (by default $DISPLAY). The screen number is
    /// left out: ":0" and ":0.0" are one display with one keyboard.
    static QString defaultServerName();
    static QString serverNameForDisplay(const QString &display);

Q_SIGNALS:
    /// A later launch asked this instance to show itself.
    void reopenRequested();

private:
    void acceptConnections();

    QString m_serverName;
    QString m_errorString;
    QLocalServer *m_server = nullptr;
};

} // namespace pellix
