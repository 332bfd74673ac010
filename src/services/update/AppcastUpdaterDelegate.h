#pragma once

#include "services/update/AppcastItem.h"

#include <QSet>
#include <QString>

namespace pellix {

/// What the update checker asks of its owner before a check and tells it after one.
class AppcastUpdaterDelegate
{
public:
    virtual ~AppcastUpdaterDelegate() = default;

    /// The feed address of this check.
    virtual QString feedURLString() = 0;
    /// The channels besides the default one whose items may be offered.
    virtual QSet<QString> allowedChannels() = 0;
    virtual void didFindValidUpdate(const AppcastItem &item) = 0;
    /// No newer item, or the check failed (`error` then holds why).
    virtual void didNotFindUpdate(const std::optional<QString> &error) = 0;
};

} // namespace pellix
