#pragma once

#include "navigation/HotkeySuspending.h"

#include <QSet>
#include <QStringList>

#include <functional>

namespace pellix::test {

/// The engine's suspension set in memory, with a log of every call ("+key", "-key").
class FakeHotkeySuspension final : public HotkeySuspending
{
public:
    void addSuspensionReason(const QString &reason) override
    {
        log.append(u'+' + reason);
        if (onChange)
            onChange();
        reasons.insert(reason);
    }
    void removeSuspensionReason(const QString &reason) override
    {
        log.append(u'-' + reason);
        if (onChange)
            onChange();
        reasons.remove(reason);
    }

    QSet<QString> reasons;
    QStringList log;
    /// Runs at each call, before the set changes.
    std::function<void()> onChange;
};

} // namespace pellix::test
