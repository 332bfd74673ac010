#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include <sys/types.h>

namespace pellix {

/// What a watched child did.
struct ChildEvent
{
    enum class Kind {
        /// It ended; `status` is its wait status.
        Exited,
        /// It still ran when its watch found it settled; its exit follows later as a second event.
        Settled,
    };
    Kind kind = Kind::Exited;
    pid_t pid = 0;
    int status = 0;
};

/// What to tell of a started program, on the reaper's thread (possibly before `spawnDetached`
/// returns): once when it exits, and before that once when `isSettled`, asked about every 100 ms
/// while it runs, first answers true.
struct ChildWatch
{
    std::function<void(const ChildEvent &)> onEvent;
    std::function<bool(pid_t pid)> isSettled;
};

/// Starts the program (the first argument; a bare name is looked up on PATH) in a session of its
/// own, with no input and its output thrown away, in `workingDirectory` or else the home folder.
/// The process stays our child and is reaped when it ends, so it is never our zombie. Absent with
/// `error` set when it could not be started; `watch` is then never told anything.
std::optional<qint32> spawnDetached(
    const QStringList &arguments, const QString &workingDirectory, QString *error, ChildWatch watch = {});

} // namespace pellix
