#include "fakes/FakeWindowServerSymbolResolver.h"
#include "windows/PrivateWindowServer.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// The fake resolver keeps its symbol tables under these path strings, and the loading test
// compares them with the paths the server opened, so both sides have to use the same constants.
const QString kSkyLight = QString::fromUtf16(kSkyLightLibraryPath);
const QString kHIServices = QString::fromUtf16(kHIServicesLibraryPath);

// Wraps a Space number in the one-key dictionary form of the display layout. The same form serves
// for "Current Space" and for the entries of "Spaces".
QVariantMap space(quint64 id)
{
    return { { u"id64"_s, QVariant::fromValue(id) } };
}

/// A scripted window server: what its functions answer and what was asked of it.
struct ScriptedWindowServer
{
    // Held as a plain QVariant so that a test can also script answers of the wrong shape, such as
    // a list that holds a number.
    QVariant displays;
    // A Space without an entry answers an invalid QVariant, which is not the same as an empty
    // list.
    QHash<quint64, QVariant> windowsBySpace;
    QHash<quint32, QVariant> spacesByWindow;
    // Zero stands for no answer here: the snapshot then takes the current Space of the first
    // display instead.
    quint64 mainDisplayCurrentSpace = 0;
    qint32 titleError = 0;
    QVariant title;
    qint32 processStatus = 0;
    qint32 frontError = 0;
    // Results by position: the first posted record gets the first value, the second the second.
    // Posts beyond the end of the list get 0.
    QList<qint32> postResults { 0, 0 };
    qint32 axError = 0;
    // Written to the out parameter even when axError is not zero, so a caller that ignores the
    // error would take this number for an answer.
    quint32 axWindow = 0;

    QList<quint32> frontOptions;
    QList<ProcessSerialNumber> frontProcesses;
    QList<MakeKeyEventRecord> postedRecords;
    QList<std::pair<quint64, ProcessSerialNumber>> spaceFrontRequests;
    // Runs inside the display query, on the thread that asked. The locking test uses it to stop a
    // worker in the middle of a focus request.
    std::function<void()> onDisplaysRead;

    // Builds the SkyLight table. The lambdas capture this, so the script has to stay at its
    // address as long as a server can call them. Four optional functions are left out: both
    // animation queries, the one that sets the active menu bar display and the one that finds the
    // best display for a point. Tests that need one add it themselves.
    test::FakeWindowServerSymbolResolver::Symbols skyLight()
    {
        return {
            { "CGSMainConnectionID", SkyLightSymbols::MainConnectionID([] { return 77u; }) },
            { "CGSCopyManagedDisplaySpaces", SkyLightSymbols::CopyManagedDisplaySpaces([this](quint32 connection) {
                 // 77 is what the scripted CGSMainConnectionID answers, so this proves that the
                 // server passes on the connection it was given.
                 EXPECT_EQ(connection, 77u);
                 if (onDisplaysRead)
                     onDisplaysRead();
                 return displays;
             }) },
            { "CGSCopySpacesForWindows",
                SkyLightSymbols::CopySpacesForWindows([this](quint32, qint64 mask, const QVariantList &windows) {
                    EXPECT_EQ(mask, 7);
                    // The server has to ask about one window at a time, since the answer below is
                    // looked up by the first list entry alone.
                    EXPECT_EQ(windows.size(), 1);
                    return spacesByWindow.value(windows.value(0).toUInt());
                }) },
            { "CGSCopyWindowProperty",
                SkyLightSymbols::CopyWindowProperty([this](quint32, quint32, const QString &key, QVariant *value) {
                    EXPECT_EQ(key, u"kCGSWindowTitle"_s);
                    *value = title;
                    return titleError;
                }) },
            { "_SLPSSetFrontProcessWithOptions",
                SkyLightSymbols::SetFrontProcessWithOptions([this](ProcessSerialNumber *process, quint32, quint32 options) {
                    frontProcesses.append(*process);
                    frontOptions.append(options);
                    return frontError;
                }) },
            { "SLPSPostEventRecordTo",
                SkyLightSymbols::PostEventRecordTo([this](ProcessSerialNumber *, const quint8 *bytes) {
                    MakeKeyEventRecord record;
                    std::copy(bytes, bytes + record.size(), record.begin());
                    postedRecords.append(record);
                    // The record has already been appended, so size() - 1 is the position of this
                    // post: 0 for the first, 1 for the second.
                    return postResults.value(postedRecords.size() - 1);
                }) },
            { "CGSCopyWindowsWithOptionsAndTags",
                SkyLightSymbols::CopyWindowsWithOptionsAndTags(
                    [this](quint32, qint64 owner, const QVariantList &spaces, qint64 options, qint64 *set, qint64 *clear) {
                        EXPECT_EQ(owner, 0);
                        EXPECT_EQ(options, 7);
                        EXPECT_EQ(*set, 0);
                        EXPECT_EQ(*clear, 0);
                        // The answer depends on the first Space in the list alone, so the server
                        // has to ask Space by Space to learn which window is where.
                        return windowsBySpace.value(spaces.value(0).toULongLong());
                    }) },
            { "CGSManagedDisplayGetCurrentSpace",
                SkyLightSymbols::ManagedDisplayGetCurrentSpace([this](quint32, const QString &display) {
                    // This is the fixture's mainDisplay. A test that sets mainDisplay to nothing
                    // and still takes a snapshot must remove this function, or this check fails.
                    EXPECT_EQ(display, u"UUID-MAIN"_s);
                    return mainDisplayCurrentSpace;
                }) },
            { "SLSSpaceSetFrontPSN",
                SkyLightSymbols::SetSpaceFrontProcess([this](quint32, quint64 space, ProcessSerialNumber process) {
                    spaceFrontRequests.append({ space, process });
                    return 0;
                }) },
        };
    }

    // Builds the HIServices table, bound to this script in the same way as skyLight().
    test::FakeWindowServerSymbolResolver::Symbols hiServices()
    {
        return {
            { "_AXUIElementGetWindow", HIServicesSymbols::AXElementGetWindow([this](const AccessibilityElement &, quint32 *window) {
                 *window = axWindow;
                 return axError;
             }) },
            { "GetProcessForPID", HIServicesSymbols::GetProcessForPID([this](qint32 pid, ProcessSerialNumber *process) {
                 // The server has to hand in a zeroed serial number. On failure the lambda leaves
                 // it untouched, so the content stays predictable.
                 EXPECT_EQ(*process, ProcessSerialNumber {});
                 // On success the process identifier goes into the second half: 55 becomes { 0, 55
                 // }, the form the focus test expects in frontProcesses.
                 if (processStatus == 0)
                     *process = { 0, quint32(pid) };
                 return processStatus;
             }) },
        };
    }
};

// Keeps the script, the fake resolver and the two environment answers together. The resolver's
// lambdas and the server's callbacks point into this object. Its atomic member makes it impossible
// to copy, so those pointers cannot end up aimed at another instance.
struct Fixture
{
    ScriptedWindowServer server;
    std::shared_ptr<test::FakeWindowServerSymbolResolver> resolver
        = std::make_shared<test::FakeWindowServerSymbolResolver>();
    std::optional<QString> mainDisplay = u"UUID-MAIN"_s;
    // Process 42 is neither the target process 55 nor zero, so a result that names it can come
    // from this answer alone.
    std::optional<qint32> frontmost = 42;
    // The thread that last asked for the frontmost process. It is atomic because the locking test
    // asks from a worker and reads the value on the main thread; null means that nobody asked.
    std::atomic<Qt::HANDLE> frontmostThread = nullptr;

    Fixture()
    {
        resolver->libraries[kSkyLight] = server.skyLight();
        resolver->libraries[kHIServices] = server.hiServices();
    }

    // Has to run before make() to take effect on the loading of that server. The resolver then has
    // no entry of this name to hand out.
    void remove(const QString &library, const QByteArray &name) { resolver->libraries[library].erase(name); }

    // Creates a new server on the shared resolver with each call, so lookedUpNames goes on growing
    // over several calls. The callbacks read the fixture's fields when they run; the fixture
    // therefore has to outlive the server.
    std::unique_ptr<PrivateWindowServer> make()
    {
        return std::make_unique<PrivateWindowServer>(PrivateWindowServer::Environment {
            resolver, [this] { return mainDisplay; },
            [this] {
                frontmostThread = QThread::currentThreadId();
                return frontmost;
            } });
    }
};

// Fixes the order of lookups as well as the outcome. Without a required function SkyLight counts
// as absent as a whole and the remaining names are not tried, while HIServices is loaded
// independently of that.
TEST(PrivateWindowServerTest, LoadingLooksUpInOrderAndStopsAtTheFirstMissingRequiredFunction)
{
    const QByteArrayList required { "CGSMainConnectionID", "CGSCopyManagedDisplaySpaces", "CGSCopySpacesForWindows",
        "CGSCopyWindowProperty", "_SLPSSetFrontProcessWithOptions", "SLPSPostEventRecordTo" };
    const QByteArrayList optional { "CGSCopyWindowsWithOptionsAndTags", "CGSManagedDisplayGetCurrentSpace",
        "SLSManagedDisplayIsAnimating", "CGSManagedDisplayIsAnimating", "SLSSetActiveMenuBarDisplayIdentifier",
        "SLSCopyBestManagedDisplayForPoint", "SLSSpaceSetFrontPSN" };
    const QByteArrayList hiServices { "_AXUIElementGetWindow", "GetProcessForPID" };

    // With missing = 2 the names CGSMainConnectionID, CGSCopyManagedDisplaySpaces and
    // CGSCopySpacesForWindows are looked up, the third fails, and the two HIServices names follow
    // directly.
    for (qsizetype missing = 0; missing < required.size(); ++missing) {
        SCOPED_TRACE(required[missing].constData());
        Fixture fixture;
        fixture.remove(kSkyLight, required[missing]);
        const auto server = fixture.make();
        EXPECT_FALSE(server->hasSkyLight());
        EXPECT_TRUE(server->hasHIServices());
        EXPECT_EQ(fixture.resolver->lookedUpNames, required.mid(0, missing + 1) + hiServices);
        EXPECT_EQ(fixture.resolver->openedPaths, (QStringList { kSkyLight, kHIServices }));
        EXPECT_EQ(fixture.resolver->lastMode, 1);
    }

    // All present: the animation lookup falls back only when the first name is missing.
    Fixture complete;
    // Only the SLS name is added, so the CGS name of the same query must not appear among the
    // lookups below.
    complete.resolver->libraries[kSkyLight]["SLSManagedDisplayIsAnimating"]
        = SkyLightSymbols::IsDisplayAnimating([](quint32, const QString &) { return false; });
    EXPECT_TRUE(complete.make()->hasSkyLight());
    QByteArrayList withoutFallback = optional;
    withoutFallback.removeAll("CGSManagedDisplayIsAnimating");
    EXPECT_EQ(complete.resolver->lookedUpNames, required + withoutFallback + hiServices);

    Fixture optionalMissing;
    EXPECT_TRUE(optionalMissing.make()->hasSkyLight());
    // The default table has neither animation function, so both names are tried in turn. Loading
    // still succeeds because optional functions may be absent.
    EXPECT_EQ(optionalMissing.resolver->lookedUpNames, required + optional + hiServices);

    // A function of the wrong signature counts as missing.
    Fixture wrongType;
    wrongType.resolver->libraries[kSkyLight]["CGSCopyWindowProperty"] = std::function<int()>([] { return 0; });
    EXPECT_FALSE(wrongType.make()->hasSkyLight());

    Fixture noFramework;
    // The library itself cannot be opened now, so no SkyLight name may be looked up, not even the
    // first one.
    noFramework.resolver->libraries.erase(kSkyLight);
    EXPECT_FALSE(noFramework.make()->hasSkyLight());
    EXPECT_EQ(noFramework.resolver->lookedUpNames, hiServices);
}

// A server without its functions has to answer with empty values rather than fail. The two
// libraries degrade separately: window numbers still work without SkyLight.
TEST(PrivateWindowServerTest, MissingFunctionsDegradeToEmptyAnswers)
{
    Fixture noSkyLight;
    noSkyLight.remove(kSkyLight, "CGSMainConnectionID");
    // The script can answer here although SkyLight is unusable, which shows that windowID()
    // depends on HIServices alone.
    noSkyLight.server.axWindow = 9;
    const auto server = noSkyLight.make();
    EXPECT_EQ(server->spaceSnapshot(), WindowServerSpaceSnapshot::empty());
    EXPECT_TRUE(server->spaceIDsForWindow(9).isEmpty());
    EXPECT_EQ(server->windowTitle(9), std::nullopt);
    EXPECT_EQ(server->windowID(AccessibilityElement::windowOf(5, 9)), 9u);

    // GetProcessForPID missing: the accessibility functions are absent as a pair.
    Fixture noProcessLookup;
    // _AXUIElementGetWindow is still in the table and would answer 9. The server gives up both
    // functions together, so windowID() has to be absent all the same.
    noProcessLookup.remove(kHIServices, "GetProcessForPID");
    noProcessLookup.server.axWindow = 9;
    const auto withoutPair = noProcessLookup.make();
    EXPECT_FALSE(withoutPair->hasHIServices());
    EXPECT_EQ(withoutPair->windowID(AccessibilityElement::windowOf(5, 9)), std::nullopt);
    const auto focus = withoutPair->focusWindow(5, 9);
    // attempted stays false because nothing was asked of the system. A request that was made and
    // refused reports true, as the focus table further down shows.
    EXPECT_FALSE(focus.attempted);
    EXPECT_EQ(focus.detail, u"private API unavailable"_s);
}

// A number counts only when the call succeeds and the number is not zero. The failure row scripts
// 4711 as well, so the result would be wrong if the error code were not checked.
TEST(PrivateWindowServerTest, WindowNumberOfAnElement)
{
    struct Row
    {
        const char *name;
        qint32 error;
        quint32 window;
        std::optional<quint32> expected;
    };
    const std::vector<Row> rows {
        { "success", 0, 4711, 4711u },
        { "success with number 0", 0, 0, std::nullopt },
        { "failure", -25202, 4711, std::nullopt },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Fixture fixture;
        fixture.server.axError = row.error;
        fixture.server.axWindow = row.window;
        EXPECT_EQ(fixture.make()->windowID(AccessibilityElement::windowOf(1, 4711)), row.expected);
    }
}

// The first display carries the placeholder "Main" instead of an identifier. The snapshot replaces
// it with the identifier from the environment, and keeps it when there is none.
QVariantList twoDisplays()
{
    return {
        QVariantMap { { u"Display Identifier"_s, u"Main"_s }, { u"Current Space"_s, space(10) },
            { u"Spaces"_s, QVariantList { space(10), space(11) } } },
        QVariantMap { { u"Display Identifier"_s, u"UUID-2"_s }, { u"Current Space"_s, space(20) },
            { u"Spaces"_s, QVariantList { space(20) } } },
    };
}

TEST(PrivateWindowServerTest, TwoDisplaySnapshot)
{
    Fixture fixture;
    fixture.server.displays = twoDisplays();
    fixture.server.windowsBySpace = {
        { 10, QVariantList { 100u, 101u } },
        { 11, QVariantList { 101u, 102u } },
        { 20, QVariantList { 200u } },
    };
    // Without this function the current Space has to come from the first display's "Current
    // Space", which is 10.
    fixture.remove(kSkyLight, "CGSManagedDisplayGetCurrentSpace");

    WindowServerSpaceSnapshot expected;
    expected.currentSpaceID = 10;
    expected.visibleSpaceIDs = { 10, 20 };
    // Indexes start at 1 and run on over the displays: Spaces 10 and 11 of the first display get 1
    // and 2, and Space 20 of the second gets 3, not 1.
    expected.spaceIndexesByID = { { 10, 1 }, { 11, 2 }, { 20, 3 } };
    // Window 101 is on Spaces 10 and 11 but appears once here, at the place where it was first
    // found. Both Spaces are kept in spaceIDsByWindowID.
    expected.windowIDsInAllSpaces = { 100, 101, 102, 200 };
    expected.spaceIDsByWindowID = { { 100, { 10 } }, { 101, { 10, 11 } }, { 102, { 11 } }, { 200, { 20 } } };
    expected.displayIDBySpaceID = { { 10, u"UUID-MAIN"_s }, { 11, u"UUID-MAIN"_s }, { 20, u"UUID-2"_s } };
    expected.currentSpaceIDByDisplayID = { { u"UUID-MAIN"_s, 10 }, { u"UUID-2"_s, 20 } };
    expected.spaceIDsByDisplayID = { { u"UUID-MAIN"_s, { 10, 11 } }, { u"UUID-2"_s, { 20 } } };
    EXPECT_EQ(fixture.make()->spaceSnapshot(), expected);

    // Without the main display's identifier "Main" stays.
    fixture.mainDisplay = std::nullopt;
    // A new server is made, and its callback reads the changed mainDisplay. The maps by display
    // are then keyed by the placeholder itself.
    const auto withoutUUID = fixture.make()->spaceSnapshot();
    EXPECT_EQ(withoutUUID.spaceIDsByDisplayID.value(u"Main"_s), (QList<quint64> { 10, 11 }));
    EXPECT_EQ(withoutUUID.currentSpaceIDByDisplayID.value(u"Main"_s), 10u);
}

// The display query function has the first word on the current Space. When it is absent or answers
// 0, the first display of the layout decides, so two of the rows end at 10 although their reasons
// differ.
TEST(PrivateWindowServerTest, CurrentSpaceOfTheMainDisplay)
{
    struct Row
    {
        const char *name;
        bool hasFunction;
        quint64 answer;
        std::optional<quint64> expected;
    };
    const std::vector<Row> rows {
        { "function absent: first display's current Space", false, 0, 10u },
        { "function answers 0: first display's current Space", true, 0, 10u },
        { "function answers the second display's Space", true, 20, 20u },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Fixture fixture;
        fixture.server.displays = twoDisplays();
        // The third row answers 20, a Space of the second display, which could not come from the
        // fallback.
        fixture.server.mainDisplayCurrentSpace = row.answer;
        if (!row.hasFunction)
            fixture.remove(kSkyLight, "CGSManagedDisplayGetCurrentSpace");
        EXPECT_EQ(fixture.make()->spaceSnapshot().currentSpaceID, row.expected);
    }
}

// Shows how far a bad value reaches. A dictionary with an unusable "id64" is dropped alone, while
// a foreign element in a list spoils that whole list.
TEST(PrivateWindowServerTest, SnapshotSkipsValuesOfUnexpectedTypes)
{
    // A display without identifier, a Space without "id64", a window list with a non-number.
    Fixture fixture;
    fixture.server.displays = QVariantList {
        QVariantMap { { u"Current Space"_s, space(5) },
            { u"Spaces"_s, QVariantList { space(5), QVariantMap { { u"id64"_s, u"x"_s } }, space(6) } } },
        QVariantMap { { u"Display Identifier"_s, u"D2"_s }, { u"Spaces"_s, QVariantList { space(7), u"junk"_s } } },
    };
    fixture.server.windowsBySpace = { { 5, QVariantList { 50u } }, { 6, QVariantList { 60u, u"x"_s } } };
    const auto snapshot = fixture.make()->spaceSnapshot();
    EXPECT_EQ(snapshot.visibleSpaceIDs, (QList<quint64> { 5 }));
    // Space 6 gets index 2, so the entry with the text "x" takes up no number. Space 7 has no
    // index because its list also holds the text "junk", which discards the list.
    EXPECT_EQ(snapshot.spaceIndexesByID, (QHash<quint64, int> { { 5, 1 }, { 6, 2 } }));
    // The first display has no identifier and the second no usable Spaces, so nothing can be
    // assigned to a display, although Spaces 5 and 6 are known.
    EXPECT_TRUE(snapshot.displayIDBySpaceID.isEmpty());
    EXPECT_TRUE(snapshot.currentSpaceIDByDisplayID.isEmpty());
    EXPECT_TRUE(snapshot.spaceIDsByDisplayID.isEmpty());
    // Window 60 is lost along with the text next to it: the window list of Space 6 counts as a
    // whole or not at all.
    EXPECT_EQ(snapshot.windowIDsInAllSpaces, (QList<quint32> { 50 }));

    // A top-level answer that is not a list of dictionaries gives the empty snapshot.
    fixture.server.displays = QVariantList { twoDisplays().first(), 3 };
    // The first entry is well formed, yet the number beside it makes the complete answer unusable.
    // No partial layout is returned.
    EXPECT_EQ(fixture.make()->spaceSnapshot(), WindowServerSpaceSnapshot::empty());

    // Without the window query the layout stays, with no windows.
    Fixture noWindows;
    noWindows.server.displays = twoDisplays();
    noWindows.server.windowsBySpace = { { 10, QVariantList { 100u } } };
    noWindows.remove(kSkyLight, "CGSCopyWindowsWithOptionsAndTags");
    const auto layoutOnly = noWindows.make()->spaceSnapshot();
    // Spaces 10, 11 and 20 are still numbered. The scripted window 100 must not show up, because
    // the function that would report it is gone.
    EXPECT_EQ(layoutOnly.spaceIndexesByID.size(), 3);
    EXPECT_TRUE(layoutOnly.windowIDsInAllSpaces.isEmpty());
}

TEST(PrivateWindowServerTest, SpacesOfOneWindowAndTitles)
{
    Fixture fixture;
    // Plain int values are accepted as Space numbers. A negative one makes the list of window 2
    // unusable, so the 3 beside it is lost too, and the answer for window 3 is no list at all.
    fixture.server.spacesByWindow = { { 1, QVariantList { 3, 4 } }, { 2, QVariantList { 3, -1 } }, { 3, u"x"_s } };
    const auto server = fixture.make();
    EXPECT_EQ(server->spaceIDsForWindow(1), (QList<quint64> { 3, 4 }));
    EXPECT_TRUE(server->spaceIDsForWindow(2).isEmpty());
    EXPECT_TRUE(server->spaceIDsForWindow(3).isEmpty());

    struct Row
    {
        const char *name;
        qint32 error;
        QVariant value;
        std::optional<QString> expected;
    };
    // Qt compares a null QString equal to an empty one, so the second row checks that a title is
    // present and empty, as opposed to no title at all.
    const std::vector<Row> rows {
        { "a title", 0, u"Mail"_s, u"Mail"_s },
        { "an empty title is empty text", 0, QString(u""_s), QString() },
        { "no value is absent", 0, QVariant(), std::nullopt },
        { "an error is absent", 1001, u"Mail"_s, std::nullopt },
        { "a value that is not text is absent", 0, 12, std::nullopt },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The same server is used for all rows. Its functions read the script at call time, so a
        // new answer needs no new server.
        fixture.server.titleError = row.error;
        fixture.server.title = row.value;
        EXPECT_EQ(server->windowTitle(1), row.expected);
    }
}

// Writes down the expected bytes by hand instead of calling the code under test. Everything not
// set here has to be zero, and the phase at 0x08 is the only part that depends on the argument.
MakeKeyEventRecord expectedRecord(quint8 phase)
{
    MakeKeyEventRecord record {};
    record[0x04] = 0xF8;
    record[0x08] = phase;
    const quint8 minusOne[8] = { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0xBF };
    std::copy(std::begin(minusOne), std::end(minusOne), record.begin() + 0x20);
    std::copy(std::begin(minusOne), std::end(minusOne), record.begin() + 0x28);
    record[0x3A] = 0x10;
    // The window number 0x12345678 in little-endian order, lowest byte first, so a swapped byte
    // order would show up at once.
    record[0x3C] = 0x78;
    record[0x3D] = 0x56;
    record[0x3E] = 0x34;
    record[0x3F] = 0x12;
    return record;
}

TEST(PrivateWindowServerTest, MakeKeyRecordsByteForByte)
{
    EXPECT_EQ(makeKeyEventRecord(0x12345678, 1), expectedRecord(1));
    EXPECT_EQ(makeKeyEventRecord(0x12345678, 2), expectedRecord(2));

    QList<MakeKeyEventRecord> posted;
    ProcessSerialNumber process { 0, 9 };
    // The poster receives the caller's own serial number pointer. Its bytes are copied out during
    // the call, so the test does not depend on how long they remain valid afterwards.
    const auto results = postMakeKeyEventRecords(&process, 0x12345678, [&](ProcessSerialNumber *target, const quint8 *bytes) {
        EXPECT_EQ(target, &process);
        MakeKeyEventRecord record;
        std::copy(bytes, bytes + record.size(), record.begin());
        posted.append(record);
        // Answers 0 for the first record and -7 for the second, so the returned pair shows that
        // the results are kept apart and in order.
        return qint32(posted.size() == 1 ? 0 : -7);
    });
    EXPECT_EQ(results, std::make_pair(0, -7));
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(posted[0], expectedRecord(1));
    EXPECT_EQ(posted[1], expectedRecord(2));
    // The two records have to be identical outside the phase byte. Such a difference would be
    // reported with its offset.
    for (std::size_t i = 0; i < posted[0].size(); ++i)
        if (i != 0x08) {
            EXPECT_EQ(posted[0][i], posted[1][i]) << i;
        }
}

// Follows a focus request through its stages: function lookup, process lookup, front request, then
// the two key records. A failure at one stage ends the request and names the failed call with its
// code.
TEST(PrivateWindowServerTest, FocusWindowResults)
{
    struct Row
    {
        const char *name;
        // An invalid value leaves "Current Space" out of the display dictionary altogether, which
        // the detail text reports as nil.
        QVariant currentSpace;
        QVariantList targetSpaces;
        qint32 processStatus;
        qint32 frontError;
        bool removeHIServices;
        // The last two fields are the origin Space and the origin's front process. The process is
        // reported only when the current Space is known and the window has Spaces that do not
        // include it: current 3 with target 7 gives 42, current 3 with targets 3 and 7 gives
        // nothing.
        PrivateWindowFocusResult expected;
    };
    const std::vector<Row> rows {
        { "accessibility functions missing", 3, { 7 }, 0, 0, true, { false, false, u"private API unavailable"_s, std::nullopt, std::nullopt } },
        { "process lookup fails with its sign", 3, { 7 }, -600, 0, false,
            { true, false, u"GetProcessForPID failed: -600"_s, std::nullopt, std::nullopt } },
        { "front request refused", 3, { 7 }, 0, 1004, false,
            { true, false, u"_SLPSSetFrontProcessWithOptions failed: 1004"_s, std::nullopt, std::nullopt } },
        { "window on another Space keeps the frontmost process", 3, { 7 }, 0, 0, false,
            { true, true, u"focused by SLPS targetSpaces=7 currentSpace=3 makeKeyDown=0 makeKeyUp=-3"_s, 3u, 42 } },
        { "window on the current Space", 3, { 3, 7 }, 0, 0, false,
            { true, true, u"focused by SLPS targetSpaces=3,7 currentSpace=3 makeKeyDown=0 makeKeyUp=-3"_s, 3u,
                std::nullopt } },
        { "window without Spaces", 3, {}, 0, 0, false,
            { true, true, u"focused by SLPS targetSpaces= currentSpace=3 makeKeyDown=0 makeKeyUp=-3"_s, 3u,
                std::nullopt } },
        { "no current Space", QVariant(), { 7 }, 0, 0, false,
            { true, true, u"focused by SLPS targetSpaces=7 currentSpace=nil makeKeyDown=0 makeKeyUp=-3"_s,
                std::nullopt, std::nullopt } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Fixture fixture;
        QVariantMap display { { u"Spaces"_s, QVariantList { space(3), space(7) } } };
        if (row.currentSpace.isValid())
            display.insert(u"Current Space"_s, space(row.currentSpace.toULongLong()));
        fixture.server.displays = QVariantList { display };
        fixture.server.spacesByWindow = { { 900, row.targetSpaces } };
        fixture.server.processStatus = row.processStatus;
        fixture.server.frontError = row.frontError;
        // The second record fails in every row that gets this far. The request still counts as
        // succeeded, and the -3 appears only in the detail text.
        fixture.server.postResults = { 0, -3 };
        if (row.removeHIServices)
            fixture.resolver->libraries.erase(kHIServices);
        EXPECT_EQ(fixture.make()->focusWindow(55, 900), row.expected);
        if (row.expected.succeeded) {
            EXPECT_EQ(fixture.server.frontOptions, (QList<quint32> { 0x200 }));
            EXPECT_EQ(fixture.server.frontProcesses, (QList<ProcessSerialNumber> { { 0, 55 } }));
            ASSERT_EQ(fixture.server.postedRecords.size(), 2);
            EXPECT_EQ(fixture.server.postedRecords[0][0x08], 1);
            EXPECT_EQ(fixture.server.postedRecords[1][0x08], 2);
        } else if (row.processStatus != 0 || row.removeHIServices) {
            EXPECT_TRUE(fixture.server.frontOptions.isEmpty());
        }
        // The key records may be sent only after the front request has been accepted.
        if (!row.expected.succeeded) {
            EXPECT_TRUE(fixture.server.postedRecords.isEmpty());
        }
    }
}

// Each row after the first breaks a single condition, so a forgotten check shows up as a request
// that should not have been made.
TEST(PrivateWindowServerTest, RestoreOriginConditions)
{
    struct Row
    {
        const char *name;
        std::optional<quint64> space;
        std::optional<qint32> front;
        qint32 target;
        bool hasFunction;
        qint32 processStatus;
        bool restores;
    };
    const std::vector<Row> rows {
        { "all conditions hold", 3, 42, 55, true, 0, true },
        { "no origin Space", std::nullopt, 42, 55, true, 0, false },
        { "no origin front process", 3, std::nullopt, 55, true, 0, false },
        { "front process is the target", 3, 55, 55, true, 0, false },
        { "no Space front function", 3, 42, 55, false, 0, false },
        { "process lookup fails", 3, 42, 55, true, -600, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Fixture fixture;
        if (!row.hasFunction)
            fixture.remove(kSkyLight, "SLSSpaceSetFrontPSN");
        fixture.server.processStatus = row.processStatus;
        // With Space 3, origin process 42 and target 55 the request has to name Space 3 and
        // process 42. The target serves only for the comparison: when it is the origin's front
        // process too, there is nothing to put back.
        fixture.make()->restoreOrigin(row.space, row.front, row.target);
        if (row.restores) {
            ASSERT_EQ(fixture.server.spaceFrontRequests.size(), 1);
            EXPECT_EQ(fixture.server.spaceFrontRequests[0].first, *row.space);
            EXPECT_EQ(fixture.server.spaceFrontRequests[0].second, (ProcessSerialNumber { 0, quint32(*row.front) }));
        } else {
            EXPECT_TRUE(fixture.server.spaceFrontRequests.isEmpty());
        }
    }
}

TEST(PrivateWindowServerTest, FrontmostReadUnderTheLockNeverWaitsForTheMainThread)
{
    // The focus request holds the lock while it reads the frontmost process; the main thread asks
    // for a snapshot at the same moment and waits for the lock. The read must not need main.
    Fixture fixture;
    fixture.server.displays = QVariantList { QVariantMap {
        { u"Current Space"_s, space(3) }, { u"Spaces"_s, QVariantList { space(3), space(7) } } } };
    fixture.server.spacesByWindow = { { 900, QVariantList { 7 } } };
    // These two flags form a handshake. The worker reports that it is inside the display query,
    // and the main thread reports that it is about to ask for its snapshot.
    std::atomic<bool> workerHoldsLock = false;
    std::atomic<bool> mainIsWaiting = false;
    const auto server = fixture.make();
    // The main thread's own snapshot also reads the displays and comes through here. It returns at
    // once, because waiting for itself would hang the test.
    fixture.server.onDisplaysRead = [&] {
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            return;
        workerHoldsLock = true;
        while (!mainIsWaiting)
            QThread::yieldCurrentThread();
        // mainIsWaiting is set just before the main thread calls spaceSnapshot(). The pause gives
        // it time to reach the lock, so that the worker reads the frontmost process while the main
        // thread is really blocked.
        QThread::msleep(20);
    };
    fixture.frontmost = 42;
    // The async policy forces a thread of its own. A deferred call would run only at get(), and
    // the loop below would then wait forever.
    auto worker = std::async(std::launch::async, [&] { return server->focusWindow(55, 900); });
    while (!workerHoldsLock)
        QThread::yieldCurrentThread();
    mainIsWaiting = true;
    server->spaceSnapshot();
    ASSERT_EQ(worker.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto result = worker.get();
    EXPECT_TRUE(result.succeeded);
    // The window is on Space 7 and the current Space is 3, so the origin's front process is
    // reported and the worker must have read it.
    EXPECT_EQ(result.originFrontProcessIdentifier, 42);
    // Not null proves that the callback ran. The comparison after it proves that it ran on a
    // thread other than the main one.
    EXPECT_NE(fixture.frontmostThread.load(), nullptr);
    EXPECT_NE(fixture.frontmostThread.load(), QThread::currentThreadId());
}

} // namespace
} // namespace pellix
