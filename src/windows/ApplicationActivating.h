#pragma once

#include "windows/ApplicationLaunching.h"

namespace pellix {

/// The service that opens and activates applications; `ApplicationCommand` holds one.
class ApplicationActivating
{
public:
    virtual ~ApplicationActivating() = default;

    /// The launcher's URL for the application with this bundle identifier.
    virtual std::optional<QUrl> resolveApplicationURL(const QString &bundleIdentifier) const = 0;

    /// Opens the application at the file URL. True when it was handed to the workspace (the file
    /// exists; the launch itself completes later) or opened as a plain URL. Runs on the main
    /// thread; callers elsewhere wait for it.
    virtual bool openApplication(const QUrl &url) const = 0;

    /// The workspace layer underneath.
    virtual const ApplicationLaunching &launcher() const = 0;
};

} // namespace pellix
