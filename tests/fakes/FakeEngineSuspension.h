#pragma once

#include "engine/EngineSuspending.h"

#include <QSet>
#include <QString>

namespace pellix::test {

/// The engine's suspension reasons as a set.
class FakeEngineSuspension final : public EngineSuspending
{
public:
    void addSuspensionReason(const QString &reason) override { reasons.insert(reason); }
    void removeSuspensionReason(const QString &reason) override { reasons.remove(reason); }

    QSet<QString> reasons;
};

} // namespace pellix::test
