#pragma once

#include <QString>

namespace pellix {

/// Why a plugin run produced no result. Carries what the user-facing text needs.
class PluginProcessError
{
public:
    enum class Kind {
        MissingExecutable, // no executable file at the path; payload: the path
        LaunchFailed, // the child could not be started or observed; payload: the complete message
        TimedOut, // payload: the argument the child was started with
        OutputLimitExceeded, // payload: the limit in bytes
        InvalidResponse, // payload: the complete message
    };

    static PluginProcessError missingExecutable(const QString &path);
    static PluginProcessError launchFailed(const QString &message);
    static PluginProcessError timedOut(const QString &argument);
    static PluginProcessError outputLimitExceeded(qint64 limit);
    static PluginProcessError invalidResponse(const QString &message);

    Kind kind() const { return m_kind; }
    /// The path, message or argument of the case; empty for OutputLimitExceeded.
    const QString &text() const { return m_text; }
    qint64 limit() const { return m_limit; }

    /// The text the user sees.
    QString errorDescription() const;

    friend bool operator==(const PluginProcessError &, const PluginProcessError &) = default;

private:
    PluginProcessError(Kind kind, QString text, qint64 limit)
        : m_kind(kind)
        , m_text(std::move(text))
        , m_limit(limit)
    { }

    Kind m_kind;
    QString m_text;
    qint64 m_limit;
};

} // namespace pellix
