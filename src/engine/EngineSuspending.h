#pragma once

#include <QString>

namespace pellix {

/// The global trigger engine's suspension, as the views that hold the keyboard use it: while any
/// named reason is held, the engine lets every key pass.
class EngineSuspending
{
public:
    virtual ~EngineSuspending() = default;
    /// Adding a present reason or removing an absent one changes nothing.
    virtual void addSuspensionReason(const QString &reason) = 0;
    virtual void removeSuspensionReason(const QString &reason) = 0;
};

} // namespace pellix
