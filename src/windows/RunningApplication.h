#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace pellix {

/// How an application takes part in the desktop: a regular one has windows in the task bar, an
/// accessory one only windows that stay out of it (or none), a prohibited one none at all.
enum class ApplicationActivationPolicy {
    Regular,
    Accessory,
    Prohibited,
};

/// A running application as the workspace reports it. On Linux its bundle is its desktop entry:
/// `bundleIdentifier` is the desktop-file id and `bundleURL` the entry's file (or, without an
/// entry, the process's executable).
struct RunningApplication
{
    qint32 processIdentifier = 0;
    /// The desktop entry (or executable) it was started from, when known.
    std::optional<QUrl> bundleURL;
    // The fields below carry default initializers so that designated initializers may leave
    // them out.
    std::optional<QString> bundleIdentifier = std::nullopt;
    /// The entry's name in the user's language, else the window class.
    std::optional<QString> localizedName = std::nullopt;
    ApplicationActivationPolicy activationPolicy = ApplicationActivationPolicy::Regular;
    /// The canonical path of the process's executable, when readable.
    std::optional<QUrl> executableURL = std::nullopt;
    /// The class its windows declare (WM_CLASS), when known: what makes processes without a
    /// desktop entry one application.
    std::optional<QString> windowClass = std::nullopt;
    /// Set by an open request that found the application running and activated it rather than
    /// starting another copy.
    bool wasAlreadyRunning = false;

    bool operator==(const RunningApplication &) const = default;
};

} // namespace pellix
