#pragma once

#include <QList>
#include <QString>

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
    /// Every process of the application.
    QList<qint32> processIdentifiers;
    /// The application's position in the workspace's list (skipped applications still count).
    qsizetype originalIndex = 0;
    /// One application choice, or the window choices in window-list order.
    QList<RunningApplicationChoice> choices;
};

/// Places each application's first k choices at the positions of its k windows (of any of its
/// processes) in the front-to-back list of process identifiers, then appends every choice left, group by group in
/// the workspace's order. Every choice is placed exactly once.
QList<RunningApplicationChoice> orderRunningApplicationChoices(const QList<RunningApplicationChoiceGroup> &groups,
    const QList<qint32> &frontToBackProcessIdentifiers);

} // namespace pellix
