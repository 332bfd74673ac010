#pragma once

#include "windows/ApplicationLaunching.h"

namespace pellix {

/// `ApplicationLaunching` over four closures, so that the coordinator can be exercised with other
/// closures. A default-constructed launcher has no workspace behind it: every closure takes its
/// failure path (false, absent, or a completion with an error). The live closures over the XDG
/// desktop come from `makeXdgWorkspaceApplicationLauncher` (platform/xdg/XdgWorkspace.h).
struct WorkspaceApplicationLauncher final : ApplicationLaunching
{
    using OpenURL = std::function<bool(const QUrl &url)>;
    using ApplicationURLResolver = std::function<std::optional<QUrl>(const QString &bundleIdentifier)>;
    using OpenApplicationRequest = std::function<void(
        const QUrl &url, const ApplicationOpenConfiguration &configuration, ApplicationOpenCompletion completion)>;
    using BundleIdentifierReader = std::function<std::optional<QString>(const QUrl &url)>;

    OpenURL openURL;
    ApplicationURLResolver applicationURLResolver;
    OpenApplicationRequest openApplicationRequest;
    BundleIdentifierReader bundleIdentifierReader;

    bool open(const QUrl &url) const override;
    std::optional<QUrl> applicationURL(const QString &bundleIdentifier) const override;
    void openApplication(const QUrl &url, const ApplicationOpenConfiguration &configuration,
        ApplicationOpenCompletion completion) const override;
    std::optional<QString> bundleIdentifier(const QUrl &url) const override;
};

} // namespace pellix
