#pragma once

#include "windows/AllSpacesWindowRegistry.h"
#include "windows/RunningApplication.h"

#include <QList>
#include <QString>

#include <functional>

namespace pellix {

/// One application as the user knows it: every running process of one desktop entry, or, for
/// processes without an entry, of one window class. A program that runs one process per window
/// (a terminal) is one application with several windows; each window stays its process's.
struct RunningApplicationGroup
{
    /// What makes the processes one application (`runningApplicationGroupKey`).
    QString key;
    /// The group's first process in the workspace's order: its names and bundle are the group's.
    RunningApplication application;
    /// Every process of the group, in the workspace's order, the first included.
    QList<RunningApplication> processes;
    /// The first process's position in the workspace's list (skipped applications count).
    qsizetype originalIndex = 0;
};

/// "entry:" and the desktop-file id; without one, "class:" and the window class; without either,
/// "process:" and the process identifier (a process alone).
QString runningApplicationGroupKey(const RunningApplication &application);

/// The applications that `include` accepts, grouped by key, in the order of each group's first
/// process.
QList<RunningApplicationGroup> groupRunningApplications(const QList<RunningApplication> &applications,
    const std::function<bool(const RunningApplication &)> &include = {});

/// The windows of several processes of one application as one list: windows found in the
/// front-to-back list first, in its order, then the others in the order given.
QList<TrackedWindow> mergeApplicationWindows(const QList<TrackedWindow> &windows, const QList<WindowOrderKey> &frontToBack);

} // namespace pellix
