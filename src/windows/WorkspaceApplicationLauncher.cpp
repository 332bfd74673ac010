/*
 * Forwards opening and lookup requests to replaceable function members, and answers with a failure
 * value when the one needed is not set: false, nothing, or an error text passed to the completion.
 */
#include "windows/WorkspaceApplicationLauncher.h"

using namespace Qt::StringLiterals;

namespace pellix {

bool WorkspaceApplicationLauncher::open(const QUrl &url) const
{
    return openURL ? openURL(url) : false;
}

std::optional<QUrl> WorkspaceApplicationLauncher::applicationURL(const QString &bundleIdentifier) const
{
    return applicationURLResolver ? applicationURLResolver(bundleIdentifier) : std::nullopt;
}

void WorkspaceApplicationLauncher::openApplication(
    const QUrl &url, const ApplicationOpenConfiguration &configuration, ApplicationOpenCompletion completion) const
{
    if (openApplicationRequest) {
        // The completion is moved away here, so the return below must stay: the fallback would
        // otherwise use a moved-from callback.
        openApplicationRequest(url, configuration, std::move(completion));
        return;
    }
    if (completion)
        completion(std::nullopt, u"no workspace is available to open applications"_s);
}

std::optional<QString> WorkspaceApplicationLauncher::bundleIdentifier(const QUrl &url) const
{
    return bundleIdentifierReader ? bundleIdentifierReader(url) : std::nullopt;
}

} // namespace pellix
