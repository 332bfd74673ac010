/*
 * Writes a command's result to the log; a detail is used for failures only, as in "Failed (not
 * found)", and dropped for a success.
 */
#include "commands/CommandResultLog.h"

#include "core/Log.h"

using namespace Qt::StringLiterals;

namespace pellix {

void logCommandResult(bool failed, const QString &message, const QString &detail)
{
    const QString category = QString::fromUtf16(kCommandResultCategory);
    if (!failed) {
        logMessage(LogLevel::Info, category, message);
        return;
    }
    logMessage(LogLevel::Warning, category, detail.isEmpty() ? message : message + u" ("_s + detail + u')');
}

} // namespace pellix
