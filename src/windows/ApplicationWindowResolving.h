#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace pellix {

/// One window of a configured application offered as a choice.
struct ApplicationWindowChoice
{
    /// "<pid>:<window number>".
    QString id;
    /// Never empty.
    QString title;
    /// The window's desktop description; absent for windows taken from the observed-window store.
    std::optional<QString> detail;

    bool operator==(const ApplicationWindowChoice &) const = default;
};

/// Lists and activates the windows of the application at a path.
class ApplicationWindowResolving
{
public:
    virtual ~ApplicationWindowResolving() = default;

    /// Empty when the application is not running.
    virtual QList<ApplicationWindowChoice> windowChoices(const QString &applicationPath) = 0;
    /// Absent when the application is not running.
    virtual std::optional<QList<ApplicationWindowChoice>> refreshedWindowChoices(const QString &applicationPath) = 0;
    virtual bool activateWindow(const QString &choiceID, const QString &applicationPath) = 0;
};

} // namespace pellix
