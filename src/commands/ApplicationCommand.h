#pragma once

#include "commands/Command.h"
#include "windows/ApplicationActivating.h"

#include <memory>

namespace pellix {

/// Opens an application by its configured path (on Linux a desktop entry, an executable, or any
/// file that xdg-open knows), with a fallback through the application's bundle identifier.
/// Every step is written to the activation log.
class ApplicationCommand final : public Command
{
public:
    ApplicationCommand(QString displayName, QString applicationPath,
        std::shared_ptr<const ApplicationActivating> applicationActivator);

    /// Nothing for an empty path; "Launched: <file name>" when the activator opened the path or
    /// the application found by its bundle identifier, "Activated: <file name>" when that was a
    /// running copy it brought forward; "Failed to launch application: <name>" otherwise.
    std::optional<QString> execute() const override;

    const QString &displayName() const { return m_displayName; }
    const QString &applicationPath() const { return m_applicationPath; }
    const std::shared_ptr<const ApplicationActivating> &applicationActivator() const { return m_applicationActivator; }

private:
    QString m_displayName;
    QString m_applicationPath;
    std::shared_ptr<const ApplicationActivating> m_applicationActivator;
};

} // namespace pellix
