#pragma once

#include "services/update/AppcastItem.h"

#include <QString>

namespace pellix {

/// How the outcome of a check reaches the user. A check the user started always ends in one of the
/// three; a background check shows only a found update.
class UpdateUserDriver
{
public:
    virtual ~UpdateUserDriver() = default;

    /// pellix never installs updates: the user is offered the item's release page.
    virtual void showUpdateFound(const AppcastItem &item) = 0;
    virtual void showUpdateNotFound() = 0;
    virtual void showUpdaterError(const QString &message) = 0;
};

} // namespace pellix
