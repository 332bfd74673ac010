/*
 * Finds the process behind an X window and the executable behind a process. Window lookup has two
 * stages: property requests for the whole list go out first, then the returned closure collects
 * the replies and queries the X Resource extension about windows still unanswered. The closure
 * copies the window list and cookies but holds the two connections as raw pointers, so they must
 * outlive it, and it may run only once because xcb hands out each reply once.
 */
#include "platform/x11/X11WindowProcesses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <xcb/res.h>

#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace pellix {

namespace {

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};

// X carries the identifier as an unsigned 32-bit number. Zero and values above 0x7FFFFFFF become
// unknown, so 0x80000000 does not turn into a negative process.
std::optional<qint32> validProcess(uint32_t pid)
{
    return pid > 0 && pid <= 0x7FFFFFFF ? std::optional(qint32(pid)) : std::nullopt;
}

} // namespace

std::function<QList<std::optional<qint32>>()> requestWindowProcesses(
    xcb_connection_t *connection, xcb_ewmh_connection_t *ewmh, const QList<xcb_window_t> &windows)
{
    QList<xcb_get_property_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (const xcb_window_t window : windows)
        cookies.append(xcb_ewmh_get_wm_pid(ewmh, window));
    return [connection, ewmh, windows, cookies] {
        QList<std::optional<qint32>> processes(windows.size());
        QList<qsizetype> unknown;
        for (qsizetype i = 0; i < windows.size(); ++i) {
            uint32_t pid = 0;
            xcb_generic_error_t *error = nullptr;
            // A failed read, for instance of a window destroyed meanwhile, leaves the entry empty
            // and sends it to the second stage like a missing property.
            if (xcb_ewmh_get_wm_pid_reply(ewmh, cookies[i], &pid, &error))
                processes[i] = validProcess(pid);
            std::free(error);
            if (!processes[i])
                unknown.append(i);
        }
        // xcb owns this cached answer, so it must not be freed; the first call for an extension
        // may wait for the server.
        const xcb_query_extension_reply_t *res = xcb_get_extension_data(connection, &xcb_res_id);
        if (unknown.isEmpty() || !res || !res->present)
            return processes;
        QList<xcb_res_query_client_ids_cookie_t> resCookies;
        resCookies.reserve(unknown.size());
        for (const qsizetype i : std::as_const(unknown)) {
            const xcb_res_client_id_spec_t spec { windows[i], XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID };
            resCookies.append(xcb_res_query_client_ids(connection, 1, &spec));
        }
        // k counts the second-stage requests and unknown[k] is the place in the result: if only
        // the second of three windows was unanswered, k = 0 fills processes[1].
        for (qsizetype k = 0; k < unknown.size(); ++k) {
            xcb_generic_error_t *error = nullptr;
            const std::unique_ptr<xcb_res_query_client_ids_reply_t, FreeReply> reply(
                xcb_res_query_client_ids_reply(connection, resCookies[k], &error));
            std::free(error);
            if (!reply)
                continue;
            for (auto ids = xcb_res_query_client_ids_ids_iterator(reply.get()); ids.rem;
                 xcb_res_client_id_value_next(&ids)) {
                // An entry may be of another kind or hold no value; reading the value of an empty
                // one would run past its data.
                if (!(ids.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)
                    || xcb_res_client_id_value_value_length(ids.data) < 1)
                    continue;
                processes[unknown[k]] = validProcess(*xcb_res_client_id_value_value(ids.data));
                break;
            }
        }
        return processes;
    };
}

QList<std::optional<qint32>> readWindowProcesses(
    xcb_connection_t *connection, xcb_ewmh_connection_t *ewmh, const QList<xcb_window_t> &windows)
{
    return requestWindowProcesses(connection, ewmh, windows)();
}

QString canonicalExecutableOf(qint32 processIdentifier)
{
    const QByteArray link = "/proc/" + QByteArray::number(processIdentifier) + "/exe";
    // Resolving the link itself is right for every program still at its path (even one whose
    // name ends in the mark); only a replaced or removed program needs the link's text.
    const QString canonical = QFileInfo(QFile::decodeName(link)).canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    char target[4096];
    const ssize_t length = ::readlink(link.constData(), target, sizeof target);
    // readlink cuts long targets silently and adds no terminator, so a result that fills all 4096
    // bytes may be incomplete and is refused.
    if (length <= 0 || std::size_t(length) >= sizeof target)
        return {};
    return executableOfLink(QFile::decodeName(QByteArray(target, qsizetype(length))));
}

QString executableOfLink(const QString &linkText)
{
    if (linkText.isEmpty())
        return {};
    const QFileInfo target(linkText);
    if (const QString canonical = target.canonicalFilePath(); !canonical.isEmpty())
        return canonical;
    const QLatin1StringView deleted(" (deleted)");
    if (!linkText.endsWith(deleted))
        return {};
    const QFileInfo path(linkText.chopped(deleted.size()));
    if (!path.isAbsolute())
        return {};
    if (const QString canonical = path.canonicalFilePath(); !canonical.isEmpty())
        return canonical;
    // With /opt/app linking to /srv/app, "/opt/app/tool (deleted)" gives "/srv/app/tool"; if the
    // folder is gone too, the result is "/opt/app/tool".
    const QString folder = path.dir().canonicalPath();
    return folder.isEmpty() ? QDir::cleanPath(path.filePath()) : folder + u'/' + path.fileName();
}

} // namespace pellix
