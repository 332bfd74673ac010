/*
 * Opens applications and other URLs through a launcher on the main thread, and runs activation
 * attempts until one is accepted. openApplication() hops to the main thread when needed, and
 * openApplicationOnMain() chooses between the workspace request and a plain open. A caller on
 * another thread shares a LaunchOutcome with the workspace's completion, which fills it under its
 * mutex while the caller waits on it. Both sides hold it by shared pointer, so a completion that
 * arrives after the wait has timed out still writes to live memory.
 */
#include "windows/ApplicationActivationCoordinator.h"

#include "windows/ActivationLog.h"

#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace Qt::StringLiterals;

namespace pellix {

QString activationOptionsText(ApplicationActivationOptions options)
{
    QStringList names;
    // Options are a bit set: 0 adds no name and gives "default", while the all-windows bit gives
    // "allWindows".
    if (options & kActivateAllWindows)
        names.append(u"allWindows"_s);
    return names.isEmpty() ? u"default"_s : names.join(u'+');
}

QString activationSourceName(RunningApplicationActivationSource source)
{
    return source == RunningApplicationActivationSource::Current ? u"current"_s : u"direct"_s;
}

ApplicationActivationCoordinator::ApplicationActivationCoordinator(
    std::shared_ptr<const ApplicationLaunching> launcher, MainExecutor &mainExecutor)
    : m_launcher(std::move(launcher))
    , m_mainExecutor(&mainExecutor)
{
    Q_ASSERT(m_launcher);
}

std::optional<QUrl> ApplicationActivationCoordinator::resolveApplicationURL(const QString &bundleIdentifier) const
{
    return m_launcher->applicationURL(bundleIdentifier);
}

/// The workspace's answer to one open request, for a caller that waits for it. The completion
/// holds a `Reporter`; a completion dropped unanswered (a workspace going away) ends the wait too.
struct ApplicationActivationCoordinator::LaunchOutcome
{
    std::mutex mutex;
    std::condition_variable changed;
    bool answered = false;
    bool started = true;
    bool wasAlreadyRunning = false;
    QString error;

    void answer(bool didStart, const QString &reason, bool alreadyRunning = false)
    {
        std::lock_guard lock(mutex);
        // The first answer wins. The reporter's destructor answers again after a normal
        // completion, and without this check it would overwrite a reported failure with a success.
        if (answered)
            return;
        answered = true;
        started = didStart;
        wasAlreadyRunning = alreadyRunning;
        error = reason;
        changed.notify_all();
    }

    struct Reporter
    {
        explicit Reporter(std::shared_ptr<LaunchOutcome> answered) : outcome(std::move(answered)) { }
        // Not copyable, because destroying a copy would answer at once, before the workspace has.
        // The completion's copies share one reporter by pointer, and the last of them to go runs
        // the destructor.
        Reporter(const Reporter &) = delete;
        Reporter &operator=(const Reporter &) = delete;
        std::shared_ptr<LaunchOutcome> outcome;
        ~Reporter() { outcome->answer(true, QString()); }
    };
};

bool ApplicationActivationCoordinator::openApplication(
    const QUrl &url, QString *failureReason, bool *wasAlreadyRunning) const
{
    if (m_mainExecutor->isMainThread())
        return openApplicationOnMain(url, nullptr);
    auto outcome = std::make_shared<LaunchOutcome>();
    bool result = false;
    // The wait below stays off the main thread, so that thread remains free while the workspace
    // works on the request.
    m_mainExecutor->runOnMain([&] { result = openApplicationOnMain(url, outcome); });
    if (!result) {
        if (failureReason && !QFileInfo::exists(url.toLocalFile()))
            *failureReason = u"no such file: "_s + url.toLocalFile();
        return false;
    }
    std::unique_lock lock(outcome->mutex);
    // The predicate covers an answer given before the wait began as well as spurious wake-ups. On
    // return the lock is held again, so the fields below are read consistently.
    outcome->changed.wait_for(lock, std::chrono::milliseconds(kCompletionWaitMs), [&] { return outcome->answered; });
    if (outcome->answered && !outcome->started) {
        if (failureReason)
            *failureReason = outcome->error;
        return false;
    }
    // Written on the successful path alone. After a timeout it becomes false, since nothing is
    // known about a running copy.
    if (wasAlreadyRunning)
        *wasAlreadyRunning = outcome->answered && outcome->wasAlreadyRunning;
    return true;
}

bool ApplicationActivationCoordinator::openApplicationOnMain(
    const QUrl &url, const std::shared_ptr<LaunchOutcome> &outcome) const
{
    const QString path = url.toLocalFile();
    logActivationEvent(u"open.start path="_s + path);

    const ApplicationOpenConfiguration configuration { .activates = true,
        .allowsRunningApplicationSubstitution = true };
    const bool exists = !path.isEmpty() && QFileInfo::exists(path);
    if (exists) {
        auto reporter = outcome ? std::make_shared<LaunchOutcome::Reporter>(outcome) : nullptr;
        m_launcher->openApplication(url, configuration,
            [path, reporter](std::optional<RunningApplication> application, std::optional<QString> error) {
                // The log and the waiting caller can differ: an application that comes with an
                // error is logged as false, yet is answered as started, so the caller gets true.
                const bool ok = application.has_value() && !error.has_value();
                logActivationEvent(u"open.workspace.completion result="_s + activationLogBool(ok) + u" path="_s + path
                    + u" error="_s + error.value_or(u"nil"_s));
                // Running is starting, even when the activation was not confirmed.
                if (reporter)
                    reporter->outcome->answer(application.has_value(), error.value_or(QString()),
                        application && application->wasAlreadyRunning);
            });
    }
    logActivationEvent(u"open.workspace.result="_s + activationLogBool(exists) + u" path="_s + path);
    // True means handed over, not started; the completion may still report a failure later.
    if (exists)
        return true;

    // Reached for a missing file and for a URL that is not a local file, such as a web address,
    // whose local path is empty.
    const bool opened = m_launcher->open(url);
    logActivationEvent(u"open.direct.result="_s + activationLogBool(opened) + u" path="_s + path);
    return opened;
}

// Later attempts are not performed once one is accepted, so the list's order is its priority. An
// empty list logs the final false line and returns false.
bool ApplicationActivationCoordinator::runActivationAttempts(
    const QString &logPrefix, const QList<RunningApplicationActivationAttempt> &attempts, const PerformAttempt &perform)
{
    for (const auto &attempt : attempts) {
        const bool accepted = perform(attempt.source, attempt.options);
        logActivationEvent(logPrefix + u".attempt source="_s + activationSourceName(attempt.source) + u" options="_s
            + activationOptionsText(attempt.options) + u" accepted="_s + activationLogBool(accepted));
        if (accepted) {
            logActivationEvent(logPrefix + u".finish=true"_s);
            return true;
        }
    }
    logActivationEvent(logPrefix + u".finish=false"_s);
    return false;
}

} // namespace pellix
