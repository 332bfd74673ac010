/*
 * Builds the error values for a failed plugin run and words them for the user: each factory fills
 * either the text or the limit, and errorDescription() picks the sentence by kind.
 */
#include "commands/plugins/PluginProcessError.h"

using namespace Qt::StringLiterals;

namespace pellix {

PluginProcessError PluginProcessError::missingExecutable(const QString &path)
{
    return { Kind::MissingExecutable, path, 0 };
}

PluginProcessError PluginProcessError::launchFailed(const QString &message)
{
    return { Kind::LaunchFailed, message, 0 };
}

PluginProcessError PluginProcessError::timedOut(const QString &argument)
{
    return { Kind::TimedOut, argument, 0 };
}

PluginProcessError PluginProcessError::outputLimitExceeded(qint64 limit)
{
    // With the text left empty, this kind needs its own case in errorDescription(); the final
    // return would give an empty message.
    return { Kind::OutputLimitExceeded, QString(), limit };
}

PluginProcessError PluginProcessError::invalidResponse(const QString &message)
{
    return { Kind::InvalidResponse, message, 0 };
}

QString PluginProcessError::errorDescription() const
{
    switch (m_kind) {
    case Kind::MissingExecutable:
        return u"Plugin executable not found at "_s + m_text;
    case Kind::TimedOut:
        return u"Plugin command '"_s + m_text + u"' timed out"_s;
    case Kind::OutputLimitExceeded:
        // A limit of 1024 gives "Plugin output exceeded 1024 byte limit".
        return u"Plugin output exceeded "_s + QString::number(m_limit) + u" byte limit"_s;
    // These texts are already complete sentences, so they pass through unchanged.
    case Kind::LaunchFailed:
    case Kind::InvalidResponse:
        break;
    }
    return m_text;
}

} // namespace pellix
