// The chosen-window activation on a real display, run from the command queue as the engine runs
// it: across desktops, for a process that is gone, and against a listing on the main thread that
// holds the dynamic-choice registry's lock while the window server is busy focusing.

#include "X11ActivationStack.h"
#include "X11RequestRecorder.h"
#include "X11WindowTestSupport.h"
#include "core/ThreadSerialExecutor.h"
#include "fakes/RecordingLogSink.h"
#include "windows/ActivationLog.h"
#include "windows/PluginDynamicChoiceRegistry.h"

#include <QSet>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace pellix {
namespace {

using namespace Qt::StringLiterals;
using test::RecordingLogSink;
using test::TitledXterm;
using test::waitUntil;

QStringList activationEvents(const RecordingLogSink &sink)
{
    return sink.messages(QString::fromUtf16(kApplicationActivationCategory));
}

RunningApplicationWindowActivation activationOf(const TitledXterm &xterm)
{
    const qint32 pid = xterm.processIdentifier();
    return { RunningApplication { .processIdentifier = pid, .bundleURL = std::nullopt },
        WindowIdentity { pid, qint64(xterm.window()) }, AccessibilityElement::windowOf(pid, xterm.window()) };
}

/// Runs the activation on a command queue while the main thread serves its loop; answers it.
std::optional<bool> activateFromQueue(
    ThreadSerialExecutor &queue, const RunningApplicationWindowActivator &activator,
    const RunningApplicationWindowActivation &activation)
{
    auto answer = std::make_shared<std::atomic<int>>(-1);
    queue.post([&activator, activation, answer] { *answer = activator.activateRunningApplicationWindow(activation); });
    if (!QTest::qWaitFor([&] { return *answer >= 0; }, 20000))
        return std::nullopt;
    return *answer == 1;
}

class X11ActivationPathsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_session = X11Session::shared();
        ASSERT_TRUE(m_session->isValid());
        ASSERT_TRUE(test::useDesktops(*m_session, 4));
    }

    std::shared_ptr<X11Session> m_session;
    ThreadSerialExecutor m_queue { u"test.command-execution"_s };
};

TEST_F(X11ActivationPathsTest, XtermOnAnotherDesktopBecomesActiveThere)
{
    TitledXterm here(u"pellix here"_s);
    TitledXterm away(u"pellix away"_s);
    ASSERT_NE(away.window(), XCB_NONE);
    ASSERT_TRUE(away.moveToDesktop(2));
    ASSERT_TRUE(here.activate());

    test::X11ActivationStack stack(m_session);
    RecordingLogSink sink;
    EXPECT_EQ(activateFromQueue(m_queue, *stack.activator, activationOf(away)), true);
    const QStringList events = activationEvents(sink);
    EXPECT_EQ(m_session->activeWindow(), away.window()) << events.join(u'\n').toStdString();
    EXPECT_EQ(m_session->currentDesktop(), 2u);
    EXPECT_TRUE(events.contains(u"privateFocusContext.operationResult=true reason=runningAppWindow.privateFocus"_s));
    // Another process was in front on the desktop left behind.
    EXPECT_TRUE(events.contains(u"runningAppWindow.privateFocus.finish fastPath=false crossSpaceFinalize=true "
                                u"axRaise=true manualSpaceSwitch=false"_s));
}

/// A read request as a person reads it: its kind, window and, for a property, the property's name.
QString describeRead(X11Session &session, const QByteArray &request)
{
    const auto word = [&](qsizetype at) {
        quint32 value = 0;
        std::memcpy(&value, request.constData() + at, sizeof value);
        return value;
    };
    const quint8 opcode = quint8(request.at(0));
    QString text = u"request "_s + QString::number(opcode) + u" on window 0x"_s + QString::number(word(4), 16);
    if (opcode == 20 && request.size() >= 12) {
        xcb_connection_t *connection = session.connection();
        xcb_get_atom_name_reply_t *name
            = xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, word(8)), nullptr);
        if (name)
            text += u" property "_s
                + QString::fromLatin1(xcb_get_atom_name_name(name), xcb_get_atom_name_name_length(name));
        std::free(name);
    }
    return text;
}

// Up to its first request the activation only reads, and the same things several times over (the
// window's owner, its desktop, the client list): each is asked of the server once. Asked again
// each time, the reads cost the round trips the chosen window waits for.
TEST_F(X11ActivationPathsTest, TheActivationAsksTheServerEachThingOnceBeforeItsRequest)
{
    test::X11RequestRecorder recorder;
    ASSERT_TRUE(recorder.isValid());
    const auto recorded = std::make_shared<X11Session>(recorder.displayName().constData());
    ASSERT_TRUE(recorded->isValid());
    TitledXterm here(u"pellix here"_s);
    TitledXterm away(u"pellix away"_s);
    ASSERT_NE(away.window(), XCB_NONE);
    ASSERT_TRUE(away.moveToDesktop(2));
    ASSERT_TRUE(here.activate());
    test::X11ActivationStack stack(recorded);

    recorder.clear();
    EXPECT_EQ(activateFromQueue(m_queue, *stack.activator, activationOf(away)), true);
    EXPECT_EQ(m_session->activeWindow(), away.window());
    const QList<QByteArray> requests = recorder.requests();
    // The first request that changes something: MapWindow, ConfigureWindow, ChangeProperty (the
    // server's time is learnt from one), SendEvent (a message to the window manager) or
    // SetInputFocus.
    const QSet<quint8> changes { 8, 12, 18, 25, 42 };
    const auto first = std::find_if(requests.cbegin(), requests.cend(),
        [&](const QByteArray &request) { return changes.contains(quint8(request.at(0))); });
    ASSERT_NE(first, requests.cend()) << requests.size() << " requests, none that changes anything";
    // The reads: GetWindowAttributes, GetGeometry, QueryTree, GetProperty, TranslateCoordinates.
    const QSet<quint8> reads { 3, 14, 15, 20, 40 };
    QSet<QByteArray> asked;
    QStringList again;
    for (auto it = requests.cbegin(); it != first; ++it) {
        if (!reads.contains(quint8(it->at(0))))
            continue;
        if (asked.contains(*it))
            again.append(describeRead(*m_session, *it));
        asked.insert(*it);
    }
    EXPECT_TRUE(again.isEmpty()) << again.size() << " of " << (first - requests.cbegin())
                                 << " requests before the activation's asked again:\n"
                                 << again.join(u'\n').toStdString();
}

TEST_F(X11ActivationPathsTest, XtermWhoseProcessIsGoneFailsWithoutOpeningAnything)
{
    TitledXterm here(u"pellix here"_s);
    std::optional<TitledXterm> gone;
    gone.emplace(u"pellix gone"_s);
    ASSERT_NE(gone->window(), XCB_NONE);
    ASSERT_TRUE(gone->moveToDesktop(2));
    ASSERT_TRUE(here.activate());
    const RunningApplicationWindowActivation activation = activationOf(*gone);
    gone.reset();
    ASSERT_TRUE(waitUntil([&] { return !m_session->clients().contains(xcb_window_t(activation.window->window)); }));

    test::X11ActivationStack stack(m_session);
    RecordingLogSink sink;
    EXPECT_EQ(activateFromQueue(m_queue, *stack.activator, activation), false);
    const QStringList events = activationEvents(sink);
    // The window is known to be gone before any fallback could open or raise something else.
    EXPECT_EQ(events, QStringList { u"runningAppWindow.gone identity="_s + activation.identity->text() + u" activated=false"_s })
        << events.join(u'\n').toStdString();
    EXPECT_EQ(m_session->activeWindow(), here.window());
    EXPECT_EQ(m_session->currentDesktop(), 0u);
}

/// A resolver that lists by asking the window server, as the window resolvers do under the
/// registry's lock.
class WindowServerListingResolver final : public PluginDynamicChoiceResolving
{
public:
    std::function<void()> onResolve;

    bool handles(const ConfigItem &) const override { return true; }
    std::optional<PluginDynamicChoiceResolution> resolve(const ConfigItem &) override
    {
        onResolve();
        return std::nullopt;
    }
    PluginDynamicChoiceRefresh refresh(const ConfigItem &) override { return PluginDynamicChoiceRefresh::noRefresh(); }
    std::optional<QString> activate(const PluginDynamicChoice &, const ConfigItem &) override { return std::nullopt; }
};

TEST_F(X11ActivationPathsTest, ListingOnMainWhileTheQueueFocusesFinishes)
{
    // The queue's focus request holds the window server's lock while it reads the frontmost
    // process. The main thread meanwhile lists under the registry's lock and waits for the window
    // server's lock. Were the frontmost read to hop to the main thread, neither would ever go on.
    TitledXterm here(u"pellix here"_s);
    TitledXterm away(u"pellix away"_s);
    ASSERT_TRUE(away.moveToDesktop(3));
    ASSERT_TRUE(here.activate());

    std::mutex mutex;
    std::condition_variable changed;
    bool focusHoldsTheServer = false;
    bool mainIsListing = false;
    PrivateWindowServer::Environment environment = makeX11PrivateWindowServerEnvironment(m_session);
    environment.frontmostProcessIdentifier = [&, live = environment.frontmostProcessIdentifier] {
        std::unique_lock lock(mutex);
        focusHoldsTheServer = true;
        changed.notify_all();
        // Bounded, so that a listing that never starts cannot hold the test.
        changed.wait_for(lock, std::chrono::seconds(5), [&] { return mainIsListing; });
        lock.unlock();
        return live();
    };
    test::X11ActivationStack stack(m_session, std::move(environment));

    auto resolver = std::make_shared<WindowServerListingResolver>();
    QList<quint64> listedSpaces;
    resolver->onResolve = [&] {
        {
            std::lock_guard lock(mutex);
            mainIsListing = true;
        }
        changed.notify_all();
        listedSpaces = stack.server->spaceIDsForWindow(away.window());
    };
    PluginDynamicChoiceRegistry registry({ resolver });

    std::atomic<bool> finished = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, std::chrono::seconds(20), [&] { return finished.load(); })) {
            std::fprintf(stderr, "deadlock: the listing and the focus request wait for each other\n");
            std::_Exit(1);
        }
    });

    auto answer = std::make_shared<std::atomic<int>>(-1);
    const RunningApplicationWindowActivation activation = activationOf(away);
    m_queue.post([&, activation, answer] { *answer = stack.activator->activateRunningApplicationWindow(activation); });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            std::lock_guard lock(mutex);
            return focusHoldsTheServer;
        },
        20000));
    ConfigItem item;
    item.id = QUuid::createUuid();
    EXPECT_FALSE(registry.resolve(item).has_value());
    const bool done = QTest::qWaitFor([&] { return *answer >= 0; }, 20000);
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    changed.notify_all();
    watchdog.join();

    ASSERT_TRUE(done);
    EXPECT_EQ(*answer, 1);
    EXPECT_EQ(listedSpaces, QList<quint64> { 4 });
    EXPECT_EQ(m_session->activeWindow(), away.window());
}

} // namespace
} // namespace pellix
