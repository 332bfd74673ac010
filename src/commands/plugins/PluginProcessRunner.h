#pragma once

#include "commands/plugins/PluginProcessError.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace pellix {

/// What a finished plugin run answers: both outputs decoded as text, and the exit code
/// (the exit status, or the signal number for a child ended by a signal).
struct PluginProcessOutput
{
    QString standardOutput;
    QString standardError;
    qint32 exitCode = 0;

    friend bool operator==(const PluginProcessOutput &, const PluginProcessOutput &) = default;
};

/// The output of a run, or why there is none.
class PluginProcessResult
{
public:
    PluginProcessResult(PluginProcessOutput output)
        : m_value(std::move(output))
    { }
    PluginProcessResult(PluginProcessError error)
        : m_value(std::move(error))
    { }

    bool isSuccess() const { return std::holds_alternative<PluginProcessOutput>(m_value); }
    /// Only when isSuccess().
    const PluginProcessOutput &output() const { return std::get<PluginProcessOutput>(m_value); }
    /// Only when !isSuccess().
    const PluginProcessError &error() const { return std::get<PluginProcessError>(m_value); }

private:
    std::variant<PluginProcessOutput, PluginProcessError> m_value;
};

/// Decodes bytes as UTF-8, replacing each maximal invalid subsequence with U+FFFD (so a truncated
/// three-byte sequence becomes one replacement character, not two).
QString decodeProcessOutput(const QByteArray &bytes);

/// Runs one plugin program to completion, synchronously on the calling thread.
///
/// The child is [executablePath, argument], started with posix_spawn in a process group of its own,
/// with the application's environment and working directory and the default SIGPIPE disposition.
/// The input is written to its standard input, which is then closed. Standard output and standard
/// error are read together under one byte limit; bytes over it are read and dropped, and the run
/// then fails with OutputLimitExceeded once the child has ended. The writing of the input and the
/// wait for the end of both streams and the child's exit share one time-out; when it passes, the
/// group gets SIGTERM, and SIGKILL when it still exists after the grace period. Every child is
/// reaped: one that outlives the last grace wait is reaped by a background thread.
///
/// The runner ignores SIGPIPE process-wide on its first run, in case the application did not.
class PluginProcessRunner
{
public:
    static constexpr double kDefaultTimeout = 5.0;
    static constexpr qint64 kDefaultMaximumOutputBytes = 1048576;
    static constexpr double kDefaultTerminationGracePeriod = 0.25;

    PluginProcessRunner(double timeout = kDefaultTimeout, qint64 maximumOutputBytes = kDefaultMaximumOutputBytes,
        double terminationGracePeriod = kDefaultTerminationGracePeriod)
        : m_timeout(timeout)
        , m_maximumOutputBytes(maximumOutputBytes)
        , m_terminationGracePeriod(terminationGracePeriod)
    { }

    double timeout() const { return m_timeout; }
    qint64 maximumOutputBytes() const { return m_maximumOutputBytes; }
    double terminationGracePeriod() const { return m_terminationGracePeriod; }

    /// Blocks until the run ends. An absent input closes the child's standard input at once.
    PluginProcessResult run(
        const QString &executablePath, const QString &argument, const std::optional<QByteArray> &input) const;
    /// The same, with the input made once the child has been started, so that the work of making
    /// it overlaps the child's start-up; `makeInput` is called once, on the calling thread, unless
    /// the start failed.
    PluginProcessResult run(const QString &executablePath, const QString &argument,
        const std::function<std::optional<QByteArray>()> &makeInput) const;

    /// A program started ahead of its run, waiting for its input. One that is never continued is
    /// ended (SIGKILL to its group) and reaped when the last reference goes.
    class StartedProcess;
    /// Starts the program now; `run(started, ...)` hands it its input later. Null when it could not
    /// be started (`error` says why).
    std::shared_ptr<StartedProcess> start(
        const QString &executablePath, const QString &argument, std::optional<PluginProcessError> *error) const;
    /// Continues a started program as run() would have; each one is continued at most once.
    PluginProcessResult run(
        const std::shared_ptr<StartedProcess> &started, const std::function<std::optional<QByteArray>()> &makeInput) const;

private:
    double m_timeout;
    qint64 m_maximumOutputBytes;
    double m_terminationGracePeriod;
};

} // namespace pellix
