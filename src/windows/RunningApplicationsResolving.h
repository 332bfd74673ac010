#pragma once

#include "windows/RunningApplicationChoice.h"

namespace pellix {

/// Lists the running applications as choices and activates one by its id.
class RunningApplicationsResolving
{
public:
    virtual ~RunningApplicationsResolving() = default;

    virtual QList<RunningApplicationChoice> listChoices() = 0;
    /// True when the activation was accepted.
    virtual bool activateChoice(const QString &choiceID) = 0;
};

} // namespace pellix
