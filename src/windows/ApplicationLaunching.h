#pragma once

#include "windows/RunningApplication.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace pellix {

/// How an application is to be opened.
struct ApplicationOpenConfiguration
{
    /// Bring the application to the front once it runs.
    bool activates = false;
    /// When the application already runs, activate that instance instead of starting another.
    bool allowsRunningApplicationSubstitution = false;

    bool operator==(const ApplicationOpenConfiguration &) const = default;
};

/// Receives the outcome of an open request: the application that runs (absent on failure) and
/// the error's description (absent on success). May be called on any thread.
using ApplicationOpenCompletion
    = std::function<void(std::optional<RunningApplication> application, std::optional<QString> error)>;

/// The workspace layer under application opening: the one road from the system to the desktop's
/// applications. On Linux an application "bundle" is a desktop entry and its bundle identifier is
/// the desktop-file id ("org.example.Foo.desktop").
class ApplicationLaunching
{
public:
    virtual ~ApplicationLaunching() = default;

    /// Plain open of a URL (a document, a folder, a web address). True when it was handed on.
    virtual bool open(const QUrl &url) const = 0;

    /// The URL of the application with this bundle identifier, absent when none is installed.
    virtual std::optional<QUrl> applicationURL(const QString &bundleIdentifier) const = 0;

    /// Starts (or, by the configuration, activates) the application at the URL. Returns at once;
    /// the completion reports the outcome later.
    virtual void openApplication(const QUrl &url, const ApplicationOpenConfiguration &configuration,
        ApplicationOpenCompletion completion) const = 0;

    /// The bundle identifier of the application bundle at the URL, absent when there is no bundle
    /// there or it has no identifier.
    virtual std::optional<QString> bundleIdentifier(const QUrl &url) const = 0;
};

} // namespace pellix
