/*
 * Tests a store that keeps one record per window, keyed by process and window number. Records come
 * from direct reports, from reads of accessibility elements and from notifications, and workspace
 * events begin and end the observation of a process. A generation per process tells whether its
 * windows must be listed again: marking the process dirty raises it, and a reconciliation settles
 * it only when it names the current one. StoreFixture wires the store to in-memory fakes and a
 * manual clock, so ages are exact; the final test swaps in another executor to run two real
 * threads.
 */
#include "windows/ObservedWindowStore.h"
#include "fakes/FakeAccessibilityBackend.h"
#include "fakes/FakeAccessibilityObserverFactory.h"
#include "fakes/FakeRunningApplicationService.h"
#include "fakes/ManualExecutor.h"
#include "fakes/RecordingLogSink.h"
#include "windows/ActivationLog.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

using test::FakeAccessibilityBackend;
using test::FakeAccessibilityObserverFactory;
using test::FakeRunningApplicationService;
using test::ManualExecutor;
using test::RecordingLogSink;

// The names are converted to QString once, since the store and the fakes both compare them in that
// form.
const QString kTitleChanged = QString::fromUtf16(kAXTitleChangedNotification);
const QString kMoved = QString::fromUtf16(kAXMovedNotification);
const QString kResized = QString::fromUtf16(kAXResizedNotification);
const QString kDestroyed = QString::fromUtf16(kAXUIElementDestroyedNotification);
const QString kWindowCreated = QString::fromUtf16(kAXWindowCreatedNotification);
const QString kFocusedWindowChanged = QString::fromUtf16(kAXFocusedWindowChangedNotification);
const QString kMainWindowChanged = QString::fromUtf16(kAXMainWindowChangedNotification);

/// The element's window id is its number; an element without one (0) has none.
class ElementWindowNumbers final : public WindowNumberProviding
{
public:
    std::optional<qint64> windowNumber(const AccessibilityElement &element) override
    {
        if (element.window == 0 || element.window == withoutNumber)
            return std::nullopt;
        return qint64(element.window);
    }
    // Names one more window number to be refused, so that a test can have a real window without an
    // id. The default matches no window used here.
    quint32 withoutNumber = 0xFFFFFFFF;
};

/// Everything a store talks to, in memory, on a manual clock.
struct StoreFixture
{
    std::shared_ptr<FakeAccessibilityBackend> backend = std::make_shared<FakeAccessibilityBackend>();
    std::shared_ptr<FakeAccessibilityObserverFactory> observers = std::make_shared<FakeAccessibilityObserverFactory>();
    std::shared_ptr<ElementWindowNumbers> numbers = std::make_shared<ElementWindowNumbers>();
    std::shared_ptr<FakeRunningApplicationService> workspace = std::make_shared<FakeRunningApplicationService>();
    ManualExecutor executor;
    RecordingLogSink log;
    // Declared after the executor and the log, so it is destroyed before them. The store holds a
    // plain pointer to the executor, which must therefore live longer.
    std::unique_ptr<ObservedWindowStore> store;

    StoreFixture()
    {
        ObservedWindowStore::Dependencies dependencies;
        dependencies.backend = backend;
        dependencies.observerFactory = observers;
        dependencies.windowNumberProvider = numbers;
        // One fake plays both parts, so the list of running applications and the posted
        // notifications come from the same place.
        dependencies.runningApplications = workspace;
        dependencies.workspace = workspace;
        // The same executor is also the clock, so advance() moves the time that the store stamps
        // on its records.
        dependencies.mainExecutor = &executor;
        dependencies.clock = &executor;
        store = std::make_unique<ObservedWindowStore>(std::move(dependencies));
    }

    /// A standard window with a title and a frame, listed among the process's windows.
    AccessibilityElement window(
        qint32 pid, quint32 number, const QString &title = {}, std::optional<QRectF> frame = QRectF(10, 20, 300, 200))
    {
        const AccessibilityElement element = backend->addStandardWindow(pid, number);
        // A null title leaves the attribute unset, which is how a test gets a window whose title
        // cannot be read.
        if (!title.isNull())
            backend->set(element, u"AXTitle"_s, title);
        // The frame is stored as two attributes because the store reads position and size
        // separately; a test can then supply one without the other.
        if (frame) {
            backend->set(element, u"AXPosition"_s, frame->topLeft());
            backend->set(element, u"AXSize"_s, frame->size());
        }
        // The backend is handed the complete list each time, so the earlier windows of the process
        // are remembered here. The check keeps a window that is asked for twice from being listed
        // twice.
        auto &list = m_windows[pid];
        if (!list.contains(element))
            list.append(element);
        backend->setWindows(pid, list);
        return element;
    }

    // Keeps the order in which the store returns the records, which the ordering tests rely on.
    QList<qint64> numbersOf(qint32 pid) const
    {
        QList<qint64> result;
        for (const auto &record : store->observedWindows(pid))
            result.append(record.identity.windowNumber);
        return result;
    }

    QStringList activationLog() const { return log.messages(QString::fromUtf16(kApplicationActivationCategory)); }

    void advance(double seconds) { executor.advance(seconds); }

private:
    QHash<qint32, QList<AccessibilityElement>> m_windows;
};

RunningApplication regular(qint32 pid)
{
    return FakeRunningApplicationService::application(pid);
}

RunningApplication accessory(qint32 pid)
{
    return FakeRunningApplicationService::application(pid, ApplicationActivationPolicy::Accessory);
}

// ---- records ----

TEST(ObservedWindowStore, RecordWindowMergesAndTrimsAsReported)
{
    // One report about window 70 of process 7. The advance comes before the report, so times[i] is
    // the moment at which report i is made.
    struct Step
    {
        std::optional<QString> title;
        std::optional<QRectF> frame;
        double advance;
    };
    struct Row
    {
        const char *name;
        QList<Step> steps;
        bool exists;
        std::optional<QString> title;
        /// Index of the step whose time `lastSeen` must carry; -1 when no record.
        int lastSeenStep;
        /// Index of the step whose time the observation time must carry; -1 when none.
        int observedStep;
    };
    const QRectF frame(1, 2, 300, 200);
    // Two times are followed. The observation time moves with each report on a known window, while
    // lastSeen moves only when the title or the frame changes: with Inbox and the same frame
    // reported at 0 s and 1 s, lastSeen stays at 0 and the observation time becomes 1. A blank
    // title with no frame must not create a record at all.
    const QList<Row> rows = {
        { "blank title alone stores nothing, not even the observation time", { { u"   "_s, {}, 0 } }, false, {}, -1,
            -1 },
        { "title trimmed of blanks and line feed", { { u"  Inbox \n"_s, {}, 0 } }, true, u"Inbox"_s, 0, 0 },
        { "absent title keeps the stored one", { { u"Inbox"_s, {}, 0 }, { {}, frame, 1 } }, true, u"Inbox"_s, 1, 1 },
        { "new title replaces and stamps lastSeen", { { u"Inbox"_s, {}, 0 }, { u"Sent"_s, {}, 1 } }, true, u"Sent"_s, 1,
            1 },
        { "same title and frame again: lastSeen stays, observation moves",
            { { u"Inbox"_s, frame, 0 }, { u"Inbox"_s, frame, 1 } }, true, u"Inbox"_s, 0, 1 },
        { "empty report on a known window only moves the observation time", { { u"Inbox"_s, {}, 0 }, { {}, {}, 1 } },
            true, u"Inbox"_s, 0, 1 },
        { "a moved frame is a change", { { {}, frame, 0 }, { {}, frame.translated(0.5, 0), 1 } }, true, {}, 1, 1 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        StoreFixture f;
        QList<double> times;
        for (const Step &step : row.steps) {
            f.advance(step.advance);
            times.append(f.executor.now());
            f.store->recordWindow(7, 70, step.title, step.frame, std::nullopt);
        }
        const auto record = f.store->observedWindow({ 7, 70 });
        ASSERT_EQ(record.has_value(), row.exists);
        // Read before the early exit below, because a window without a record must have no
        // observation time either.
        const auto observedAt = f.store->lastObservedAt({ 7, 70 });
        if (row.observedStep < 0)
            EXPECT_FALSE(observedAt.has_value());
        else
            EXPECT_EQ(observedAt, times[row.observedStep]);
        if (!record)
            continue;
        EXPECT_EQ(record->title, row.title);
        EXPECT_EQ(record->lastSeen, times[row.lastSeenStep]);
    }
}

// Records seen at the same moment are ordered by ascending number, so 7 and 3 come out as 3, 7.
// One second later the touch makes 7 the most recent and puts it first.
TEST(ObservedWindowStore, OrderIsMostRecentlySeenFirstThenLowerNumberAndTouchMovesToFront)
{
    StoreFixture f;
    f.store->recordWindow(5, 7, u"seven"_s, {}, {});
    f.store->recordWindow(5, 3, u"three"_s, {}, {});
    // Window 1 would sort ahead of 3 if the process were ignored, so this record shows that the
    // listing is kept to one process.
    f.store->recordWindow(6, 1, u"other process"_s, {}, {});
    EXPECT_EQ(f.numbersOf(5), (QList<qint64> { 3, 7 }));

    f.advance(1);
    f.store->touchWindow(5, 7);
    EXPECT_EQ(f.numbersOf(5), (QList<qint64> { 7, 3 }));
    EXPECT_EQ(f.store->lastObservedAt({ 5, 7 }), f.executor.now());

    // A touch refreshes a record but does not create one for an unknown window.
    f.store->touchWindow(5, 99);
    EXPECT_FALSE(f.store->observedWindow({ 5, 99 }).has_value());
}

// An incremental pass removes a record only if it is missing from the observed set and was last
// observed more than 30 s ago. When all unobserved records are to go, age no longer matters and
// the observed set alone decides.
TEST(ObservedWindowStore, IncrementalReconcileDropsOnlyStaleUnobservedRecordsOfTheProcess)
{
    struct Row
    {
        const char *name;
        QSet<WindowIdentity> observed;
        bool removesAllUnobserved;
        QList<qint64> kept;
    };
    // Window 1 last observed 30.1 s ago, 2 29.9 s ago, 4 just now.
    const QList<Row> rows = {
        { "incremental, nothing observed", {}, false, { 2, 4 } },
        { "incremental, the stale one observed", { { 5, 1 } }, false, { 1, 2, 4 } },
        { "all unobserved go", {}, true, {} },
        { "all unobserved go, observed stay", { { 5, 2 }, { 5, 4 } }, true, { 2, 4 } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        StoreFixture f;
        f.store->recordWindow(5, 1, u"a"_s, {}, {});
        f.advance(0.2);
        f.store->recordWindow(5, 2, u"b"_s, {}, {});
        // This record shares its number with window 1 of process 5, so it would be lost if
        // reconciling looked at the number without the process.
        f.store->recordWindow(9, 1, u"other"_s, {}, {});
        f.advance(29.9);
        f.store->recordWindow(5, 4, u"d"_s, {}, {});
        f.store->reconcileWindows(5, row.observed, row.removesAllUnobserved);
        QList<qint64> kept = f.numbersOf(5);
        // The store lists the most recent window first, here 4 before 2; sorting leaves just the
        // question of which ones survived.
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, row.kept);
        EXPECT_TRUE(f.store->observedWindow({ 9, 1 }).has_value());
    }
}

TEST(ObservedWindowStore, ARecordObservedExactlyAtTheCutOffStaysAndAnEmptyReportKeepsItFresh)
{
    StoreFixture f;
    f.store->recordWindow(5, 1, u"a"_s, {}, {});
    f.advance(30);
    f.store->reconcileWindows(5, {}, false);
    EXPECT_TRUE(f.store->observedWindow({ 5, 1 }).has_value()) << "exactly 30 s";

    // Without a title or frame this changes nothing but the observation time, now 30 s. At 59 s
    // the record is therefore 29 s old and stays, and at 60.5 s it is 30.5 s old and goes.
    f.store->recordWindow(5, 1, {}, {}, {});
    f.advance(29);
    f.store->reconcileWindows(5, {}, false);
    EXPECT_TRUE(f.store->observedWindow({ 5, 1 }).has_value()) << "the empty report counted as an observation";

    f.advance(1.5);
    f.store->reconcileWindows(5, {}, false);
    EXPECT_FALSE(f.store->observedWindow({ 5, 1 }).has_value());
}

// A process needs a listing when it was never stamped, when it was marked dirty since the last
// accepted stamp, or when that stamp is older than the given age. The caller reads the generation
// before it lists the windows and hands it back afterwards, so a change during the listing is not
// lost.
TEST(ObservedWindowStore, ReconciliationFollowsTheGenerationAndTheMaximumAge)
{
    StoreFixture f;
    // An unknown process reports generation 0 and yet needs a listing, so the generation alone
    // does not tell whether a process is up to date.
    EXPECT_TRUE(f.store->needsReconciliation(5, 30));
    EXPECT_EQ(f.store->reconciliationGeneration(5), 0u);

    // Generation 0 for a process never marked dirty stamps it.
    f.store->markReconciled(5, 0);
    EXPECT_FALSE(f.store->needsReconciliation(5, 30));
    f.advance(30);
    EXPECT_FALSE(f.store->needsReconciliation(5, 30)) << "exactly the maximum age is still fresh";
    f.advance(0.1);
    EXPECT_TRUE(f.store->needsReconciliation(5, 30));

    // The stamp had just expired, so it is renewed first; the need that follows then comes from
    // the dirty mark and not from age.
    f.store->markReconciled(5, 0);
    f.store->markDirty(5);
    EXPECT_TRUE(f.store->needsReconciliation(5, 30));
    EXPECT_EQ(f.store->reconciliationGeneration(5), 1u);

    // A listing that read the generation before a change does not clear the flag.
    const quint64 before = f.store->reconciliationGeneration(5);
    f.store->markDirty(5);
    f.advance(1);
    // The generation went from 1 to 2 after it was read, so this stamp for 1 is out of date and
    // the process still needs a listing.
    f.store->markReconciled(5, before);
    EXPECT_TRUE(f.store->needsReconciliation(5, 30));
    f.store->markReconciled(5, f.store->reconciliationGeneration(5));
    EXPECT_FALSE(f.store->needsReconciliation(5, 30));
}

// ---- window reads ----

TEST(ObservedWindowStore, ReadingAWindowRecordsItAndRegistersItsNotificationsOnce)
{
    StoreFixture f;
    // The process needs an observer before its windows are read, since the window notifications
    // are registered on it.
    f.store->observeApplication(regular(5));
    const auto element = f.window(5, 50, u" Doc "_s);
    f.store->observeWindow(element, 5);
    // The second read finds the element registered already, so each of the four notifications
    // below must show a single attempt.
    f.store->observeWindow(element, 5);

    const auto record = f.store->observedWindow({ 5, 50 });
    ASSERT_TRUE(record);
    EXPECT_EQ(record->title, u"Doc"_s);
    EXPECT_EQ(record->frame, QRectF(10, 20, 300, 200));
    EXPECT_EQ(record->axElement, element);
    for (const QString &name : { kTitleChanged, kMoved, kResized, kDestroyed })
        EXPECT_EQ(f.observers->attempts(element, name), 1) << qPrintable(name);
    EXPECT_TRUE(f.store->isWindowElementRegistered({ 5, 50 }));
}

TEST(ObservedWindowStore, WindowReadEdgeCases)
{
    // The registrations field counts attempts for the window's own notifications; those of the
    // application are cleared before the read.
    struct Row
    {
        const char *name;
        std::function<AccessibilityElement(StoreFixture &)> prepare;
        bool recorded;
        bool hasFrame;
        bool dirty;
        int registrations;
    };
    const QList<Row> rows = {
        { "minimized: neither recorded, registered nor marked",
            [](StoreFixture &f) {
                auto e = f.window(5, 50, u"x"_s);
                f.backend->set(e, u"AXMinimized"_s, true);
                return e;
            },
            false, false, false, 0 },
        { "without a window number: marked, not recorded",
            [](StoreFixture &f) {
                f.numbers->withoutNumber = 50;
                return f.window(5, 50, u"x"_s);
            },
            false, false, true, 0 },
        { "position without size: recorded without a frame",
            [](StoreFixture &f) {
                auto e = f.window(5, 50, u"x"_s, std::nullopt);
                f.backend->set(e, u"AXPosition"_s, QPointF(1, 2));
                return e;
            },
            true, false, false, 4 },
        { "unreadable title: recorded without one", [](StoreFixture &f) { return f.window(5, 50); }, true, true, false,
            4 },
        { "AXMoved unsupported: marked once, registered element kept",
            [](StoreFixture &f) {
                auto e = f.window(5, 50, u"x"_s);
                // An unsupported notification counts as settled: the element is registered and the
                // second read does not try again, but the process is marked once.
                f.observers->answer(e, kMoved, AccessibilityError::NotificationUnsupported);
                return e;
            },
            true, true, true, 4 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        StoreFixture f;
        f.store->observeApplication(regular(5));
        // A fresh stamp makes the process clean, so the dirty column reflects the read alone.
        f.store->markReconciled(5, 0);
        const AccessibilityElement element = row.prepare(f);
        // Observing the application has registered its own notifications, which would otherwise be
        // added to the window's count.
        f.observers->clearRegistrations();
        f.store->observeWindow(element, 5);
        const auto record = f.store->observedWindow({ 5, 50 });
        EXPECT_EQ(record.has_value(), row.recorded);
        if (record) {
            EXPECT_EQ(record->frame.has_value(), row.hasFrame);
        }
        EXPECT_EQ(f.store->needsReconciliation(5, 30), row.dirty);
        EXPECT_EQ(f.observers->registrations().size(), row.registrations);
        // A second read of the same element registers nothing more.
        const quint64 generation = f.store->reconciliationGeneration(5);
        f.store->observeWindow(element, 5);
        EXPECT_EQ(f.observers->registrations().size(), row.registrations);
        // For a recorded window the second read must leave the generation alone as well; otherwise
        // repeated reads would keep the process permanently dirty.
        if (row.recorded) {
            EXPECT_EQ(f.store->reconciliationGeneration(5), generation);
        }
    }
}

// CannotComplete is treated as temporary. One such failure among the four leaves the whole element
// unregistered, and the next read goes through all of them again, including the three that had
// succeeded.
TEST(ObservedWindowStore, RegistrationFailuresAreLoggedAndRetried)
{
    StoreFixture f;
    f.store->observeApplication(regular(5));
    const auto element = f.window(5, 50, u"x"_s);
    f.observers->answer(element, kResized, AccessibilityError::CannotComplete);
    f.store->observeWindow(element, 5);
    EXPECT_FALSE(f.store->isWindowElementRegistered({ 5, 50 }));
    // The line carries the notification name and the numeric error, so the cause can be read from
    // the log.
    EXPECT_TRUE(f.activationLog().contains(u"windowObserver.addNotification AXResized=-25204"_s));
    const quint64 generation = f.store->reconciliationGeneration(5);
    EXPECT_GE(generation, 1u);

    f.observers->answer(element, kResized, AccessibilityError::Success);
    // Nothing is retried by itself; it takes another read of the window.
    f.store->observeWindow(element, 5);
    EXPECT_EQ(f.observers->attempts(element, kResized), 2);
    EXPECT_EQ(f.observers->attempts(element, kTitleChanged), 2) << "all four are tried again";
    EXPECT_TRUE(f.store->isWindowElementRegistered({ 5, 50 }));
}

// The read itself needs no observer, so the window is still recorded. Later changes to it could
// not be heard, however, and the mark makes sure that the process is listed again.
TEST(ObservedWindowStore, AWindowOfAProcessWithoutObserverIsRecordedAndMarksTheProcess)
{
    StoreFixture f;
    const auto element = f.window(5, 50, u"x"_s);
    f.store->markReconciled(5, 0);
    f.store->observeWindow(element, 5);
    EXPECT_TRUE(f.store->observedWindow({ 5, 50 }).has_value());
    EXPECT_TRUE(f.store->needsReconciliation(5, 30));
    EXPECT_TRUE(f.observers->registrations().isEmpty());
}

TEST(ObservedWindowStore, TitleMoveAndResizeNotificationsUpdateTheRecord)
{
    StoreFixture f;
    f.workspace->setApplications({ regular(5) });
    // Start gives process 5 its observer, through which the fake delivers the notifications below.
    f.store->start();
    const auto element = f.window(5, 50, u"Old"_s);
    f.store->observeWindow(element, 5);
    const double first = f.store->observedWindow({ 5, 50 })->lastSeen;

    f.advance(1);
    // Changing the backend does not reach the store by itself. The notification makes it read the
    // window again, and the new title comes from that read.
    f.backend->set(element, u"AXTitle"_s, u"New"_s);
    f.observers->deliver(5, element, kTitleChanged);
    auto record = f.store->observedWindow({ 5, 50 });
    EXPECT_EQ(record->title, u"New"_s);
    EXPECT_GT(record->lastSeen, first);

    // A move that ends where the window was changes nothing but marks the process.
    f.advance(1);
    // Stamped with the current generation, so the need found after the move can come only from the
    // move.
    f.store->markReconciled(5, f.store->reconciliationGeneration(5));
    const double seen = record->lastSeen;
    f.observers->deliver(5, element, kMoved);
    EXPECT_EQ(f.store->observedWindow({ 5, 50 })->lastSeen, seen);
    EXPECT_TRUE(f.store->needsReconciliation(5, 30));

    // Only the size changes, so the expected frame joins the old position 10, 20 with the new 640
    // by 480.
    f.backend->set(element, u"AXSize"_s, QSizeF(640, 480));
    f.observers->deliver(5, element, kResized);
    EXPECT_EQ(f.store->observedWindow({ 5, 50 })->frame, QRectF(10, 20, 640, 480));
}

TEST(ObservedWindowStore, ANotificationOnTheApplicationReadsItsFocusedWindowAndAllWindows)
{
    StoreFixture f;
    f.store->observeApplication(regular(5));
    const auto a = f.window(5, 50, u"a"_s);
    const auto b = f.window(5, 51, u"b"_s);
    // The role tells the store that the notification came from the application and not from one of
    // its windows.
    f.backend->set(AccessibilityElement::application(5), u"AXRole"_s, u"AXApplication"_s);
    // The focused window is b, so the record of a shows that the other windows are read too.
    f.backend->set(AccessibilityElement::application(5), u"AXFocusedWindow"_s, QVariant::fromValue(b));
    f.store->handleNotification(kTitleChanged, AccessibilityElement::application(5));
    EXPECT_TRUE(f.store->observedWindow({ 5, 50 }).has_value());
    EXPECT_TRUE(f.store->observedWindow({ 5, 51 }).has_value());
    Q_UNUSED(a);
}

TEST(ObservedWindowStore, AFocusChangeMakesTheWindowFirstOfItsApplication)
{
    struct Row
    {
        const char *name;
        bool onApplication;
        QString notification;
    };
    const QList<Row> rows = {
        { "focused window, on the window", false, kFocusedWindowChanged },
        { "main window, on the window", false, kMainWindowChanged },
        { "focused window, on the application", true, kFocusedWindowChanged },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        StoreFixture f;
        f.store->observeApplication(regular(5));
        const auto older = f.window(5, 50, u"a"_s);
        f.store->observeWindow(older, 5);
        f.advance(1);
        const auto newer = f.window(5, 60, u"b"_s);
        f.store->observeWindow(newer, 5);
        // The starting order must have 60 in front; otherwise the swap below would prove nothing.
        ASSERT_EQ(f.numbersOf(5), (QList<qint64> { 60, 50 }));

        // Time moves on so that the older window becomes strictly more recent than 60, and does
        // not come first merely because its lower number wins a tie.
        f.advance(1);
        // Needed by the row on the application, whose notification does not name a window; the
        // store has to ask which one has the focus.
        f.backend->set(AccessibilityElement::application(5), u"AXFocusedWindow"_s, QVariant::fromValue(older));
        f.store->handleNotification(row.notification, row.onApplication ? AccessibilityElement::application(5) : older);
        EXPECT_EQ(f.numbersOf(5), (QList<qint64> { 50, 60 }));
    }
}

TEST(ObservedWindowStore, ADestroyedWindowLosesItsRecordAndMarksItsProcess)
{
    StoreFixture f;
    f.store->observeApplication(regular(5));
    const auto element = f.window(5, 50, u"x"_s);
    f.store->observeWindow(element, 5);
    // Makes the process clean, so that both the ignored notification and the real one can be
    // judged by the mark they leave.
    f.store->markReconciled(5, f.store->reconciliationGeneration(5));

    // An element the store never recorded changes nothing.
    f.store->handleNotification(kDestroyed, AccessibilityElement::windowOf(5, 99));
    EXPECT_FALSE(f.store->needsReconciliation(5, 30));

    // The record, its registration and its observation time have to go together, or a new window
    // with the same number would inherit them.
    f.store->handleNotification(kDestroyed, element);
    EXPECT_FALSE(f.store->observedWindow({ 5, 50 }).has_value());
    EXPECT_FALSE(f.store->isWindowElementRegistered({ 5, 50 }));
    EXPECT_FALSE(f.store->lastObservedAt({ 5, 50 }).has_value());
    EXPECT_TRUE(f.store->needsReconciliation(5, 30));
}

// ---- application observation ----

TEST(ObservedWindowStore, StartWaitsForThePermissionAndInstallsWorkspaceObserversOnce)
{
    StoreFixture f;
    f.window(5, 50, u"x"_s);
    f.workspace->setApplications({ regular(5) });
    f.backend->trusted = false;
    // Without the permission, start leaves no trace and does not count as started, so it can be
    // called again once access is granted.
    f.store->start();
    EXPECT_FALSE(f.store->hasStarted());
    EXPECT_EQ(f.workspace->observerCount(), 0);
    EXPECT_FALSE(f.store->hasObserver(5));

    f.backend->trusted = true;
    f.store->start();
    EXPECT_TRUE(f.store->hasStarted());
    // Three matches the launch, activation and termination events that the store reacts to.
    EXPECT_EQ(f.workspace->observerCount(), 3);
    EXPECT_TRUE(f.store->hasObserver(5));
    EXPECT_TRUE(f.store->observedWindow({ 5, 50 }).has_value());

    // A second start installs nothing but observes the running applications again.
    const auto later = f.window(5, 51, u"y"_s);
    f.store->start();
    EXPECT_EQ(f.workspace->observerCount(), 3);
    EXPECT_EQ(f.store->workspaceObserverCount(), 3);
    EXPECT_TRUE(f.store->observedWindow({ 5, 51 }).has_value());
    // The observer made by the earlier start is reused; only the windows are read again.
    EXPECT_EQ(f.observers->creations(), 1);
    Q_UNUSED(later);
}

TEST(ObservedWindowStore, AccessoryApplicationsAreNotObservedAndStaleObserversArePruned)
{
    StoreFixture f;
    f.window(100, 1, u"a"_s);
    f.window(200, 2, u"b"_s);
    f.window(300, 3, u"accessory"_s);
    f.workspace->setApplications({ regular(100), regular(200), accessory(300) });
    f.store->start();
    EXPECT_TRUE(f.store->hasObserver(100));
    EXPECT_TRUE(f.store->hasObserver(200));
    EXPECT_FALSE(f.store->hasObserver(300));
    EXPECT_FALSE(f.store->observedWindow({ 300, 3 }).has_value()) << "an accessory's windows are not read";
    // Raises the generation of 200 above 0, so that the zero expected later shows that it was
    // cleared.
    f.store->markDirty(200);

    // 200 no longer runs as a regular application: every trace of it goes before 100 is observed.
    f.workspace->setApplications({ regular(100), accessory(200) });
    f.store->observeApplications({ regular(100) });
    EXPECT_TRUE(f.store->hasObserver(100));
    EXPECT_FALSE(f.store->hasObserver(200));
    // Forgetting the observer would not do; it must also be detached, or it would go on delivering
    // notifications.
    EXPECT_EQ(f.observers->attachedObservers(200), 0);
    EXPECT_TRUE(f.store->observedWindows(200).isEmpty());
    EXPECT_EQ(f.store->reconciliationGeneration(200), 0u);
    EXPECT_FALSE(f.store->isWindowElementRegistered({ 200, 2 }));
    // Pruning must not touch a process that is still regular.
    EXPECT_TRUE(f.store->observedWindow({ 100, 1 }).has_value());
}

// Each application notification settles on its own, unlike those of a window, where one failure
// repeats all four. Success, already registered and unsupported all settle it, and CannotComplete
// leaves it open for the next observation.
TEST(ObservedWindowStore, ApplicationNotificationsSettleByTheirResult)
{
    struct Row
    {
        const char *name;
        AccessibilityError answer;
        bool completed;
        int attemptsAfterTwoObservations;
        int logLines;
    };
    const QList<Row> rows = {
        { "success", AccessibilityError::Success, true, 1, 0 },
        { "already registered", AccessibilityError::NotificationAlreadyRegistered, true, 1, 0 },
        { "unsupported: stored once", AccessibilityError::NotificationUnsupported, true, 1, 1 },
        { "cannot complete: retried", AccessibilityError::CannotComplete, false, 2, 2 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        StoreFixture f;
        f.observers->answerEverywhere(kMainWindowChanged, row.answer);
        f.store->observeApplication(regular(5));
        const quint64 afterFirst = f.store->reconciliationGeneration(5);
        // Unsupported is settled and still raises the generation to 1, because the store will not
        // hear of that change.
        EXPECT_EQ(afterFirst,
            row.answer == AccessibilityError::Success || row.answer == AccessibilityError::NotificationAlreadyRegistered
                ? 0u
                : 1u);
        f.store->observeApplication(regular(5));
        const auto app = AccessibilityElement::application(5);
        EXPECT_EQ(f.observers->attempts(app, kMainWindowChanged), row.attemptsAfterTwoObservations);
        // The notification that had succeeded is not tried again, even in the row where its
        // neighbour is.
        EXPECT_EQ(f.observers->attempts(app, kWindowCreated), 1);
        EXPECT_EQ(f.store->completedApplicationNotifications(5).contains(kMainWindowChanged), row.completed);
        const QString line = u"windowObserver.addNotification AXMainWindowChanged="_s
            + QString::number(static_cast<qint32>(row.answer));
        // One line is written for each failed attempt, so the unsupported notification logs once
        // and the retried one twice.
        EXPECT_EQ(f.activationLog().count(line), row.logLines);
    }
}

TEST(ObservedWindowStore, ObserverCreationFailureIsLoggedAndRetried)
{
    StoreFixture f;
    f.observers->failCreation(5, AccessibilityError::CannotComplete);
    f.store->observeApplication(regular(5));
    EXPECT_FALSE(f.store->hasObserver(5));
    // Creation can fail even though the code says Success. The missing observer decides, and the
    // log then shows failed=0.
    f.observers->failCreation(6, AccessibilityError::Success);
    f.store->observeApplication(regular(6));
    EXPECT_EQ(f.activationLog(),
        (QStringList { u"windowObserver.create failed=-25204"_s, u"windowObserver.create failed=0"_s }));

    f.observers->allowCreation(5);
    // A failed creation leaves nothing behind, so observing the application again simply starts
    // over.
    f.store->observeApplication(regular(5));
    EXPECT_TRUE(f.store->hasObserver(5));
    EXPECT_EQ(f.observers->attachedObservers(5), 1);
}

TEST(ObservedWindowStore, WorkspaceNotificationsDriveTheObservation)
{
    StoreFixture f;
    // With nothing running at the start, all that follows comes from the posted notifications.
    f.workspace->setApplications({});
    f.store->start();

    // Launch of an accessory: windows recorded, nothing registered, dirty for each window.
    f.window(7, 70, u"a"_s);
    f.window(7, 71, u"b"_s);
    f.workspace->post(WorkspaceNotification::DidLaunchApplication, accessory(7));
    EXPECT_FALSE(f.store->hasObserver(7));
    EXPECT_EQ(f.numbersOf(7).size(), 2);
    // Two windows are read without an observer and each marks the process once, which gives
    // generation 2.
    EXPECT_EQ(f.store->reconciliationGeneration(7), 2u);
    EXPECT_TRUE(f.observers->registrations().isEmpty());

    // Launch of a regular application, then an activation: marked dirty, notifications retried.
    f.observers->answerEverywhere(kFocusedWindowChanged, AccessibilityError::CannotComplete);
    f.window(8, 80, u"c"_s);
    f.workspace->post(WorkspaceNotification::DidLaunchApplication, regular(8));
    EXPECT_TRUE(f.store->hasObserver(8));
    EXPECT_TRUE(f.store->isWindowElementRegistered({ 8, 80 }));
    f.observers->answerEverywhere(kFocusedWindowChanged, AccessibilityError::Success);
    // Clears the marks left by the launch, so the need seen after the activation belongs to the
    // activation.
    f.store->markReconciled(8, f.store->reconciliationGeneration(8));
    f.workspace->post(WorkspaceNotification::DidActivateApplication, regular(8));
    EXPECT_TRUE(f.store->needsReconciliation(8, 30));
    EXPECT_TRUE(f.store->completedApplicationNotifications(8).contains(kFocusedWindowChanged));

    // A notification without an application is ignored.
    f.workspace->post(WorkspaceNotification::DidTerminateApplication, std::nullopt);
    EXPECT_TRUE(f.store->hasObserver(8));

    // Termination: the observer is detached and every record goes.
    f.workspace->post(WorkspaceNotification::DidTerminateApplication, regular(8));
    EXPECT_FALSE(f.store->hasObserver(8));
    EXPECT_EQ(f.observers->attachedObservers(8), 0);
    EXPECT_TRUE(f.store->observedWindows(8).isEmpty());
    // The stamp is gone along with the records, so the process counts as one that was never
    // listed.
    EXPECT_TRUE(f.store->needsReconciliation(8, 30));
    f.observers->deliver(8, AccessibilityElement::windowOf(8, 80), kTitleChanged);
    EXPECT_TRUE(f.store->observedWindows(8).isEmpty()) << "a detached observer delivers nothing";
}

TEST(ObservedWindowStore, WorkspaceObserversDoNothingOnceTheStoreIsGone)
{
    StoreFixture f;
    f.store->start();
    f.store.reset();
    // The workspace outlives the store here. A callback that still reached it would create an
    // observer for process 8, so a count of zero shows that none did.
    f.workspace->post(WorkspaceNotification::DidLaunchApplication, regular(8));
    EXPECT_EQ(f.observers->creations(), 0);
}

/// A main executor for real threads: tasks run on the caller's thread, one at a time, like
/// synchronous hops to one main thread.
class SerializingMainExecutor final : public MainExecutor
{
public:
    void post(Task task) override { runOnMain(std::move(task)); }
    void runOnMain(Task task) override
    {
        // The mutex is recursive because a task may itself ask to run on the main thread; with a
        // plain mutex the same thread would then block on itself.
        std::lock_guard guard(m_mutex);
        task();
    }
    TimerHandle postAfter(double, Task) override { return {}; }
    // Neither thread counts as the main one, so both have to pass through the lock.
    bool isMainThread() const override { return false; }

private:
    std::recursive_mutex m_mutex;
};

TEST(ObservedWindowStore, ObservingOneApplicationFromTwoThreadsAtOnceKeepsOneObserver)
{
    StoreFixture f;
    // The fixture's own store uses the manual executor, so this test builds a second store around
    // the serializing one. The executor is declared first and so outlives the store that points to
    // it.
    SerializingMainExecutor main;
    ObservedWindowStore::Dependencies dependencies;
    dependencies.backend = f.backend;
    dependencies.observerFactory = f.observers;
    dependencies.windowNumberProvider = f.numbers;
    dependencies.runningApplications = f.workspace;
    dependencies.workspace = f.workspace;
    dependencies.mainExecutor = &main;
    dependencies.clock = &f.executor;
    ObservedWindowStore store(std::move(dependencies));

    // Both threads find no observer and make one each before either stores it.
    std::latch bothCreating(2);
    // Each creation waits until the other has arrived, which makes both threads miss the existing
    // observer on every run. This works only while observers are created outside runOnMain: if the
    // first thread waited with the mutex held, the second could not arrive and the test would
    // hang.
    f.observers->onCreate = [&bothCreating] { bothCreating.arrive_and_wait(); };
    std::thread mainThread([&] { store.observeApplication(regular(5)); });
    std::thread commandQueue([&] { store.observeApplication(regular(5)); });
    mainThread.join();
    commandQueue.join();
    // The callback refers to the local latch, so it is removed before the latch goes out of scope.
    f.observers->onCreate = nullptr;

    EXPECT_EQ(f.observers->creations(), 2);
    EXPECT_EQ(f.observers->everAttachedObservers(5), 1) << "the loser is never attached";
    EXPECT_EQ(f.observers->attachedObservers(5), 1);
    // The losing thread must notice that it lost before it registers anything, since notifications
    // on its discarded observer would not be delivered.
    EXPECT_EQ(f.observers->registrationsOnNeverAttachedObservers(), 0);
    // The three application notifications are settled once for the process, whichever thread won.
    EXPECT_EQ(store.completedApplicationNotifications(5).size(), 3);

    store.removeApplication(5);
    // A second observer left attached by the race would still show up here after the removal.
    EXPECT_EQ(f.observers->attachedObservers(5), 0);
}

} // namespace
} // namespace pellix
