// The all-Spaces window registry on a real display: xterms on different desktops listed through
// the live window list, accessibility reads and Space snapshot.

#include "X11WindowTestSupport.h"
#include "fakes/FakeWindowObservationStore.h"
#include "fakes/RecordingLogSink.h"
#include "platform/x11/X11AccessibilityBackend.h"
#include "platform/x11/X11Session.h"
#include "platform/x11/X11WindowInfoProvider.h"
#include "platform/x11/X11WindowServerSymbolResolver.h"
#include "windows/AccessibilityRunningApplicationWindowSnapshotter.h"
#include "windows/AccessibilityWindowNumberProvider.h"
#include "windows/ActivationLog.h"
#include "windows/AllSpacesWindowRegistry.h"
#include "windows/CGWindowOrderingProvider.h"
#include "windows/PrivateWindowServer.h"

#include <gtest/gtest.h>

namespace pellix {
namespace {

using namespace Qt::StringLiterals;
using test::TitledXterm;

// Runs one registry over three xterms, each its own process, and checks for each how its desktop
// is described and from which sources the entry was put together.
TEST(X11WindowRegistryTest, XtermsAcrossDesktopsAreDescribedByTheirSpaces)
{
    const std::shared_ptr<X11Session> session = X11Session::shared();
    ASSERT_TRUE(session->isValid());
    ASSERT_TRUE(test::useDesktops(*session, 4));
    // This one is not moved: it opens on desktop 0, which useDesktops has just shown, and so
    // stands for the current Space.
    TitledXterm here(u"pellix registry here"_s);
    TitledXterm second(u"pellix registry second"_s);
    TitledXterm third(u"pellix registry third"_s);
    ASSERT_NE(here.window(), XCB_NONE);
    ASSERT_NE(second.window(), XCB_NONE);
    ASSERT_NE(third.window(), XCB_NONE);
    ASSERT_TRUE(second.moveToDesktop(1));
    ASSERT_TRUE(third.moveToDesktop(2));

    // Backend, server and window list share one session, so the window numbers they report are X
    // window ids of the same display and can be matched with one another.
    auto backend = std::make_shared<X11AccessibilityBackend>(session);
    auto server = std::make_shared<PrivateWindowServer>(makeX11PrivateWindowServerEnvironment(session));
    auto numbers = std::make_shared<AccessibilityWindowNumberProvider>(server, backend);
    auto info = std::make_shared<X11WindowInfoProvider>(session);
    // A store that only keeps records: observation of other applications is not under test here.
    auto store = std::make_shared<test::FakeWindowObservationStore>();
    AllSpacesWindowRegistry registry({ info, std::make_shared<AccessibilityRunningApplicationWindowSnapshotter>(backend, numbers),
        server, numbers, store, backend, {}, nullptr, 0.25 });
    // Taken once, after the moves, and without the on-screen option, so that the xterms on
    // desktops 1 and 2 are listed too.
    const QList<WindowOrderKey> order = CGWindowOrderingProvider(info, kCGWindowListExcludeDesktopElements).orderedWindowKeys();

    struct Row
    {
        const TitledXterm *xterm;
        QString title;
        QString description;
        bool onCurrentSpace;
    };
    // Spaces count from 1 and desktops from 0, so desktop 1 reads as Space 2 and desktop 2 as
    // Space 3. The shown desktop is called Current Space, not Space 1.
    const std::vector<Row> rows {
        { &here, u"pellix registry here"_s, u"Current Space"_s, true },
        { &second, u"pellix registry second"_s, u"Space 2"_s, false },
        { &third, u"pellix registry third"_s, u"Space 3"_s, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.title.toStdString());
        // A new sink for each row, because the log is compared as a whole and must hold the one
        // finish line of this call.
        test::RecordingLogSink sink;
        RunningApplication application;
        application.processIdentifier = row.xterm->processIdentifier();
        const QList<TrackedWindow> windows = registry.windows(application, order);
        // Fatal on purpose, as the lines below read the first entry. The count of one also shows
        // that the windows of the other two processes are left out.
        ASSERT_EQ(windows.size(), 1);
        EXPECT_EQ(windows[0].identity.windowNumber, qint64(row.xterm->window()));
        EXPECT_EQ(windows[0].title, row.title);
        EXPECT_EQ(windows[0].spaceDescription, row.description);
        EXPECT_EQ(windows[0].isOnCurrentSpace, row.onCurrentSpace);
        // xterm windows are standard windows, so both the window list and accessibility see them.
        EXPECT_EQ(windows[0].source, TrackedWindowSource::merged);
        // The frame is optional and is tested before its width is read. A lower bound is used
        // because the width of 50 columns depends on the font.
        EXPECT_TRUE(windows[0].frame && windows[0].frame->width() >= 120);
        // A window found by both sources counts under merged alone, which is why cg and ax stay at
        // 0.
        EXPECT_EQ(sink.messages(QString::fromUtf16(kApplicationActivationCategory)),
            (QStringList { u"windowRegistry.finish count=1 cg=0 ax=0 merged=1 observed=0"_s }));
        // What the registry saw is remembered.
        EXPECT_TRUE(store->observedWindow({ application.processIdentifier, qint64(row.xterm->window()) }));
    }
}

} // namespace
} // namespace pellix
