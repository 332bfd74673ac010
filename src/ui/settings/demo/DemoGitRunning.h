#pragma once

#include "config/Result.h"
#include "ui/settings/demo/DemoPreparationError.h"

#include <QString>
#include <QStringList>

namespace pellix {

/// git's standard output, untrimmed, or why git did not succeed (`GitUnavailable` or `GitFailed`).
using DemoGitResult = Result<QString, DemoPreparationError>;

/// Runs one git command to its end. Blocks the caller, so it is never called on the main thread.
class DemoGitRunning
{
public:
    virtual ~DemoGitRunning() = default;

    /// `arguments` come without the word "git"; an empty `workingDirectory` means the
    /// application's own.
    virtual DemoGitResult run(const QStringList &arguments, const QString &workingDirectory) const = 0;
};

} // namespace pellix
