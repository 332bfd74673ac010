#pragma once

#include <QString>

#include <functional>

namespace pellix {

/// Watches the active configuration file and its folder for writes, renames and deletes. The
/// store re-arms it after every reload, because editors usually replace the file.
class ConfigFileMonitor
{
public:
    virtual ~ConfigFileMonitor() = default;

    /// Starts watching, replacing any earlier watch. `onEvent` may be called on any thread.
    /// When the folder cannot be watched nothing is; a missing file leaves only the folder watched.
    virtual void start(const QString &configPath, std::function<void()> onEvent) = 0;
    virtual void stop() = 0;
};

} // namespace pellix
