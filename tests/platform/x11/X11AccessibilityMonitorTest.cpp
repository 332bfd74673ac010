// The permission poll's probe without a usable display or in a Wayland session: one log line per
// change of the answer, not one per poll.

#include "fakes/RecordingLogSink.h"
#include "platform/x11/X11AccessibilityProbe.h"

#include <QHash>

#include <gtest/gtest.h>

using namespace pellix;
using namespace Qt::StringLiterals;

namespace {

// Seven polls pass through three states and must log three messages. The first and last messages
// are the same, so the monitor has to compare with its latest answer; a memory of all reasons
// already logged would drop the third.
TEST(X11AccessibilityMonitorTest, ARefusalIsLoggedOncePerChangeOfTheAnswer)
{
    const QByteArray savedDisplay = qgetenv("DISPLAY");
    test::RecordingLogSink log;
    X11AccessibilityMonitor monitor;

    qunsetenv("DISPLAY");
    for (int poll = 0; poll < 3; ++poll)
        EXPECT_FALSE(monitor.isTrusted());
    // The answer stays false here and only its reason changes, so the log must follow the reason
    // and not just the boolean.
    qputenv("DISPLAY", ":987");
    for (int poll = 0; poll < 3; ++poll)
        EXPECT_FALSE(monitor.isTrusted());
    qunsetenv("DISPLAY");
    EXPECT_FALSE(monitor.isTrusted());

    EXPECT_EQ(log.messages(u"Permissions"_s),
              (QStringList{u"Keyboard access is not available: DISPLAY is not set"_s,
                           u"Keyboard access is not available: the X display cannot be reached"_s,
                           u"Keyboard access is not available: DISPLAY is not set"_s}));
    // A null array means the variable was unset at the start, and then it is left unset as the
    // last phase had it. An empty but set value is not null and is put back as empty.
    if (!savedDisplay.isNull())
        qputenv("DISPLAY", savedDisplay);
}

// The reader owns its copy of the variables, so it stays usable after the argument is gone. A name
// not in the hash gives a null QByteArray, the same as qgetenv gives for an unset variable.
EnvironmentReader fakeEnvironment(QHash<QByteArray, QByteArray> variables)
{
    return [variables = std::move(variables)](const char *name) { return variables.value(name); };
}

TEST(X11AccessibilityMonitorTest, AWaylandSessionCountsAsMissingKeyboardAccessEvenWithXwayland)
{
    struct Row
    {
        const char *name;
        QHash<QByteArray, QByteArray> environment;
        QString reason;
    };
    // The session type wins when both signs are present: the first row also sets WAYLAND_DISPLAY,
    // yet this is the reason it expects. The text shows the value as "wayland" even for the row
    // that supplies " Wayland".
    const QString viaSessionType
        = u"this session is Wayland (XDG_SESSION_TYPE=wayland), and pellix needs an X11 session"_s;
    const QString viaDisplay = u"this session is Wayland (WAYLAND_DISPLAY is set), and pellix needs an X11 session"_s;
    // DISPLAY names a display no test machine has, so a row that is not Wayland stops at the X check.
    const QByteArray display = ":987";
    const Row rows[] = {
        { "weston with Xwayland", { { "XDG_SESSION_TYPE", "wayland" }, { "WAYLAND_DISPLAY", "wayland-0" },
                                      { "DISPLAY", display } }, viaSessionType },
        { "session type only, any case", { { "XDG_SESSION_TYPE", " Wayland" }, { "DISPLAY", display } },
            viaSessionType },
        { "a nested compositor in an x11 login", { { "XDG_SESSION_TYPE", "x11" }, { "WAYLAND_DISPLAY", "wayland-1" },
                                                     { "DISPLAY", display } }, viaDisplay },
        { "an x11 session", { { "XDG_SESSION_TYPE", "x11" }, { "DISPLAY", display } },
            u"the X display cannot be reached"_s },
        { "an empty WAYLAND_DISPLAY", { { "WAYLAND_DISPLAY", "" }, { "DISPLAY", display } },
            u"the X display cannot be reached"_s },
        { "a tty session without X", { { "XDG_SESSION_TYPE", "tty" } }, u"DISPLAY is not set"_s },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const X11AccessibilityProbeResult probed = probeX11Accessibility(fakeEnvironment(row.environment));
        EXPECT_FALSE(probed.trusted);
        EXPECT_EQ(probed.reason, row.reason);
        // The expectation is derived from the row's reason text: rows refused for Wayland must get
        // a value here, and rows refused for the X display must get none.
        EXPECT_EQ(waylandSessionReason(fakeEnvironment(row.environment)).has_value(), row.reason.contains(u"Wayland"));
    }

    // The poll says it once on standard error, not once a second.
    test::RecordingLogSink log;
    X11AccessibilityMonitor monitor(fakeEnvironment({ { "XDG_SESSION_TYPE", "wayland" }, { "DISPLAY", display } }));
    for (int poll = 0; poll < 3; ++poll)
        EXPECT_FALSE(monitor.isTrusted());
    EXPECT_EQ(log.messages(u"Permissions"_s), QStringList { u"Keyboard access is not available: "_s + viaSessionType });
}

} // namespace
