// How the pellix process starts and ends: the X11 platform chosen for Qt only when the user named
// none, and kill or Ctrl+C turned into a call on the main loop instead of an end on the spot.

#include "platform/linux/TerminationSignals.h"
#include "platform/linux/X11PlatformChoice.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <csignal>

#include <gtest/gtest.h>

using namespace pellix;

namespace {

TEST(X11PlatformChoice, XcbOnlyWhenNoPlatformIsNamedAndOnlyWhileTheApplicationIsBuilt)
{
    const QByteArray saved = qgetenv("QT_QPA_PLATFORM");
    struct Row
    {
        const char *name;
        /// Null: unset.
        const char *before;
        bool chooses;
        QByteArray during;
    };
    const Row rows[] = {
        { "unset", nullptr, true, "xcb" },
        { "empty", "", true, "xcb" },
        { "the user's wayland", "wayland", false, "wayland" },
        { "offscreen for tests", "offscreen", false, "offscreen" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.before)
            qputenv("QT_QPA_PLATFORM", row.before);
        else
            qunsetenv("QT_QPA_PLATFORM");
        {
            const ScopedX11PlatformChoice choice;
            EXPECT_EQ(choice.chose(), row.chooses);
            EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), row.during);
        }
        // The programs started later choose their own platform.
        if (row.chooses)
            EXPECT_FALSE(qEnvironmentVariableIsSet("QT_QPA_PLATFORM"));
        else
            EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), QByteArray(row.before));
    }
    qputenv("QT_QPA_PLATFORM", saved);
}

TEST(TerminationSignals, KillAndCtrlCReachTheMainLoopAndTheDefaultActionComesBack)
{
    for (const int signal : { SIGTERM, SIGINT }) {
        SCOPED_TRACE(signal);
        QList<int> received;
        {
            TerminationSignals termination([&received](int number) { received.append(number); });
            ASSERT_EQ(::raise(signal), 0) << "the process must survive its own signal";
            EXPECT_TRUE(received.isEmpty()) << "the handler only notes it";
            QDeadlineTimer deadline(5000);
            while (received.isEmpty() && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            EXPECT_EQ(received, QList<int> { signal });
            EXPECT_EQ(termination.firstSignal(), signal);
        }
        struct sigaction action = {};
        ASSERT_EQ(::sigaction(signal, nullptr, &action), 0);
        EXPECT_EQ(action.sa_handler, SIG_DFL);
    }
}

} // namespace
