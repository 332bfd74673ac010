#pragma once

#include <QString>

namespace pellix {

/// The trigger engine's suspension set as the overlay hosts use it: while a reason is held, the
/// global triggers stay off.
class HotkeySuspending
{
public:
    virtual ~HotkeySuspending() = default;
    /// Adding a present reason or removing an absent one changes nothing.
    virtual void addSuspensionReason(const QString &reason) = 0;
    virtual void removeSuspensionReason(const QString &reason) = 0;
};

} // namespace pellix
