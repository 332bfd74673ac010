/*
 * Answers process lookups from a set that the test fills and logs activation requests. The two
 * halves are independent: an activation returns the one preset flag without checking that the
 * process is in the set.
 */
#pragma once

#include "windows/RunningApplicationActivating.h"

#include <QList>
#include <QSet>

namespace pellix::test {

/// A desktop of scripted running processes that records activation requests.
class FakeProcessWindowActivator final : public ProcessWindowActivating
{
public:
    QSet<qint32> runningProcesses;
    bool activationAnswer = true;
    QList<std::pair<qint32, ApplicationActivationOptions>> activations;

    std::optional<RunningApplication> runningApplication(qint32 processIdentifier) override
    {
        if (!runningProcesses.contains(processIdentifier))
            return std::nullopt;
        return RunningApplication { .processIdentifier = processIdentifier, .bundleURL = std::nullopt };
    }

    bool activateProcessWindow(qint32 processIdentifier, ApplicationActivationOptions options) override
    {
        // Logged before answering, so refused attempts show up in the list too.
        activations.append({ processIdentifier, options });
        return activationAnswer;
    }
};

} // namespace pellix::test
