/*
 * Opens an application through the activator and turns the outcome into the message for the user.
 * execute() tries the configured path first; if that fails, it asks the activator's launcher for
 * the identifier of that path and tries the location the launcher gives for it. Each outcome also
 * goes to the command result log, while the activation log follows the single steps.
 */
#include "commands/ApplicationCommand.h"

#include "commands/CommandResultLog.h"
#include "windows/ActivationLog.h"

#include <QCoreApplication>
#include <QDir>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

// The last component of the URL's path, ignoring a trailing slash ("/x/Foo.desktop/" -> "Foo.desktop").
QString lastPathComponent(const QUrl &url)
{
    QString path = url.path();
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    // The loop above keeps a lone slash, for which section() would return an empty string.
    if (path == u"/")
        return path;
    return path.section(u'/', -1);
}

// A running copy that was brought forward was not launched, and the message says so.
QString openedMessage(const QUrl &url, bool wasAlreadyRunning)
{
    return wasAlreadyRunning
        ? QCoreApplication::translate("ApplicationCommand", "Activated: %1").arg(lastPathComponent(url))
        : QCoreApplication::translate("ApplicationCommand", "Launched: %1").arg(lastPathComponent(url));
}

} // namespace

ApplicationCommand::ApplicationCommand(
    QString displayName, QString applicationPath, std::shared_ptr<const ApplicationActivating> applicationActivator)
    : m_displayName(std::move(displayName))
    , m_applicationPath(std::move(applicationPath))
    , m_applicationActivator(std::move(applicationActivator))
{ }

std::optional<QString> ApplicationCommand::execute() const
{
    if (m_applicationPath.isEmpty())
        return std::nullopt;

    // A relative path is taken from the current folder, like any file URL made from a path.
    const QUrl url = QUrl::fromLocalFile(QDir::current().absoluteFilePath(m_applicationPath));
    logActivationEvent(u"applicationCommand.start path="_s + m_applicationPath);

    // Both attempts are given the same two variables, so the failure log has a single reason to
    // show.
    QString reason;
    bool wasAlreadyRunning = false;
    if (m_applicationActivator && m_applicationActivator->openApplication(url, &reason, &wasAlreadyRunning)) {
        logActivationEvent(u"applicationCommand.open=true path="_s + m_applicationPath);
        const QString message = openedMessage(url, wasAlreadyRunning);
        logCommandResult(false, message);
        return message;
    }
    logActivationEvent(u"applicationCommand.open=false path="_s + m_applicationPath);

    if (m_applicationActivator) {
        const ApplicationLaunching &launcher = m_applicationActivator->launcher();
        // The fallback needs a non-empty identifier and a URL for it; when either is absent, the
        // command goes straight to the failure below.
        if (const auto identifier = launcher.bundleIdentifier(url); identifier && !identifier->isEmpty()) {
            if (const auto resolved = launcher.applicationURL(*identifier);
                resolved && m_applicationActivator->openApplication(*resolved, &reason, &wasAlreadyRunning)) {
                logActivationEvent(u"applicationCommand.bundleFallback=true path="_s + resolved->toLocalFile());
                // The message names the file that was really opened: if /opt/Old.desktop resolves
                // to /usr/share/applications/New.desktop, the user reads "Launched: New.desktop".
                const QString message = openedMessage(*resolved, wasAlreadyRunning);
                logCommandResult(false, message);
                return message;
            }
        }
    }

    logActivationEvent(u"applicationCommand.finish=false path="_s + m_applicationPath
        + (reason.isEmpty() ? QString() : u" error="_s + reason));
    const QString message
        = QCoreApplication::translate("ApplicationCommand", "Failed to launch application: %1").arg(m_displayName);
    // The user's message names only the application. The path, and the reason if there is one, go
    // to the log as the detail, for example "/opt/Foo.desktop: not found".
    logCommandResult(true, message, reason.isEmpty() ? m_applicationPath : m_applicationPath + u": "_s + reason);
    return message;
}

} // namespace pellix
