#pragma once

#include "ui/settings/demo/DemoGitRunning.h"

#include <QProcessEnvironment>

namespace pellix {

/// Runs git as "/usr/bin/env git …", so git comes from the search path.
///
/// The child reads /dev/null as its standard input, runs in a process group of its own and gets
/// the given environment without the variables that point git at another repository
/// (`GIT_DIR`, `GIT_WORK_TREE`, …) and with `GIT_TERMINAL_PROMPT=0`: a credential prompt
/// fails at once instead of waiting for a terminal nobody watches. Both output pipes are drained
/// together, so git never blocks on a full pipe. A command that has not ended within the time
/// limit (a stalled clone) gets its group ended and is reported as a git failure.
///
/// Failures: the env program missing or not startable, and exit status 127 (env did not find
/// git) are `GitUnavailable`; any other non-zero status is `GitFailed` with git's trimmed
/// standard error, else its trimmed standard output, else "exit status N".
class ProcessDemoGitRunner final : public DemoGitRunning
{
public:
    static constexpr double kDefaultTimeLimit = 300.0;

    explicit ProcessDemoGitRunner(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(),
        double timeLimitSeconds = kDefaultTimeLimit, QString envProgram = QStringLiteral("/usr/bin/env"))
        : m_environment(std::move(environment))
        , m_timeLimit(timeLimitSeconds)
        , m_envProgram(std::move(envProgram))
    { }

    DemoGitResult run(const QStringList &arguments, const QString &workingDirectory) const override;

    /// The environment the child gets from `environment`.
    static QProcessEnvironment gitEnvironment(const QProcessEnvironment &environment);

private:
    QProcessEnvironment m_environment;
    double m_timeLimit;
    QString m_envProgram;
};

} // namespace pellix
