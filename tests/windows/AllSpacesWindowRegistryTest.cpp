/*
 * These tests run AllSpacesWindowRegistry over in-memory fakes and check how it joins the window
 * server's list, the per-Space window numbers, accessibility elements and remembered records into
 * one list for a process. A fixture owns the fakes and shares them with the registry, so a test
 * fills them first, then asks for the list and compares windows, store calls and fetch counts.
 * Time is virtual and moves only through the fixture's clock, which matters because the Space
 * snapshot is cached. Later tests call the merging, sorting and describing steps directly.
 */
#include "fakes/FakeAccessibilityBackend.h"
#include "fakes/FakeWindowObservationStore.h"
#include "fakes/ManualExecutor.h"
#include "fakes/RecordingLogSink.h"
#include "windows/ActivationLog.h"
#include "windows/AllSpacesWindowRegistry.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

using test::FakeAccessibilityBackend;
using test::FakeWindowObservationStore;
using test::ManualExecutor;
using test::RecordingLogSink;

// The windows under test belong to process 5; process 6 appears in the tests as some other
// application whose windows must stay out.
constexpr qint32 kPid = 5;

// Builds one window description in the shape Core Graphics returns, a map keyed by the kCGWindow
// names. The defaults give an opaque, off-screen window on layer 0, so a test spells out only what
// it varies.
QVariantMap describe(qint64 number, qint32 owner, std::optional<QRectF> frame, const QString &title = {},
    bool onScreen = false, double alpha = 1.0, int layer = 0)
{
    QVariantMap map { { QString::fromUtf16(kCGWindowNumber), number }, { QString::fromUtf16(kCGWindowOwnerPID), owner },
        { QString::fromUtf16(kCGWindowLayer), layer }, { QString::fromUtf16(kCGWindowAlpha), alpha },
        { QString::fromUtf16(kCGWindowIsOnscreen), onScreen } };
    // Without a frame the bounds key is left out altogether, which differs from a zero-sized
    // rectangle: the size rule accepts a titled window whose frame is unknown.
    if (frame)
        map.insert(QString::fromUtf16(kCGWindowBounds),
            QVariantMap { { u"X"_s, frame->x() }, { u"Y"_s, frame->y() }, { u"Width"_s, frame->width() },
                { u"Height"_s, frame->height() } });
    // Only a null title omits the name key. A blank one such as two spaces is still inserted, so
    // tests can tell a missing title from one that has to be judged blank.
    if (!title.isNull())
        map.insert(QString::fromUtf16(kCGWindowName), title);
    return map;
}

// Answers both window queries from one list, so a window has the same description whether it is
// found by listing or by number, and counts the requests so a test can pin how many one listing
// costs.
class ScriptedWindowInfo final : public CGWindowInfoProviding
{
public:
    /// The full window list; descriptions are answered from it too.
    QList<QVariantMap> windows;
    // A default QVariant is invalid, so the window list comes from the windows field until a test
    // stores a value here. The override does not affect the descriptions.
    QVariant listOverride;
    int listRequests = 0;
    int descriptionRequests = 0;

    QVariant windowInfo(CGWindowListOption options) override
    {
        ++listRequests;
        // The exact match also rules out the on-screen-only option, with which windows on other
        // Spaces would be missing from the list.
        EXPECT_EQ(options, kCGWindowListExcludeDesktopElements);
        if (listOverride.isValid())
            return listOverride;
        QVariantList list;
        for (const QVariantMap &window : std::as_const(windows))
            list.append(window);
        return list;
    }

    QList<QVariantMap> windowDescriptions(const QList<quint32> &numbers) override
    {
        ++descriptionRequests;
        QList<QVariantMap> result;
        // Results follow the order of the requested numbers, and a number with no matching window
        // adds nothing, so the answer can be shorter than the request.
        for (const quint32 number : numbers)
            for (const QVariantMap &window : std::as_const(windows))
                if (window.value(QString::fromUtf16(kCGWindowNumber)).toLongLong() == qint64(number))
                    result.append(window);
        return result;
    }
};

// Hands back the elements in the order they were added and ignores the requested order, so the
// order seen in a result comes from the registry's own sorting.
class ScriptedSnapshotter final : public RunningApplicationWindowSnapshotting
{
public:
    QList<AccessibilityElement> elements;

    std::optional<AccessibilityElement> windowElement(qint32, qint64, qint32) override { return std::nullopt; }
    QList<AccessibilityElement> orderAccessibilityWindows(qint32, const QList<WindowOrderKey> &) override
    {
        return elements;
    }
};

class ScriptedWindowServer final : public PrivateWindowServerControlling
{
public:
    WindowServerSpaceSnapshot snapshot;
    QHash<quint32, QString> titles;
    int snapshotFetches = 0;

    WindowServerSpaceSnapshot spaceSnapshot() override
    {
        ++snapshotFetches;
        return snapshot;
    }
    // A number without an entry yields an empty list, meaning that its Spaces are unknown.
    QList<quint64> spaceIDsForWindow(quint32 number) override { return snapshot.spaceIDsByWindowID.value(number); }
    std::optional<QString> windowTitle(quint32 number) override
    {
        const auto found = titles.constFind(number);
        return found == titles.constEnd() ? std::nullopt : std::optional(*found);
    }
    PrivateWindowFocusResult focusWindow(qint32, quint32) override { return {}; }
    void restoreOrigin(std::optional<quint64>, std::optional<qint32>, qint32) override { }
};

// Maps elements to window numbers separately from the elements' own identity, which lets a test
// give two elements the same number or leave an element without one.
class ElementNumbers final : public WindowNumberProviding
{
public:
    QHash<AccessibilityElement, qint64> numbers;
    std::optional<qint64> windowNumber(const AccessibilityElement &element) override
    {
        const auto found = numbers.constFind(element);
        return found == numbers.constEnd() ? std::nullopt : std::optional(*found);
    }
};

/// One application (process 5) on four Spaces; Space 1 is the visible one.
struct RegistryFixture
{
    ManualExecutor clock;
    std::shared_ptr<ScriptedWindowInfo> info = std::make_shared<ScriptedWindowInfo>();
    std::shared_ptr<ScriptedSnapshotter> snapshotter = std::make_shared<ScriptedSnapshotter>();
    std::shared_ptr<ScriptedWindowServer> server = std::make_shared<ScriptedWindowServer>();
    std::shared_ptr<ElementNumbers> numbers = std::make_shared<ElementNumbers>();
    std::shared_ptr<FakeWindowObservationStore> store = std::make_shared<FakeWindowObservationStore>();
    std::shared_ptr<FakeAccessibilityBackend> backend = std::make_shared<FakeAccessibilityBackend>();
    // Declared last because it takes the shared fakes and a pointer to the clock: members are
    // built in order and destroyed in reverse, so the clock exists before the registry and
    // outlives it. The 0.25 is the time in seconds for which a Space snapshot is reused.
    AllSpacesWindowRegistry registry { { info, snapshotter, server, numbers, store, backend, {}, &clock, 0.25 } };

    RegistryFixture()
    {
        // The registry shares this server object, so values set after its construction still reach
        // it. Once a listing has cached the snapshot, though, later edits stay unseen until the
        // cache has aged out.
        server->snapshot.currentSpaceID = 1;
        server->snapshot.visibleSpaceIDs = { 1 };
        server->snapshot.spaceIndexesByID = { { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 4 } };
    }

    /// A window of the window server on the given Space.
    void addWindow(const QVariantMap &description, std::optional<quint64> space)
    {
        info->windows.append(description);
        // Without a Space the window appears in the window list only. With one, its number must go
        // into both the list of all Spaces and the per-window map, as the two are separate fields
        // of the snapshot.
        if (space) {
            const quint32 number = quint32(description.value(QString::fromUtf16(kCGWindowNumber)).toLongLong());
            server->snapshot.windowIDsInAllSpaces.append(number);
            server->snapshot.spaceIDsByWindowID.insert(number, { *space });
        }
    }

    // Registers the element in three places: the backend holds its attributes, the number provider
    // its window number, and the snapshotter makes it discoverable. The first argument identifies
    // the element and the second is the number reported for it; they differ when a test needs a
    // clash.
    AccessibilityElement addElement(quint32 window, qint64 number, const QString &title)
    {
        const AccessibilityElement element = backend->addStandardWindow(kPid, window);
        backend->set(element, u"AXTitle"_s, title);
        numbers->numbers.insert(element, number);
        snapshotter->elements.append(element);
        return element;
    }

    QList<TrackedWindow> list(const QList<WindowOrderKey> &order = {})
    {
        RunningApplication application;
        application.processIdentifier = kPid;
        return registry.windows(application, order);
    }
};

TEST(AllSpacesWindowRegistryTest, MergesTheFourSourcesAndKeepsTheStoreInLine)
{
    // Created before the registry runs so that it is in place to capture the summary line checked
    // at the end.
    RecordingLogSink sink;
    RegistryFixture f;
    const QRectF big(10, 20, 400, 300);
    // 50: window server and accessibility.
    f.addWindow(describe(50, kPid, big, u"cg fifty"_s, true), 1);
    const auto fifty = f.addElement(50, 50, u"  AX fifty "_s);
    // 51: window server only, on Space 3, titled only by the window server's title.
    f.addWindow(describe(51, kPid, big, u"  "_s), 3);
    f.server->titles.insert(51, u"server fifty-one"_s);
    // 52: accessibility only, Spaces unknown.
    const auto fiftyTwo = f.addElement(52, 52, u"AX fifty-two"_s);
    // 53: remembered, but gone from every Space: pruned.
    f.store->addRecord({ { kPid, 53 }, u"gone"_s, big, {}, 1 });
    // 54: remembered, still on Space 2 under this application but invisible: kept alive and listed.
    f.addWindow(describe(54, kPid, big, u"kept"_s, false, 0.0), 2);
    f.store->addRecord({ { kPid, 54 }, u"kept"_s, QRectF(0, 0, 300, 200), {}, 1 });
    // 55: remembered, on a Space, but now owned by another process: pruned.
    f.addWindow(describe(55, 6, big, u"other owner"_s), 2);
    f.store->addRecord({ { kPid, 55 }, u"moved"_s, big, {}, 1 });
    // Another application's window is never listed.
    f.addWindow(describe(60, 6, big, u"other app"_s, true), 1);

    // The order names 52, 50 and 51 but not 54, so 54 has to come last.
    const QList<TrackedWindow> windows = f.list({ { kPid, 52 }, { kPid, 50 }, { kPid, 51 } });

    ASSERT_EQ(windows.size(), 4);
    EXPECT_EQ(windows[0].identity.windowNumber, 52);
    EXPECT_EQ(windows[1].identity.windowNumber, 50);
    EXPECT_EQ(windows[2].identity.windowNumber, 51);
    EXPECT_EQ(windows[3].identity.windowNumber, 54);

    // Window 50 shows which source wins: the title is the accessibility one with its outer spaces
    // trimmed, not "cg fifty", while the frame comes from the window server.
    EXPECT_EQ(windows[1].source, TrackedWindowSource::merged);
    EXPECT_EQ(windows[1].title, u"AX fifty"_s);
    EXPECT_EQ(windows[1].frame, big);
    EXPECT_EQ(windows[1].axElement, fifty);
    EXPECT_TRUE(windows[1].isOnCurrentSpace);
    EXPECT_EQ(windows[1].spaceDescription, u"Current Space"_s);

    // The described title of 51 is only spaces, so it counts as missing and the separately queried
    // server title takes its place.
    EXPECT_EQ(windows[2].source, TrackedWindowSource::coreGraphics);
    EXPECT_EQ(windows[2].title, u"server fifty-one"_s);
    EXPECT_FALSE(windows[2].isOnCurrentSpace);
    EXPECT_EQ(windows[2].spaceIDs, (QList<quint64> { 3 }));
    EXPECT_EQ(windows[2].spaceDescription, u"Space 3"_s);
    EXPECT_FALSE(windows[2].axElement);

    // With no window-server entry there is no frame and no known Space, and a window known through
    // accessibility alone is then taken to be on the current Space.
    EXPECT_EQ(windows[0].source, TrackedWindowSource::accessibility);
    EXPECT_EQ(windows[0].axElement, fiftyTwo);
    EXPECT_FALSE(windows[0].frame);
    EXPECT_TRUE(windows[0].isOnCurrentSpace);
    EXPECT_EQ(windows[0].spaceDescription, u"Current Space"_s);

    // Alpha 0 keeps 54 out of the window-server entries, so the record supplies its data: the
    // frame is the remembered 300 by 200, not the described 400 by 300. Its Space still comes from
    // the snapshot.
    EXPECT_EQ(windows[3].source, TrackedWindowSource::observed);
    EXPECT_EQ(windows[3].title, u"kept"_s);
    EXPECT_EQ(windows[3].frame, QRectF(0, 0, 300, 200));
    EXPECT_EQ(windows[3].spaceDescription, u"Space 2"_s);

    // The sequence matters as well as the content: observation starts first, found windows are
    // recorded, windows still on a Space are refreshed with nil values, and reconciling comes
    // last. The keep list lacks 53 and 55, and all=true goes with a readable Space layout.
    EXPECT_EQ(f.store->calls(),
        (QStringList { u"observeApplications 5"_s, u"observeWindow 5:50"_s, u"observeWindow 5:52"_s,
            u"recordWindow 5:50 title=AX fifty frame=yes"_s, u"recordWindow 5:51 title=server fifty-one frame=yes"_s,
            u"observeWindow 5:52"_s, u"recordWindow 5:50 title=nil frame=nil"_s,
            u"recordWindow 5:51 title=nil frame=nil"_s, u"recordWindow 5:54 title=nil frame=nil"_s,
            u"reconcile 5 keep=5:50,5:51,5:52,5:54 all=true"_s }));
    // One listing asks for descriptions in a single batch and fetches the window list once,
    // however many windows there are.
    EXPECT_EQ(f.info->descriptionRequests, 1);
    EXPECT_EQ(f.info->listRequests, 1);
    // The counts by source add up to the total: 51 is cg, 52 is ax, 50 is merged and 54 is
    // observed.
    EXPECT_EQ(sink.messages(QString::fromUtf16(kApplicationActivationCategory)),
        (QStringList { u"windowRegistry.finish count=4 cg=1 ax=1 merged=1 observed=1"_s }));
}

TEST(AllSpacesWindowRegistryTest, WindowWithoutElementNeedsATitleAndASensibleSize)
{
    struct Row
    {
        const char *name;
        std::optional<QRectF> frame;
        QString title;
        bool listed;
    };
    // The limits are inclusive and apply to each side: 119 by 80 and 120 by 79 both fail, 120 by
    // 80 passes. A missing frame cannot fail the size test, but a title of whitespace fails at any
    // size.
    const std::vector<Row> rows {
        { "119 wide", QRectF(0, 0, 119, 80), u"t"_s, false },
        { "79 high", QRectF(0, 0, 120, 79), u"t"_s, false },
        { "120 by 80", QRectF(0, 0, 120, 80), u"t"_s, true },
        { "no frame, titled", std::nullopt, u"t"_s, true },
        { "blank title", QRectF(0, 0, 800, 600), u" \n"_s, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // From the window server alone...
        RegistryFixture f;
        f.addWindow(describe(70, kPid, row.frame, row.title), 2);
        EXPECT_EQ(f.list().size(), row.listed ? 1 : 0);
        // ...and from a record whose element is gone; a dropped window is recorded nowhere.
        RegistryFixture g;
        // With no Space indexes the layout counts as unreadable, so pruning leaves the record
        // alone. Otherwise 71, which is on no Space, would be removed before the size rule could
        // be tested.
        g.server->snapshot.spaceIndexesByID.clear();
        g.store->addRecord({ { kPid, 71 }, row.title, row.frame, AccessibilityElement::windowOf(kPid, 71), 1 });
        EXPECT_EQ(g.list().size(), row.listed ? 1 : 0);
        // Checks the shared rule directly against the same rows, so the function and both listing
        // paths cannot drift apart.
        EXPECT_EQ(passesWindowSizeRule(row.title, row.frame), row.listed);
        if (!row.listed) {
            EXPECT_FALSE(f.store->calls().join(u'\n').contains(u"recordWindow 5:70"_s));
        }
    }
    // A usable element lifts the rule: a tiny untitled window with an element is listed.
    RegistryFixture f;
    // Fails both halves of the rule, 10 by 10 and no title, so only the element added next can get
    // it listed.
    f.addWindow(describe(72, kPid, QRectF(0, 0, 10, 10)), 1);
    f.addElement(72, 72, {});
    ASSERT_EQ(f.list().size(), 1);
}

TEST(AllSpacesWindowRegistryTest, TwoElementsWithOneNumberGiveOneWindowFromTheFirst)
{
    RegistryFixture f;
    const auto first = f.addElement(80, 80, u"first"_s);
    // Element 81 reports number 80 as well. The number identifies a window, so the later element
    // is dropped rather than overwriting the first one's title.
    f.addElement(81, 80, u"second"_s);
    const QList<TrackedWindow> windows = f.list();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows[0].axElement, first);
    EXPECT_EQ(windows[0].title, u"first"_s);
    EXPECT_EQ(windows[0].source, TrackedWindowSource::accessibility);
}

TEST(AllSpacesWindowRegistryTest, PruningKeepsUnknownLayoutsAndUsesEligibleStoredElements)
{
    // Without a readable Space layout the store drops only what it would drop anyway.
    RegistryFixture f;
    f.server->snapshot = {};
    f.store->addRecord({ { kPid, 90 }, u"remembered"_s, QRectF(0, 0, 300, 300), {}, 1 });
    QList<TrackedWindow> windows = f.list();
    // An empty keep list together with all=false must not be read as "nothing is left"; otherwise
    // a failed Space query would wipe the remembered windows.
    EXPECT_TRUE(f.store->calls().contains(u"reconcile 5 keep= all=false"_s));
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows[0].source, TrackedWindowSource::observed);
    // Unlike a window found through accessibility, a merely remembered one with unknown Spaces is
    // not assumed to be on the current Space.
    EXPECT_FALSE(windows[0].isOnCurrentSpace);
    EXPECT_EQ(windows[0].spaceDescription, u"Other Space"_s);

    // A stored element counts only while it is eligible; without one the window is
    // window-server data and stays listed by its window-server title.
    RegistryFixture g;
    // Added to the backend directly, not through addElement, so the snapshotter never returns it
    // and the stored record is the only way to reach it.
    const auto element = g.backend->addStandardWindow(kPid, 91);
    g.addWindow(describe(91, kPid, QRectF(0, 0, 300, 300), u"cg title"_s), 1);
    g.store->addRecord({ { kPid, 91 }, u"stored"_s, {}, element, 1 });
    windows = g.list();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows[0].source, TrackedWindowSource::merged);
    EXPECT_EQ(windows[0].axElement, element);
    // Minimizing makes the stored element ineligible. The window then has to pass the title and
    // size rule on its own, which its 300 by 300 frame and window-server title do.
    g.backend->set(element, u"AXMinimized"_s, true);
    windows = g.list();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows[0].source, TrackedWindowSource::coreGraphics);
    EXPECT_EQ(windows[0].title, u"cg title"_s);
}

TEST(AllSpacesWindowRegistryTest, CoreGraphicsEntriesMergeByNumber)
{
    RegistryFixture f;
    f.server->snapshot.windowIDsInAllSpaces = { 100 };
    // The Space list's description: untitled, no frame, faint, off screen.
    const QList<QVariantMap> spaceList { describe(100, kPid, std::nullopt, {}, false, 0.2) };
    // The window list: the same window titled, framed, opaque, on screen; and windows to leave out.
    f.info->windows = { describe(100, kPid, QRectF(1, 2, 300, 200), u"titled"_s, true, 0.9),
        describe(101, kPid, QRectF(0, 0, 300, 200), u"menu"_s, true, 1.0, 101),
        describe(102, kPid, QRectF(0, 0, 300, 200), u"transparent"_s, true, 0.0),
        describe(103, 6, QRectF(0, 0, 300, 200), u"other"_s, true) };
    // A description without an owner cannot be matched to process 5, so it has to be skipped
    // rather than attributed to it.
    QVariantMap noOwner = describe(104, kPid, std::nullopt);
    noOwner.remove(QString::fromUtf16(kCGWindowOwnerPID));
    f.info->windows.append(noOwner);
    const QList<CoreGraphicsWindowSnapshot> merged = f.registry.coreGraphicsWindows(kPid, f.server->snapshot, spaceList);
    // Only 100 remains: 101 is on a non-zero layer, 102 is fully transparent, 103 belongs to
    // process 6 and 104 has no owner.
    ASSERT_EQ(merged.size(), 1);
    EXPECT_EQ(merged[0].windowID, 100);
    // The window list fills in what the Space entry lacked: alpha rises from 0.2 to 0.9, and
    // frame, title and on-screen state are taken over. The mark of having come from the Space list
    // survives the merge.
    EXPECT_DOUBLE_EQ(merged[0].alpha, 0.9);
    EXPECT_EQ(merged[0].frame, QRectF(1, 2, 300, 200));
    EXPECT_EQ(merged[0].title, u"titled"_s);
    EXPECT_TRUE(merged[0].isOnScreen);
    EXPECT_TRUE(merged[0].isFromSpaceList);

    // A window list that is not a list of maps adds nothing.
    f.info->listOverride = QVariantList { describe(100, kPid, std::nullopt), 5 };
    // The number 5 is not a map, and the result is empty even though a proper description of
    // window 100 comes before it.
    EXPECT_EQ(f.registry.coreGraphicsWindows(kPid, f.server->snapshot, {}).size(), 0);
}

TEST(AllSpacesWindowRegistryTest, SortPrecedence)
{
    const auto window = [](qint64 number, bool current, const QString &title) {
        TrackedWindow w;
        w.identity = { kPid, number };
        w.isOnCurrentSpace = current;
        w.title = title;
        return w;
    };
    struct Row
    {
        const char *name;
        QList<TrackedWindow> windows;
        QList<WindowOrderKey> order;
        QList<qint64> expected;
    };
    // Each row isolates one rule by making later rules point the other way. With the order 2, 1,
    // 2, window 2 ranks at position 0 and not 2, so it leads. In the last row 3 precedes 9
    // although its title sorts later, because titles are only tested for being blank, not
    // compared.
    const std::vector<Row> rows {
        { "order index first", { window(1, true, u"a"_s), window(2, false, {}) }, { { kPid, 2 }, { kPid, 1 } }, { 2, 1 } },
        { "indexed before unindexed", { window(1, true, u"a"_s), window(2, false, {}) }, { { kPid, 2 } }, { 2, 1 } },
        { "first occurrence counts", { window(1, true, u"a"_s), window(2, true, u"b"_s) },
            { { kPid, 2 }, { kPid, 1 }, { kPid, 2 } }, { 2, 1 } },
        { "same number, other process is not indexed", { window(1, false, {}), window(2, false, {}) },
            { { 6, 1 }, { kPid, 2 } }, { 2, 1 } },
        { "current Space next", { window(1, false, u"a"_s), window(2, true, {}) }, {}, { 2, 1 } },
        { "then titled", { window(1, false, u" "_s), window(2, false, u"b"_s) }, {}, { 2, 1 } },
        { "then number", { window(9, true, u"a"_s), window(3, true, u"b"_s) }, {}, { 3, 9 } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QList<TrackedWindow> windows = row.windows;
        AllSpacesWindowRegistry::sortWindows(windows, row.order);
        QList<qint64> numbers;
        for (const TrackedWindow &w : std::as_const(windows))
            numbers.append(w.identity.windowNumber);
        EXPECT_EQ(numbers, row.expected);
    }
}

TEST(AllSpacesWindowRegistryTest, SpaceDescriptions)
{
    // The IDs differ from their indexes, so a description that printed a raw ID, such as 13 in
    // place of 3, would fail.
    const QHash<quint64, int> indexes { { 11, 1 }, { 12, 2 }, { 13, 3 } };
    struct Row
    {
        QList<quint64> spaces;
        bool current;
        QString expected;
    };
    // Being current wins over any listed Space. Otherwise IDs become indexes, unknown ones drop
    // out and the rest are sorted, so 13 and 11 give "Spaces 1, 3". Singular or plural is decided
    // after dropping: 13 and 99 give "Space 3", while a repeated 12 is kept twice.
    const std::vector<Row> rows {
        { { 13 }, true, u"Current Space"_s },
        { {}, true, u"Current Space"_s },
        { { 13 }, false, u"Space 3"_s },
        { { 13, 11 }, false, u"Spaces 1, 3"_s },
        { { 12, 12 }, false, u"Spaces 2, 2"_s },
        { { 13, 99 }, false, u"Space 3"_s },
        { { 99 }, false, u"Other Space"_s },
        { {}, false, u"Other Space"_s },
    };
    for (const Row &row : rows)
        EXPECT_EQ(AllSpacesWindowRegistry::spaceDescription(row.spaces, row.current, indexes), row.expected)
            << row.expected.toStdString();
}

TEST(AllSpacesWindowRegistryTest, SpaceSnapshotIsReusedForAQuarterSecond)
{
    RegistryFixture f;
    f.list();
    EXPECT_EQ(f.server->snapshotFetches, 1);
    // At an age of 0.2 s the snapshot is within the 0.25 s limit, so the count stays at one.
    f.clock.advance(0.2);
    f.list();
    EXPECT_EQ(f.server->snapshotFetches, 1);
    f.clock.advance(0.1); // 0.3 s after the fetch
    f.list();
    EXPECT_EQ(f.server->snapshotFetches, 2);
    // The age counts from the fetch that filled the cache, not from the last reuse.
    f.clock.advance(0.2);
    // Reads the same cache that a listing uses. Its age is 0.2 s here and 0.3 s at the next call,
    // which therefore fetches again; if this reuse had restarted the age, it would be only 0.1 s
    // and the count would stay at two.
    f.registry.spaceSnapshot();
    f.clock.advance(0.1);
    f.registry.spaceSnapshot();
    EXPECT_EQ(f.server->snapshotFetches, 3);
}

} // namespace
} // namespace pellix
