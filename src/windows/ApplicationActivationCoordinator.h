#pragma once

#include "core/Executor.h"
#include "windows/ApplicationActivating.h"
#include "windows/RunningApplicationActivationAttempt.h"

#include <QList>

#include <memory>

namespace pellix {

/// Opens applications through its launcher on the main thread, resolves bundle identifiers, and
/// runs ordered activation attempts. Every step writes one line to the activation log.
class ApplicationActivationCoordinator final : public ApplicationActivating
{
public:
    /// `mainExecutor` must outlive the coordinator; openApplication hops through it.
    ApplicationActivationCoordinator(std::shared_ptr<const ApplicationLaunching> launcher, MainExecutor &mainExecutor);

    std::optional<QUrl> resolveApplicationURL(const QString &bundleIdentifier) const override;

    /// Logs "open.start", then hands an existing file to the launcher's open request with
    /// activation and running-application substitution, or, for a missing file, answers the
    /// launcher's plain open. A caller on the main thread gets true for a handed-over file at
    /// once (it must not block); a caller elsewhere (the command queue) waits for the completion,
    /// and gets false when the workspace reports that nothing started, and hears whether it
    /// activated a running copy (a caller on the main thread never does).
    bool openApplication(
        const QUrl &url, QString *failureReason = nullptr, bool *wasAlreadyRunning = nullptr) const override;

    const ApplicationLaunching &launcher() const override { return *m_launcher; }

    using PerformAttempt = std::function<bool(RunningApplicationActivationSource, ApplicationActivationOptions)>;

    /// Tries the attempts in order until one is accepted, logging "<prefix>.attempt ..." for each
    /// and "<prefix>.finish=true|false" at the end.
    static bool runActivationAttempts(const QString &logPrefix,
        const QList<RunningApplicationActivationAttempt> &attempts, const PerformAttempt &perform);

    /// How long a caller off the main thread waits for the workspace's completion; after it the
    /// launch counts as started. The workspace always answers, so this only guards against a lost
    /// completion.
    static constexpr int kCompletionWaitMs = 10000;

private:
    struct LaunchOutcome;
    bool openApplicationOnMain(const QUrl &url, const std::shared_ptr<LaunchOutcome> &outcome) const;

    std::shared_ptr<const ApplicationLaunching> m_launcher;
    MainExecutor *m_mainExecutor;
};

} // namespace pellix
