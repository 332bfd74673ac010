#pragma once

#include "platform/x11/X11Session.h"
#include "platform/xdg/DesktopEntry.h"
#include "platform/xdg/DesktopEntryIndex.h"
#include "windows/RunningApplicationProviding.h"

#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>

#include <xcb/xcb.h>

#include <memory>
#include <mutex>
#include <optional>

namespace pellix {


/// The entry of `entries` that an application belongs to, tried in this order: the application id
/// of GTK or KDE as a desktop-file id; an entry whose StartupWMClass is the window class (or
/// instance name); an entry whose id is the class or instance name, case aside, whole or as the
/// last part of a reverse-domain id ("org.example.Editor" for the class "editor"); an entry whose
/// program is the process's executable (`canonicalExecutable`, empty when unknown). Within each
/// step an entry a menu shows comes before one it does not, so a program's hidden or settings
/// entries never name its windows while its own entry is there. Absent when none matches.
std::optional<qsizetype> matchApplicationDesktopEntry(const X11ApplicationIdentity &identity,
    const QString &canonicalExecutable, const QList<IndexedDesktopEntry> &entries);

/// Name[ll_CC], else Name[ll], else Name of the entry's main group, for the locale.
QString localizedDesktopEntryName(const DesktopEntry &entry, const QLocale &locale);

/// The running applications of the X session: every process that owns a client in
/// _NET_CLIENT_LIST, plus this process. They are ordered by when they were first seen (the first
/// listing in client-list order). An application is regular when one of its clients would show
/// in a task bar (a normal, dialog or untyped window without _NET_WM_STATE_SKIP_TASKBAR), else
/// accessory. Its bundle is its desktop entry (see `matchApplicationDesktopEntry`), else its
/// executable; its name the entry's localized name, else the window class.
///
/// Usable from any thread: it reads through its own X session and keeps its order and its
/// matched entries under a lock.
class X11RunningApplicationService final : public RunningApplicationProviding
{
public:
    /// `ownProcessIdentifier` 0 stands for this process; names are read for `locale`.
    explicit X11RunningApplicationService(
        std::shared_ptr<X11Session> session, qint32 ownProcessIdentifier = 0, QLocale locale = QLocale::system());

    /// The service on the shared X session.
    static std::shared_ptr<X11RunningApplicationService> shared();

    QList<RunningApplication> runningApplications() override;
    std::optional<RunningApplication> runningApplication(qint32 processIdentifier) override;
    std::optional<RunningApplication> frontmostApplication() override;
    RunningApplication currentApplication() override;

    /// The owners of the session's clients, in client-list order, each with its clients.
    QList<std::pair<qint32, QList<xcb_window_t>>> clientsByProcess();

    qint32 ownProcessIdentifier() const { return m_ownProcessIdentifier; }

private:
    struct Bundle
    {
        X11ApplicationIdentity identity;
        QString executable;
        std::optional<QString> bundleIdentifier;
        std::optional<QUrl> bundleURL;
        std::optional<QString> localizedName;
        /// The identity and executable it was matched by.
        QString matchKey;
        /// The process's executable link as read, to tell cheaply that the process still runs
        /// the same executable.
        QString executableLink;
    };

    /// `identity` is the first client's, when already read.
    RunningApplication describe(qint32 processIdentifier, const QList<xcb_window_t> &clients,
        std::optional<X11ApplicationIdentity> identity = std::nullopt);
    /// The identities of several windows in one round trip.
    QList<X11ApplicationIdentity> readIdentities(const QList<xcb_window_t> &windows);
    ApplicationActivationPolicy policyOf(const QList<xcb_window_t> &clients);
    Bundle bundleOf(qint32 processIdentifier, const X11ApplicationIdentity &identity);

    std::shared_ptr<X11Session> m_session;
    const qint32 m_ownProcessIdentifier;
    const QLocale m_locale;
    std::mutex m_mutex;
    QHash<qint32, quint64> m_firstSeen;
    quint64 m_nextSequence = 1;
    QHash<qint32, Bundle> m_bundles;
    /// Matches by identity and executable, kept while a process of that match runs: an entry
    /// installed or removed meanwhile is seen once the program is started afresh.
    QHash<QString, Bundle> m_bundlesByMatch;
    /// The last listing and the snapshot it was made in.
    std::optional<std::pair<quint64, QList<RunningApplication>>> m_listed;
};

} // namespace pellix
