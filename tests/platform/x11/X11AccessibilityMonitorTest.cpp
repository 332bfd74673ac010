// The permission poll's probe without a usable display: one log line per change of the answer,
// not one per poll.

#include "fakes/RecordingLogSink.h"
#include "platform/x11/X11AccessibilityProbe.h"

#include <gtest/gtest.h>

using namespace pellix;
using namespace Qt::StringLiterals;

namespace {

TEST(X11AccessibilityMonitorTest, ARefusalIsLoggedOncePerChangeOfTheAnswer)
{
    const QByteArray savedDisplay = qgetenv("DISPLAY");
    test::RecordingLogSink log;
    X11AccessibilityMonitor monitor;

    qunsetenv("DISPLAY");
    for (int poll = 0; poll < 3; ++poll)
        EXPECT_FALSE(monitor.isTrusted());
    qputenv("DISPLAY", ":987");
    for (int poll = 0; poll < 3; ++poll)
        EXPECT_FALSE(monitor.isTrusted());
    qunsetenv("DISPLAY");
    EXPECT_FALSE(monitor.isTrusted());

    EXPECT_EQ(log.messages(u"Permissions"_s),
              (QStringList{u"Keyboard access is not available: DISPLAY is not set"_s,
                           u"Keyboard access is not available: the X display cannot be reached"_s,
                           u"Keyboard access is not available: DISPLAY is not set"_s}));
    if (!savedDisplay.isNull())
        qputenv("DISPLAY", savedDisplay);
}

} // namespace
