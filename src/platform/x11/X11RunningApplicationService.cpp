/*
 * Turns the session's client windows into a list of applications, one for each owning process,
 * with name, desktop entry, executable and activation policy. Windows are grouped by process, the
 * first window of a group supplies the identity, and that identity together with the executable
 * selects an installed desktop entry. Since listings are frequent, results are cached at three
 * levels: the whole listing for a snapshot, the match of a process, and the match shared by
 * processes with equal identity and executable. m_mutex guards these caches and the order in which
 * processes were first seen; it is held for short blocks and released before windows or files are
 * read.
 */
#include "platform/x11/X11RunningApplicationService.h"

#include "platform/x11/X11Session.h"
#include "platform/x11/X11WindowClassification.h"
#include "platform/x11/X11WindowProcesses.h"
#include "windows/AccessibilityWindows.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace pellix {

using namespace Qt::StringLiterals;

namespace {

/// The target of /proc/<pid>/exe as the link says it: one system call, where the canonical path
/// resolves every component.
QString executableLinkOf(qint32 processIdentifier)
{
    const QByteArray path = "/proc/" + QByteArray::number(processIdentifier) + "/exe";
    char target[4096];
    const ssize_t length = ::readlink(path.constData(), target, sizeof target);
    // readlink() neither terminates the text nor reports truncation, so a result that fills the
    // buffer may be cut short and counts as a failure, like an error or an empty target.
    if (length <= 0 || std::size_t(length) >= sizeof target)
        return {};
    return QString::fromLocal8Bit(target, qsizetype(length));
}

} // namespace

// Tries the strongest evidence first: the GTK application id, the KDE desktop file,
// StartupWMClass, the entry's id compared with the window's names, and last the executable. Each
// step searches the whole list before the next begins, so a hidden entry found by an early step
// wins over a shown one that a later step would find. The result is an index into `entries` and
// means nothing for another list.
std::optional<qsizetype> matchApplicationDesktopEntry(const X11ApplicationIdentity &identity,
    const QString &canonicalExecutable, const QList<IndexedDesktopEntry> &entries)
{
    // The first entry that `matches`, a shown one before one that is not.
    const auto firstOf = [&entries](const auto &matches) -> std::optional<qsizetype> {
        // Remembers the first hidden match while the search goes on, and is answered when no shown
        // entry matches. With matches at 2 (hidden) and 5 (shown), the result is 5.
        std::optional<qsizetype> notShown;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (!matches(entries[i]))
                continue;
            if (entries[i].shown)
                return i;
            if (!notShown)
                notShown = i;
        }
        return notShown;
    };
    const auto withId = [&](QString id) -> std::optional<qsizetype> {
        // Indexed ids carry no suffix, while the window may name its file with one:
        // "org.kde.konsole.desktop" loses its 8 last characters and is compared as
        // "org.kde.konsole".
        if (id.endsWith(u".desktop"_s))
            id.chop(8);
        if (id.isEmpty())
            return std::nullopt;
        return firstOf([&id](const IndexedDesktopEntry &entry) { return entry.id == id; });
    };
    if (auto found = withId(identity.gtkApplicationId))
        return found;
    if (auto found = withId(identity.kdeDesktopFile))
        return found;
    // Empty names are left out, so a window without a class or instance name cannot match on
    // emptiness.
    const QStringList names = [&] {
        QStringList list;
        for (const QString &name : { identity.windowClass, identity.instanceName })
            if (!name.isEmpty())
                list.append(name);
        return list;
    }();
    if (!names.isEmpty()) {
        // StartupWMClass is compared exactly, including case; the looser comparison with ids comes
        // after it.
        if (auto found = firstOf([&names](const IndexedDesktopEntry &entry) {
                return !entry.startupWMClass.isEmpty() && names.contains(entry.startupWMClass);
            }))
            return found;
        if (auto found = firstOf([&names](const IndexedDesktopEntry &entry) {
                // The part after the last dot lets class "Konsole" match id "org.kde.konsole". An
                // id without a dot is its own last part.
                const QString last = entry.id.section(u'.', -1);
                return std::any_of(names.cbegin(), names.cend(), [&](const QString &name) {
                    return entry.id.compare(name, Qt::CaseInsensitive) == 0
                        || last.compare(name, Qt::CaseInsensitive) == 0;
                });
            }))
            return found;
    }
    // An unknown executable must not be compared, or it would equal the program of an entry that
    // has none.
    if (!canonicalExecutable.isEmpty())
        return firstOf([&](const IndexedDesktopEntry &entry) { return entry.program == canonicalExecutable; });
    return std::nullopt;
}

// Reads the translated Name from the entry's file, preferring the full locale, then the bare
// language, then entry.name. For locale "de_AT" that means Name[de_AT], then Name[de]. A file that
// cannot be opened also gives entry.name.
QString localizedDesktopEntryName(const DesktopEntry &entry, const QLocale &locale)
{
    QFile file(entry.filePath);
    if (!file.open(QIODevice::ReadOnly))
        return entry.name;
    const QString full = locale.name();
    const QString language = full.section(u'_', 0, 0);
    QString byFull;
    QString byLanguage;
    bool inMainGroup = false;
    bool sawMainGroup = false;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'[')) {
            // Other groups, such as those of desktop actions, have Name keys of their own, so only
            // lines of the first main group count. A second group with the same header is ignored.
            inMainGroup = !sawMainGroup && line == u"[Desktop Entry]";
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        if (!inMainGroup || !line.startsWith(u"Name["_s))
            continue;
        const qsizetype close = line.indexOf(u']');
        const qsizetype equals = line.indexOf(u'=');
        // This also rejects a line without '=', since -1 is less than any valid position of the
        // bracket.
        if (close < 0 || equals < close)
            continue;
        // The key starts after the 5 characters of "Name[". In "Name[de]=Dateien" the bracket
        // closes at 7, so mid(5, 2) gives "de".
        const QString key = line.mid(5, close - 5);
        const QString value = DesktopEntry::unescapeString(line.mid(equals + 1).trimmed());
        // The first non-empty value for a key is kept; later duplicates do not replace it.
        if (key == full && byFull.isEmpty())
            byFull = value;
        else if (key == language && byLanguage.isEmpty())
            byLanguage = value;
    }
    if (!byFull.isEmpty())
        return byFull;
    if (!byLanguage.isEmpty())
        return byLanguage;
    return entry.name;
}

X11RunningApplicationService::X11RunningApplicationService(
    std::shared_ptr<X11Session> session, qint32 ownProcessIdentifier, QLocale locale)
    : m_session(std::move(session))
    , m_ownProcessIdentifier(
          ownProcessIdentifier > 0 ? ownProcessIdentifier : qint32(QCoreApplication::applicationPid()))
    , m_locale(std::move(locale))
{
    // This process is seen first, whether or not it shows a window yet.
    m_firstSeen.insert(m_ownProcessIdentifier, 0);
}

// The static is built on the first call, and the language makes concurrent first callers wait for
// it. Callers share the one instance and its caches.
std::shared_ptr<X11RunningApplicationService> X11RunningApplicationService::shared()
{
    static const auto service = std::make_shared<X11RunningApplicationService>(X11Session::shared());
    return service;
}

// Groups windows by owner, keeping the session's client order both between processes and within
// each. Windows a, b, c owned by 10, 20, 10 give 10: a, c and then 20: b. Windows with no known
// owner are left out, and an unusable session gives an empty list.
QList<std::pair<qint32, QList<xcb_window_t>>> X11RunningApplicationService::clientsByProcess()
{
    QList<std::pair<qint32, QList<xcb_window_t>>> result;
    if (!m_session || !m_session->isValid())
        return result;
    const QList<xcb_window_t> clients = m_session->clients();
    const QList<std::optional<qint32>> owners = m_session->windowProcesses(clients);
    // Holds positions in `result`, not pointers, because appending may move the list's elements.
    QHash<qint32, qsizetype> indexByProcess;
    for (qsizetype i = 0; i < clients.size(); ++i) {
        if (!owners[i])
            continue;
        const auto found = indexByProcess.constFind(*owners[i]);
        if (found == indexByProcess.cend()) {
            indexByProcess.insert(*owners[i], result.size());
            result.append({ *owners[i], { clients[i] } });
        } else {
            result[*found].second.append(clients[i]);
        }
    }
    return result;
}

QList<RunningApplication> X11RunningApplicationService::runningApplications()
{
    // One snapshot of the clients for the whole listing: their owners, identities and states
    // are read once each, for all clients together.
    const auto snapshot = m_session && m_session->isValid() ? m_session->beginSnapshot() : nullptr;
    // A listing of windows asks again for every application it reconciles; within one snapshot
    // the answer cannot differ, so it is made once.
    const std::optional<quint64> serial = snapshot ? m_session->snapshotSerial() : std::nullopt;
    // Without a serial nothing shows that an earlier listing still holds, so the cache is neither
    // read here nor written at the end.
    if (serial) {
        std::lock_guard guard(m_mutex);
        if (m_listed && m_listed->first == *serial)
            return m_listed->second;
    }
    const auto owners = clientsByProcess();
    QHash<qint32, QList<xcb_window_t>> clientsOf;
    {
        std::lock_guard guard(m_mutex);
        // This process is present from the start, so it stays in the list even when it has no
        // client window.
        QSet<qint32> present { m_ownProcessIdentifier };
        for (const auto &[processIdentifier, clients] : owners) {
            present.insert(processIdentifier);
            clientsOf.insert(processIdentifier, clients);
            if (!m_firstSeen.contains(processIdentifier))
                m_firstSeen.insert(processIdentifier, m_nextSequence++);
        }
        // A process that left and whose number comes back later is a new application.
        bool left = false;
        // erase() already returns the next iterator, so only the branch that keeps an entry
        // advances. If process 500 leaves and its number returns later, it gets a new sequence
        // number and no old match.
        for (auto it = m_firstSeen.begin(); it != m_firstSeen.end();) {
            if (present.contains(it.key())) {
                ++it;
            } else {
                m_bundles.remove(it.key());
                it = m_firstSeen.erase(it);
                left = true;
            }
        }
        // Several processes can share one match, so a match is dropped only when no remaining
        // process uses its key.
        if (left) {
            QSet<QString> inUse;
            for (const Bundle &bundle : std::as_const(m_bundles))
                inUse.insert(bundle.matchKey);
            m_bundlesByMatch.removeIf([&](const auto &entry) { return !inUse.contains(entry.key()); });
        }
    }
    // The hash has no order of its own. Pairs with the sequence number first sort by when each
    // process was first seen, so the listing keeps its order from call to call.
    QList<std::pair<quint64, qint32>> order;
    {
        std::lock_guard guard(m_mutex);
        for (auto it = m_firstSeen.cbegin(); it != m_firstSeen.cend(); ++it)
            order.append({ it.value(), it.key() });
    }
    std::sort(order.begin(), order.end());
    // One window stands for each process. A process without windows adds none, so this list can be
    // shorter than `order`, and identities are looked up by window instead of by position.
    QList<xcb_window_t> firstClients;
    for (const auto &[sequence, processIdentifier] : std::as_const(order))
        if (const QList<xcb_window_t> clients = clientsOf.value(processIdentifier); !clients.isEmpty())
            firstClients.append(clients.first());
    const QList<X11ApplicationIdentity> identities = readIdentities(firstClients);
    QHash<xcb_window_t, X11ApplicationIdentity> identityOf;
    for (qsizetype i = 0; i < firstClients.size(); ++i)
        identityOf.insert(firstClients[i], identities[i]);
    QList<RunningApplication> applications;
    applications.reserve(order.size());
    for (const auto &[sequence, processIdentifier] : std::as_const(order)) {
        const QList<xcb_window_t> clients = clientsOf.value(processIdentifier);
        // No identity is passed for a process without windows, rather than an empty one, so that
        // describe() can apply its own fallback. m_mutex must not be held here, as bundleOf()
        // locks it.
        applications.append(describe(processIdentifier, clients,
            clients.isEmpty() ? std::nullopt : std::optional(identityOf.value(clients.first()))));
    }
    if (serial) {
        std::lock_guard guard(m_mutex);
        m_listed = { *serial, applications };
    }
    return applications;
}

// This process is answered even without a window; another one is found only while it owns a client
// window. Numbers of zero or less give no result.
std::optional<RunningApplication> X11RunningApplicationService::runningApplication(qint32 processIdentifier)
{
    if (processIdentifier == m_ownProcessIdentifier)
        return currentApplication();
    if (processIdentifier <= 0)
        return std::nullopt;
    for (const auto &[owner, clients] : clientsByProcess())
        if (owner == processIdentifier)
            return describe(owner, clients);
    return std::nullopt;
}

// Gives no result when no process is frontmost, or when the frontmost one owns no client window.
std::optional<RunningApplication> X11RunningApplicationService::frontmostApplication()
{
    if (!m_session || !m_session->isValid())
        return std::nullopt;
    const auto processIdentifier = m_session->frontmostProcessIdentifier();
    return processIdentifier ? runningApplication(*processIdentifier) : std::nullopt;
}

RunningApplication X11RunningApplicationService::currentApplication()
{
    QList<xcb_window_t> clients;
    for (const auto &[owner, windows] : clientsByProcess())
        if (owner == m_ownProcessIdentifier)
            clients = windows;
    return describe(m_ownProcessIdentifier, clients);
}

// The identity comes from the caller if it was already read, otherwise from the first client
// window. This process without windows uses its application name as window class, which gives the
// desktop entry search something to match and supplies a name if nothing is found.
RunningApplication X11RunningApplicationService::describe(qint32 processIdentifier, const QList<xcb_window_t> &clients,
    std::optional<X11ApplicationIdentity> knownIdentity)
{
    X11ApplicationIdentity identity;
    if (knownIdentity)
        identity = *knownIdentity;
    else if (!clients.isEmpty())
        identity = readIdentities({ clients.first() }).value(0);
    else if (processIdentifier == m_ownProcessIdentifier)
        identity.windowClass = QCoreApplication::applicationName();
    const Bundle bundle = bundleOf(processIdentifier, identity);
    RunningApplication application;
    application.processIdentifier = processIdentifier;
    application.bundleURL = bundle.bundleURL;
    application.bundleIdentifier = bundle.bundleIdentifier;
    application.localizedName = bundle.localizedName;
    application.activationPolicy = policyOf(clients);
    if (!bundle.executable.isEmpty())
        application.executableURL = QUrl::fromLocalFile(bundle.executable);
    if (!identity.windowClass.isEmpty())
        application.windowClass = identity.windowClass;
    return application;
}

// The unusable case still returns one default identity for each window, because
// runningApplications() indexes the result by the position of its windows.
QList<X11ApplicationIdentity> X11RunningApplicationService::readIdentities(const QList<xcb_window_t> &windows)
{
    if (windows.isEmpty() || !m_session || !m_session->isValid())
        return QList<X11ApplicationIdentity>(windows.size());
    return m_session->applicationIdentities(windows);
}

// One ordinary window is enough to make the process Regular: a standard window or dialog that does
// not ask to be kept out of the taskbar. A process with no windows, or only with others such as
// panels, is an Accessory, as is everything when the session cannot be used.
ApplicationActivationPolicy X11RunningApplicationService::policyOf(const QList<xcb_window_t> &clients)
{
    if (!m_session || !m_session->isValid())
        return ApplicationActivationPolicy::Accessory;
    const xcb_atom_t skipTaskbar = m_session->ewmh()->_NET_WM_STATE_SKIP_TASKBAR;
    for (const xcb_window_t client : clients) {
        const X11ClientWindowState state = m_session->clientState(client);
        if (state.states.contains(skipTaskbar))
            continue;
        const QString subrole = X11WindowClassification(*m_session, state).subrole();
        if (QStringView(subrole) == QStringView(kAXStandardWindowSubrole)
            || QStringView(subrole) == QStringView(kAXDialogSubrole))
            return ApplicationActivationPolicy::Regular;
    }
    return ApplicationActivationPolicy::Accessory;
}

// Works from the cheapest check to the dearest: unchanged link, unchanged canonical executable, a
// match known from another process, and last a search of the desktop entries. A hit at one step
// skips those after it.
X11RunningApplicationService::Bundle X11RunningApplicationService::bundleOf(
    qint32 processIdentifier, const X11ApplicationIdentity &identity)
{
    // A listing asks for every process each time: a process whose identity and executable link
    // are unchanged keeps its match without resolving its executable again.
    const QString link = executableLinkOf(processIdentifier);
    {
        std::lock_guard guard(m_mutex);
        const auto cached = m_bundles.constFind(processIdentifier);
        // An empty link means it could not be read, often for lack of permission, and two
        // unreadable links do not prove the same program. The comparison also notices a process
        // that has executed another program under the same number.
        if (cached != m_bundles.cend() && cached->identity == identity && !link.isEmpty()
            && cached->executableLink == link)
            return *cached;
    }
    const QString executable = canonicalExecutableOf(processIdentifier);
    {
        std::lock_guard guard(m_mutex);
        const auto cached = m_bundles.find(processIdentifier);
        if (cached != m_bundles.end() && cached->identity == identity && cached->executable == executable) {
            // The link changed but leads to the same executable. Storing the new one lets the next
            // call succeed at the first check.
            cached->executableLink = link;
            return *cached;
        }
    }
    // Processes of one program with one identity (every terminal window of a terminal that runs
    // one process per window) share their match: the installed entries are searched once.
    const QString matchKey = identity.gtkApplicationId + u'\n' + identity.kdeDesktopFile + u'\n' + identity.instanceName
        + u'\n' + identity.windowClass + u'\n' + executable;
    {
        std::lock_guard guard(m_mutex);
        if (const auto known = m_bundlesByMatch.constFind(matchKey); known != m_bundlesByMatch.cend()) {
            // A copy is changed, since the link belongs to this process while the rest is shared.
            // The copy keeps its matchKey, which is what stops runningApplications() from dropping
            // the shared match while this process lives.
            Bundle shared = *known;
            shared.executableLink = link;
            m_bundles.insert(processIdentifier, shared);
            return shared;
        }
    }
    Bundle bundle;
    bundle.identity = identity;
    bundle.executable = executable;
    bundle.matchKey = matchKey;
    bundle.executableLink = link;
    // The index found below refers to this list, so both uses of it read from the same copy. The
    // search and the file reading run without the lock; two threads may then do the same work, and
    // the later insert replaces the earlier.
    const QList<IndexedDesktopEntry> entries = DesktopEntryIndex::shared().entries();
    if (const auto index = matchApplicationDesktopEntry(identity, executable, entries)) {
        // Only the path and the plain name are filled in, which is all that
        // localizedDesktopEntryName() reads.
        DesktopEntry entry;
        entry.filePath = entries[*index].filePath;
        entry.name = entries[*index].name;
        bundle.bundleIdentifier = entries[*index].id + u".desktop"_s;
        bundle.bundleURL = QUrl::fromLocalFile(entry.filePath);
        const QString name = localizedDesktopEntryName(entry, m_locale);
        if (!name.isEmpty())
            bundle.localizedName = name;
    } else if (!executable.isEmpty()) {
        bundle.bundleURL = QUrl::fromLocalFile(executable);
    }
    // The window class serves as the name when no entry matched or the matching one had no name.
    // Without a class either, the name stays unset.
    if (!bundle.localizedName && !identity.windowClass.isEmpty())
        bundle.localizedName = identity.windowClass;
    std::lock_guard guard(m_mutex);
    m_bundles.insert(processIdentifier, bundle);
    m_bundlesByMatch.insert(matchKey, bundle);
    return bundle;
}

} // namespace pellix
