#pragma once

#include <QList>
#include <QString>

#include "windows/WindowOrderingProviding.h"

#include <optional>

namespace pellix {

/// One running-application or window choice before it becomes a dynamic choice.
struct RunningApplicationChoice
{
    QString id;
    QString title;
    std::optional<QString> detail;
    /// The path of the application's bundle (its desktop entry).
    std::optional<QString> applicationPath;

    bool operator==(const RunningApplicationChoice &) const = default;
};

/// The choices of one application before ordering.
struct RunningApplicationChoiceGroup
{
    /// The application's position in the workspace's list (skipped applications still count).
    qsizetype originalIndex = 0;
    /// One application choice, or the window choices in window-list order.
    QList<RunningApplicationChoice> choices;
    /// For each choice, the windows it stands for: a window choice its own window, an application
    /// choice the application's windows (none when it has none).
    QList<QList<WindowOrderKey>> windowsOfChoices;
};

/// The choices in front-to-back order of the windows they stand for: each choice at the place of
/// its first window in `frontToBack`, whatever application it belongs to; the choices with no
/// window there follow, group by group in the workspace's order, each group's in its own order.
/// Every choice is placed exactly once.
QList<RunningApplicationChoice> orderRunningApplicationChoices(
    const QList<RunningApplicationChoiceGroup> &groups, const QList<WindowOrderKey> &frontToBack);

} // namespace pellix
