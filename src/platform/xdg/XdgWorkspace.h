#pragma once

#include "core/Log.h"
#include "core/ThreadSerialExecutor.h"
#include "platform/xdg/DesktopEntry.h"
#include "platform/xdg/XdgOpen.h"
#include "windows/DesktopApplicationActivating.h"
#include "windows/WorkspaceApplicationLauncher.h"

#include <memory>

namespace pellix {

/// The desktop stand-in for the workspace: applications are desktop entries found in the XDG
/// application folders, launched by their Exec line without a shell, detached in a session of
/// their own; existing executables are spawned directly; everything else goes to xdg-open.
/// Application requests run on a worker queue of their own, so their completion always comes
/// after the call returns and never on the caller's thread. Requests still queued when the
/// workspace is destroyed are dropped without completion.
class XdgWorkspace final
{
public:
    /// `activator` finds and activates a running instance (may be null: every open then starts
    /// a new process).
    explicit XdgWorkspace(std::shared_ptr<DesktopApplicationActivating> activator);

    /// `settleMs`: how long xdg-open runs before a document or folder counts as opened (see
    /// `kXdgOpenSettleMs`).
    XdgWorkspace(std::shared_ptr<DesktopApplicationActivating> activator, int settleMs);

    /// Plain open through xdg-open, false when it could not be started. A file URL whose file does
    /// not exist answers false at once. Nothing waits for xdg-open's answer: a failure is logged.
    bool openURL(const QUrl &url) const;

    /// The desktop entry of the application with this desktop-file id.
    std::optional<QUrl> applicationURL(const QString &desktopFileId) const;

    /// Opens the desktop entry, executable or document at the URL (see the class comment); a
    /// document or folder counts as opened only when xdg-open does not fail (see `openWithXdgOpen`). With
    /// running-application substitution, a desktop entry whose application already has a window,
    /// or an executable whose program runs with a window, activates that window instead of
    /// starting another process.
    void openApplication(
        const QUrl &url, const ApplicationOpenConfiguration &configuration, ApplicationOpenCompletion completion);

    /// The desktop-file id of the application entry at the URL (its file name when it lies
    /// outside the application folders); absent for anything that is not a readable application
    /// entry.
    std::optional<QString> bundleIdentifier(const QUrl &url) const;

    /// The argument vector that launches the entry: the parsed Exec line, behind
    /// "x-terminal-emulator -e" for Terminal=true. Empty with `error` set when it cannot be built.
    static QStringList launchArguments(const DesktopEntry &entry, QString *error);

private:
    struct Outcome
    {
        std::optional<RunningApplication> application;
        std::optional<QString> error;
    };

    // The work of a request; static so that a queued request never owns the workspace (whose
    // queue would otherwise be destroyed on its own thread).
    // Absent when the answer comes later, through `completion`.
    static std::optional<Outcome> openOnQueue(DesktopApplicationActivating *activator, const QUrl &url,
        const ApplicationOpenConfiguration &configuration, const ApplicationOpenCompletion &completion, int settleMs);
    static Outcome openDesktopEntry(DesktopApplicationActivating *activator, const QString &path,
        const ApplicationOpenConfiguration &configuration);
    /// The outcome for the application at `url` when the activation found it running.
    static std::optional<Outcome> runningInstance(const DesktopApplicationActivation &activation, const QUrl &url);

    std::shared_ptr<DesktopApplicationActivating> m_activator;
    int m_xdgOpenSettleMs;
    std::unique_ptr<ThreadSerialExecutor> m_queue;
};

/// A launcher whose closures go to the workspace (which they keep alive).
WorkspaceApplicationLauncher makeXdgWorkspaceApplicationLauncher(std::shared_ptr<XdgWorkspace> workspace);

} // namespace pellix
