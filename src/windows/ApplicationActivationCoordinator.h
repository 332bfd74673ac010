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
    /// activation and running-application substitution (answering true without waiting for the
    /// completion, whose outcome is only logged), or, for a missing file, answers the launcher's
    /// plain open.
    bool openApplication(const QUrl &url) const override;

    const ApplicationLaunching &launcher() const override { return *m_launcher; }

    using PerformAttempt = std::function<bool(RunningApplicationActivationSource, ApplicationActivationOptions)>;

    /// Tries the attempts in order until one is accepted, logging "<prefix>.attempt ..." for each
    /// and "<prefix>.finish=true|false" at the end.
    static bool runActivationAttempts(const QString &logPrefix,
        const QList<RunningApplicationActivationAttempt> &attempts, const PerformAttempt &perform);

private:
    bool openApplicationOnMain(const QUrl &url) const;

    std::shared_ptr<const ApplicationLaunching> m_launcher;
    MainExecutor *m_mainExecutor;
};

} // namespace pellix
