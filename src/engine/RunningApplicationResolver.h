#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace pellix {

/// One running application as the workspace lists it. On Linux the bundle is the application's
/// desktop entry: `bundleIdentifier` is its desktop-file id and `bundleURL` the entry's file URL.
/// `icon` is the entry's Icon value (a theme icon name or an absolute file path), empty when none;
/// the logic layer links no image types, the overlay view turns it into an image.
struct RunningApplicationDescriptor
{
    std::optional<QString> bundleIdentifier;
    std::optional<QUrl> bundleURL;
    QString icon;

    friend bool operator==(const RunningApplicationDescriptor &, const RunningApplicationDescriptor &) = default;
};

/// Tells whether the application of a path runs and which running application it is.
/// Holds no state: the provider is asked afresh for every query and nothing is cached.
class RunningApplicationResolver
{
public:
    /// The running applications in the workspace's order.
    using RunningApplicationsProvider = std::function<QList<RunningApplicationDescriptor>()>;
    /// The bundle identifier of the bundle at a path (the desktop-file id of a desktop entry), or
    /// nothing when no bundle can be opened there.
    using BundleIdentifierProvider = std::function<std::optional<QString>(const QString &path)>;

    /// Without providers the resolver knows no running application and opens no bundle; the
    /// composition root hands in the live workspace providers.
    explicit RunningApplicationResolver(RunningApplicationsProvider runningApplicationsProvider = {},
        BundleIdentifierProvider bundleIdentifierProvider = {});

    /// Matches by bundle identifier first (exact, case-sensitive), then by the bundle's path,
    /// standardized, with symbolic links resolved and compared case-insensitively. A blank path
    /// finds nothing without listing the applications.
    std::optional<RunningApplicationDescriptor> runningApplication(const QString &path) const;

    bool isRunning(const QString &path) const;

    /// The provider's list, for many queries against one listing (one overlay's rows).
    QList<RunningApplicationDescriptor> runningApplications() const;
    /// `runningApplication` against a listing taken before; an empty listing resolves no path.
    std::optional<RunningApplicationDescriptor> runningApplication(
        const QString &path, const QList<RunningApplicationDescriptor> &apps) const;

    /// The path form used for comparison: trimmed, absolute, standardized, symbolic links resolved
    /// where the file exists, lowercased.
    static QString comparablePath(const QString &path);

private:
    RunningApplicationsProvider m_runningApplicationsProvider;
    BundleIdentifierProvider m_bundleIdentifierProvider;
};

} // namespace pellix
