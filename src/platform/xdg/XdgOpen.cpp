#include "platform/xdg/XdgOpen.h"

#include "core/Log.h"
#include "platform/xdg/DetachedProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <climits>
#include <memory>

#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace pellix {

QString xdgOpenFailureReason(int waitStatus)
{
    if (WIFSIGNALED(waitStatus))
        return u"xdg-open was ended by signal "_s + QString::number(WTERMSIG(waitStatus));
    const int code = WEXITSTATUS(waitStatus);
    const QString status = u"exit status "_s + QString::number(code);
    // Its exit statuses, as xdg-open(1) lists them.
    switch (code) {
    case 1:
        return u"xdg-open refused its arguments ("_s + status + u')';
    case 2:
        return u"xdg-open found no such file ("_s + status + u')';
    case 3:
        return u"no application here opens it (xdg-open: no method available, "_s + status + u')';
    case 4:
        return u"the application xdg-open chose failed to open it ("_s + status + u')';
    default:
        return u"xdg-open failed ("_s + status + u')';
    }
}

namespace {

QByteArray executableOf(pid_t pid)
{
    char path[PATH_MAX];
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    const ssize_t length = ::readlink(link.constData(), path, sizeof path);
    return length > 0 ? QByteArray(path, length) : QByteArray();
}

QList<pid_t> childrenOf(pid_t pid)
{
    QFile file(u"/proc/%1/task/%1/children"_s.arg(pid));
    QList<pid_t> children;
    if (!file.open(QIODevice::ReadOnly))
        return children;
    for (const QByteArray &number : file.readAll().split(' '))
        if (const int child = number.trimmed().toInt(); child > 0)
            children.append(pid_t(child));
    return children;
}

// Whether xdg-open has handed the target to an application: a child of it that runs another
// program than its shell has lived long enough to be that application, or it has run `settleMs`.
// Asked on the reaper's thread only.
std::function<bool(pid_t)> handedOver(int settleMs)
{
    using Clock = std::chrono::steady_clock;
    struct Seen
    {
        Clock::time_point started = Clock::now();
        QByteArray shell;
        QHash<pid_t, Clock::time_point> otherPrograms;
    };
    auto seen = std::make_shared<Seen>();
    return [seen, settleMs](pid_t pid) {
        const Clock::time_point now = Clock::now();
        if (now - seen->started >= std::chrono::milliseconds(settleMs))
            return true;
        if (seen->shell.isEmpty())
            seen->shell = executableOf(pid);
        QHash<pid_t, Clock::time_point> current;
        for (const pid_t child : childrenOf(pid)) {
            const QByteArray program = executableOf(child);
            if (program.isEmpty() || program == seen->shell)
                continue;
            const Clock::time_point since = seen->otherPrograms.value(child, now);
            if (now - since >= std::chrono::milliseconds(kXdgOpenHandedOverMs))
                return true;
            current.insert(child, since);
        }
        seen->otherPrograms = current;
        return false;
    };
}

} // namespace

void openWithXdgOpen(const QString &target, XdgOpenCompletion done, int settleMs)
{
    // Told at most once: by the end of xdg-open or by its settle time, whichever comes first.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    const auto answer = [answered, done](qint32 pid, const std::optional<QString> &failure) {
        if (answered->exchange(true))
            return false;
        if (done)
            done(XdgOpenOutcome { pid, failure });
        return true;
    };
    ChildWatch watch;
    watch.isSettled = handedOver(settleMs);
    watch.onEvent = [answer, target](const ChildEvent &event) {
        if (event.kind == ChildEvent::Kind::Settled) {
            answer(event.pid, std::nullopt);
            return;
        }
        const bool failed = !WIFEXITED(event.status) || WEXITSTATUS(event.status) != 0;
        if (answer(event.pid, failed ? std::optional(xdgOpenFailureReason(event.status)) : std::nullopt) || !failed)
            return;
        // It was counted as opened: the application it ran ended with an error, or xdg-open itself
        // took longer than its settle time to give up.
        logMessage(LogLevel::Warning, u"Workspace"_s,
            u"xdg-open "_s + target + u" ended after it had been counted as opened: "_s
                + xdgOpenFailureReason(event.status));
    };
    QString error;
    if (!spawnDetached({ u"xdg-open"_s, target }, QString(), &error, std::move(watch)))
        answer(0, error);
}

void openWithXdgOpen(
    const QString &target, QObject *context, std::function<void(const std::optional<QString> &failure)> done)
{
    // The guard is only read on the main thread: the answer hops there first.
    QPointer<QObject> guard(context);
    openWithXdgOpen(target, [guard, done = std::move(done)](const XdgOpenOutcome &outcome) {
        QCoreApplication *application = QCoreApplication::instance();
        if (!application)
            return;
        QMetaObject::invokeMethod(
            application,
            [guard, done, failure = outcome.failure] {
                if (guard && done)
                    done(failure);
            },
            Qt::QueuedConnection);
    });
}

void XdgConfigEditorOpener::open(const QString &path, Completion done)
{
    openWithXdgOpen(path, &m_context, std::move(done));
}

} // namespace pellix
