#pragma once

#include <QString>

#include <optional>

namespace pellix {

/// The states of a login item. Values outside the four named ones count as unrecognised.
enum class LoginItemStatus : int {
    NotRegistered = 0,
    Enabled = 1,
    RequiresApproval = 2,
    NotFound = 3,
};

/// The login-item service of the running application. Register and unregister answer the
/// failure's message, absent on success.
class LaunchAtLoginControlling
{
public:
    virtual ~LaunchAtLoginControlling() = default;

    virtual LoginItemStatus status() const = 0;
    virtual std::optional<QString> registerItem() = 0;
    virtual std::optional<QString> unregisterItem() = 0;
};

} // namespace pellix
