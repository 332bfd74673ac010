/*
 * Finds the running application that belongs to a path, by bundle identifier first and by
 * normalised path second. The application list and the identifier come from injected callbacks,
 * and a query without a list fetches one before it delegates to the overload that does the
 * matching.
 */
#include "engine/RunningApplicationResolver.h"

#include <QDir>
#include <QFileInfo>

namespace pellix {

RunningApplicationResolver::RunningApplicationResolver(
    RunningApplicationsProvider runningApplicationsProvider, BundleIdentifierProvider bundleIdentifierProvider)
    : m_runningApplicationsProvider(std::move(runningApplicationsProvider))
    , m_bundleIdentifierProvider(std::move(bundleIdentifierProvider))
{ }

QString RunningApplicationResolver::comparablePath(const QString &path)
{
    // Resolving against the root makes the result independent of the working directory: "apps/x"
    // becomes "/apps/x".
    const QFileInfo info(QDir::cleanPath(QDir(QDir::rootPath()).absoluteFilePath(path.trimmed())));
    // canonicalFilePath resolves symbolic links but is empty for a path that does not exist.
    QString resolved = info.canonicalFilePath();
    if (resolved.isEmpty())
        resolved = info.absoluteFilePath();
    return QDir::cleanPath(resolved).toLower();
}

QList<RunningApplicationDescriptor> RunningApplicationResolver::runningApplications() const
{
    // An empty provider gives an empty list, which the lookup treats as no match.
    return m_runningApplicationsProvider ? m_runningApplicationsProvider() : QList<RunningApplicationDescriptor> {};
}

std::optional<RunningApplicationDescriptor> RunningApplicationResolver::runningApplication(const QString &path) const
{
    if (path.trimmed().isEmpty())
        return std::nullopt;
    return runningApplication(path, runningApplications());
}

std::optional<RunningApplicationDescriptor> RunningApplicationResolver::runningApplication(
    const QString &path, const QList<RunningApplicationDescriptor> &apps) const
{
    const QString trimmed = path.trimmed();
    // Nothing to match against: the path is not canonicalised.
    if (trimmed.isEmpty() || apps.isEmpty())
        return std::nullopt;
    const QString target = comparablePath(trimmed);

    if (m_bundleIdentifierProvider) {
        // An identifier that matches no application does not end the search; the path comparison
        // below still runs.
        if (const std::optional<QString> identifier = m_bundleIdentifierProvider(trimmed)) {
            for (const RunningApplicationDescriptor &app : apps) {
                if (app.bundleIdentifier && *app.bundleIdentifier == *identifier)
                    return app;
            }
        }
    }
    for (const RunningApplicationDescriptor &app : apps) {
        // Each candidate is normalised like the target, so a symbolic link and its file compare
        // equal; the first match in list order wins.
        if (app.bundleURL && app.bundleURL->isLocalFile() && comparablePath(app.bundleURL->toLocalFile()) == target)
            return app;
    }
    return std::nullopt;
}

bool RunningApplicationResolver::isRunning(const QString &path) const
{
    return runningApplication(path).has_value();
}

} // namespace pellix
