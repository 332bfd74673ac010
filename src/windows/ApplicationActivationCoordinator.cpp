#include "windows/ApplicationActivationCoordinator.h"

#include "windows/ActivationLog.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace pellix {

QString activationOptionsText(ApplicationActivationOptions options)
{
    QStringList names;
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

bool ApplicationActivationCoordinator::openApplication(const QUrl &url) const
{
    if (m_mainExecutor->isMainThread())
        return openApplicationOnMain(url);
    bool result = false;
    m_mainExecutor->runOnMain([&] { result = openApplicationOnMain(url); });
    return result;
}

bool ApplicationActivationCoordinator::openApplicationOnMain(const QUrl &url) const
{
    const QString path = url.toLocalFile();
    logActivationEvent(u"open.start path="_s + path);

    const ApplicationOpenConfiguration configuration { .activates = true,
        .allowsRunningApplicationSubstitution = true };
    const bool exists = !path.isEmpty() && QFileInfo::exists(path);
    if (exists) {
        m_launcher->openApplication(
            url, configuration, [path](std::optional<RunningApplication> application, std::optional<QString> error) {
                const bool ok = application.has_value() && !error.has_value();
                logActivationEvent(u"open.workspace.completion result="_s + activationLogBool(ok) + u" path="_s + path
                    + u" error="_s + error.value_or(u"nil"_s));
            });
    }
    logActivationEvent(u"open.workspace.result="_s + activationLogBool(exists) + u" path="_s + path);
    if (exists)
        return true;

    const bool opened = m_launcher->open(url);
    logActivationEvent(u"open.direct.result="_s + activationLogBool(opened) + u" path="_s + path);
    return opened;
}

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
