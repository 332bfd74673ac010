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
    /// exists) or opened as a plain URL; false when it could not be, or when the workspace
    /// reported that nothing started, with the reason in `failureReason` when one is known.
    /// `wasAlreadyRunning` is set when the workspace activated a running copy instead of starting
    /// one. Runs on the main thread; callers elsewhere wait for it.
    virtual bool openApplication(
        const QUrl &url, QString *failureReason = nullptr, bool *wasAlreadyRunning = nullptr) const = 0;

    /// The workspace layer underneath.
    virtual const ApplicationLaunching &launcher() const = 0;
};

} // namespace pellix
