#pragma once

#include "config/ConfigEditorOpener.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace pellix {

/// Where the desktop has an opener of its own, xdg-open hands the target over and ends at once.
/// Elsewhere it runs the application it chose as its child and ends only with it: a child running
/// another program than xdg-open's shell for this long is that application, and the open counts
/// as done. (Its helpers run for moments, and a target nothing opens ends it with a failure, which
/// takes seconds on a loaded machine.)
inline constexpr int kXdgOpenHandedOverMs = 1000;
/// After this long xdg-open counts as having opened the target whatever it runs.
inline constexpr int kXdgOpenSettleMs = 20000;

/// The outcome of an open: `failure` absent when the target was opened, else why it was not;
/// `processIdentifier` is xdg-open's (0 when it could not be started).
struct XdgOpenOutcome
{
    qint32 processIdentifier = 0;
    std::optional<QString> failure;
};
using XdgOpenCompletion = std::function<void(const XdgOpenOutcome &outcome)>;

/// Hands `target` (a path or a web address) to "xdg-open", started detached, and calls `done`
/// exactly once: with nothing when xdg-open ended successfully, runs the application it started
/// (see `kXdgOpenHandedOverMs`) or still runs `settleMs` after its start; with the reason when it
/// could not be started or ended with a failure before. `done` runs
/// on a thread of the process reaper, or on the calling thread before this returns when xdg-open
/// cannot be started. An end with a failure after the settle time is logged.
void openWithXdgOpen(const QString &target, XdgOpenCompletion done, int settleMs = kXdgOpenSettleMs);

/// `openWithXdgOpen` for the main thread: `done` gets the failure there, later, and is not called
/// at all once `context` (an object of the main thread) is gone. Never blocks.
void openWithXdgOpen(
    const QString &target, QObject *context, std::function<void(const std::optional<QString> &failure)> done);

/// Opens the configuration file with xdg-open, in whatever the desktop opens such files with.
class XdgConfigEditorOpener final : public ConfigEditorOpener
{
public:
    void open(const QString &path, Completion done) override;

private:
    /// Answers that come after the opener is gone are dropped.
    QObject m_context;
};

/// What an exit status of xdg-open means, for a failure message: "no application here opens it
/// (xdg-open: no method available, exit status 3)".
QString xdgOpenFailureReason(int waitStatus);

} // namespace pellix
