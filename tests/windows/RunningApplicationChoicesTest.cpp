// The running applications and an application's windows as dynamic choices: listing rules,
// ordering, the caches that activation reads, and activation through the chosen-window paths.

#include "fakes/FakeChoiceWindowServices.h"
#include "fakes/FakeRunningApplicationService.h"
#include "fakes/FakeWindowObservationStore.h"
#include "fakes/RecordingLogSink.h"
#include "windows/AccessibilityApplicationWindowResolver.h"
#include "windows/ActivationTestFixtures.h"
#include "windows/ApplicationDynamicChoiceResolver.h"
#include "windows/ObservedTrackedWindows.h"
#include "windows/RunningApplicationsDynamicChoiceResolver.h"
#include "windows/WorkspaceRunningApplicationsResolver.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

using test::ActivatorFixture;
using test::FakeAllSpacesSnapshotter;
using test::FakeApplicationActivator;
using test::FakeRunningApplicationService;
using test::FakeWindowObservationStore;
using test::FakeWindowOrdering;
using test::RecordingLogSink;

// Builds a running application from the parts the listing rules look at. Each optional part can be
// left out separately, and the default policy is the one whose applications are listed.
RunningApplication application(qint32 pid, std::optional<QString> bundleIdentifier, std::optional<QString> name,
    std::optional<QUrl> bundleURL, ApplicationActivationPolicy policy = ApplicationActivationPolicy::Regular)
{
    RunningApplication result;
    result.processIdentifier = pid;
    result.bundleIdentifier = std::move(bundleIdentifier);
    result.localizedName = std::move(name);
    result.bundleURL = std::move(bundleURL);
    result.activationPolicy = policy;
    return result;
}

// Gives each item a new random id, so two items with the same action are still distinct items. The
// resolvers under test are chosen by plugin and action.
ConfigItem actionItem(const QString &pluginID, const QString &actionID, JSONObject params = {})
{
    ConfigItem item;
    item.id = QUuid::createUuid();
    item.name = u"Item"_s;
    item.type = ItemType::Action;
    item.action = ConfigAction { pluginID, actionID, std::move(params) };
    return item;
}

// The action the running-applications resolver answers to. Tests pass other actions to check that
// it keeps out of them.
const ConfigItem kSwitchItem = actionItem(u"core.running-apps"_s, u"switch"_s);

/// A choice without its label, as "id | title | detail | path", for comparing lists.
QString shown(const PluginDynamicChoice &choice)
{
    // An absent detail or path is shown as "-", while one that is present but empty leaves the
    // place blank. A line ending in "| " therefore means an empty path, not an absent one.
    return choice.id + u" | "_s + choice.title + u" | "_s + choice.detail.value_or(u"-"_s) + u" | "_s
        + choice.applicationPath.value_or(u"-"_s) + (choice.isRunningApplication ? u""_s : u" | not running"_s);
}

// No resolution and a resolution without choices both give an empty list. Tests for which the
// difference matters check has_value() as well.
QStringList shown(const std::optional<PluginDynamicChoiceResolution> &resolution)
{
    QStringList lines;
    if (resolution)
        for (const PluginDynamicChoice &choice : resolution->choices)
            lines.append(shown(choice));
    return lines;
}

/// The running-applications resolver over fakes, with the activation paths of the fixture.
struct RunningChoices
{
    // The members below have their initialisers run before this body, so the fakes already exist
    // here. The resolver shares them, which lets a test change their answers after construction.
    RunningChoices()
    {
        WorkspaceRunningApplicationsResolver::Dependencies dependencies;
        dependencies.runningApplicationProvider = applications;
        dependencies.windowOrderingProvider = ordering;
        dependencies.shownWindowOrderingProvider = shownOrdering;
        dependencies.allSpacesWindowSnapshotter = allSpaces;
        dependencies.windowObservationStore = store;
        dependencies.privateWindowServer = paths.server;
        // Accepts every element, so these tests see no window dropped for its kind. The
        // eligibility rule has a test of its own further down.
        dependencies.windowEligibility = [](const AccessibilityElement &) { return true; };
        // Two ways to act on a choice: the opener opens an application's bundle, and the window
        // activator brings a window or process forward through the fakes in paths.
        dependencies.applicationActivator = opener;
        dependencies.windowActivator = std::make_shared<RunningApplicationWindowActivator>(paths.activator());
        resolver = std::make_shared<WorkspaceRunningApplicationsResolver>(std::move(dependencies));
        choices = std::make_shared<RunningApplicationsDynamicChoiceResolver>(resolver);
    }

    // Supplies the fake window server, the fake desktop and the set of windows that count as gone
    // during activation.
    ActivatorFixture paths;
    std::shared_ptr<FakeRunningApplicationService> applications = std::make_shared<FakeRunningApplicationService>();
    std::shared_ptr<FakeWindowOrdering> ordering = std::make_shared<FakeWindowOrdering>();
    /// The windows shown on the current desktop.
    std::shared_ptr<FakeWindowOrdering> shownOrdering = std::make_shared<FakeWindowOrdering>();
    std::shared_ptr<FakeAllSpacesSnapshotter> allSpaces = std::make_shared<FakeAllSpacesSnapshotter>();
    std::shared_ptr<FakeWindowObservationStore> store = std::make_shared<FakeWindowObservationStore>();
    // Records the URLs it is asked to open, which is how a test tells opening an application from
    // bringing a running one forward.
    std::shared_ptr<FakeApplicationActivator> opener = std::make_shared<FakeApplicationActivator>();
    std::shared_ptr<WorkspaceRunningApplicationsResolver> resolver;
    std::shared_ptr<RunningApplicationsDynamicChoiceResolver> choices;
};

const QUrl kEditorURL = QUrl::fromLocalFile(u"/apps/org.ed.Editor.desktop"_s);
const QUrl kTermURL = QUrl::fromLocalFile(u"/apps/term.desktop"_s);

TEST(RunningApplicationChoicesTest, ListingNamesOrdersAndSkipsApplications)
{
    // Real files are needed because the identifier of an application without one is its bundle
    // path with symbolic links resolved.
    QTemporaryDir folder;
    const QString viewer = folder.filePath(u"viewer.desktop"_s);
    QFile(viewer).open(QIODevice::WriteOnly);
    const QString viewerLink = folder.filePath(u"link.desktop"_s);
    ASSERT_TRUE(QFile::link(viewer, viewerLink));
    // The folder's own path may contain links as well, so the expected identifier is the canonical
    // path and not the one the test wrote to.
    const QString resolvedViewer = QFileInfo(viewer).canonicalFilePath();

    RunningChoices f;
    // Process 40 is an accessory, 45 is prohibited and 50 has no bundle URL, so none of them is
    // listed. Process 60 has an empty URL, which is not the same as none, and stays. The
    // identifier of 20 is trimmed to "term.desktop", and its blank name gives way to "term", the
    // identifier without its ending.
    f.applications->setApplications({
        application(10, u"org.ed.Editor.desktop"_s, u"Editor"_s, kEditorURL),
        application(40, u"tray.desktop"_s, u"Tray"_s, QUrl::fromLocalFile(u"/apps/tray.desktop"_s),
            ApplicationActivationPolicy::Accessory),
        application(20, u"  term.desktop \n"_s, u"  "_s, kTermURL),
        application(50, u"nobundle.desktop"_s, u"No Bundle"_s, std::nullopt),
        application(30, std::nullopt, u"Viewer"_s, QUrl::fromLocalFile(viewerLink)),
        application(60, u" "_s, std::nullopt, QUrl()),
        application(45, u"daemon.desktop"_s, u"Daemon"_s, QUrl::fromLocalFile(u"/apps/daemon.desktop"_s),
            ApplicationActivationPolicy::Prohibited),
    });
    // The blanks and line breaks around titles and Space names are meant to be trimmed. After
    // trimming, window 101 has neither title nor Space name, so its row falls back to "Editor
    // Window 2" with "Editor" alone as detail.
    f.allSpaces->windowsByProcess = {
        { 10,
            { FakeAllSpacesSnapshotter::window(10, 100, u" Notes\n"_s, u"Space 3"_s),
                FakeAllSpacesSnapshotter::window(10, 101, u"  "_s, u"  "_s, false) } },
        { 20, { FakeAllSpacesSnapshotter::window(20, 200, u"shell"_s, u"Current Space"_s) } },
    };
    // Front to back. The terminal's window is in front, which moves process 20 ahead of process
    // 10. Applications without windows follow in the order they were reported: 30, then 60.
    f.ordering->keys = { { 20, 200 }, { 10, 101 }, { 10, 100 } };

    const auto resolution = f.choices->resolve(kSwitchItem);
    ASSERT_TRUE(resolution.has_value());
    EXPECT_EQ(resolution->title, u"Running Applications"_s);
    EXPECT_EQ(shown(resolution),
        (QStringList {
            // One window: the application, with where its window is as detail, like a window's.
            u"term.desktop | term | term \u00B7 Current Space | /apps/term.desktop"_s,
            // Two windows: one choice each, front to back; an untitled one is numbered by its place
            // in the application's list.
            u"10:101 | Editor Window 2 | Editor | /apps/org.ed.Editor.desktop"_s,
            u"10:100 | Notes | Editor \u00B7 Space 3 | /apps/org.ed.Editor.desktop"_s,
            // No bundle identifier: the resolved bundle path; no windows: one choice.
            resolvedViewer + u" | Viewer | Viewer | "_s + viewerLink,
            // Nothing to name it by: the process identifier.
            u"60 | 60 | 60 | "_s,
        }));
    EXPECT_EQ(f.ordering->fetches, 1);
    // Every listed window can be activated, also that of a single-window application.
    RecordingLogSink sink;
    // The list offers this window under the id "term.desktop", but the listing remembers it as
    // "20:200" too. Only the focus call is checked, since no successful answer was scripted.
    f.choices->activate(PluginDynamicChoice { u"20:200"_s, u"shell"_s, {}, {}, true, {} }, kSwitchItem);
    EXPECT_TRUE(sink.messages(u"Fake"_s).contains(u"server.focus 20:200"_s));
    // shown() leaves the shortcut labels out, so their presence is checked separately.
    for (const PluginDynamicChoice &choice : resolution->choices)
        EXPECT_TRUE(choice.shortcutLabel.has_value()) << choice.title.toStdString();
}

// The stacking order is asked for once per listing, however many applications there are. The
// costly listing over all Spaces runs only for processes whose windows the observation store does
// not vouch for.
TEST(RunningApplicationChoicesTest, WindowOrderIsFetchedOnceAndWindowListsOnlyWhenNeeded)
{
    struct Row
    {
        const char *name;
        // Processes whose records the store calls up to date. The store has no records in this
        // test, so such a process counts as having no windows, whatever the snapshotter would
        // report.
        QSet<qint32> fresh;
        int expectedFetches;
        QList<qint32> expectedAllSpacesListings;
        QStringList expectedIDs;
    };
    // In the last row process 10 is vouched for and gets one choice without windows. Process 20 is
    // listed and its window is in the stacking order, so the terminal comes first although it was
    // reported second.
    const std::vector<Row> rows = {
        { "every application needs a fresh listing: one fetch", {}, 1, { 10, 20 },
            { u"term.desktop"_s, u"10:100"_s, u"10:101"_s } },
        { "the store vouches for every application and knows no window: workspace order", { 10, 20 }, 1, {},
            { u"org.ed.Editor.desktop"_s, u"term.desktop"_s } },
        { "only the second needs one", { 10 }, 1, { 20 }, { u"term.desktop"_s, u"org.ed.Editor.desktop"_s } },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        RunningChoices f;
        f.applications->setApplications({ application(10, u"org.ed.Editor.desktop"_s, u"Editor"_s, kEditorURL),
            application(20, u"term.desktop"_s, u"Term"_s, kTermURL) });
        f.allSpaces->windowsByProcess = { { 10,
                                              { FakeAllSpacesSnapshotter::window(10, 100, u"a"_s),
                                                  FakeAllSpacesSnapshotter::window(10, 101, u"b"_s) } },
            { 20, { FakeAllSpacesSnapshotter::window(20, 200, u"c"_s) } } };
        f.ordering->keys = { { 20, 200 }, { 10, 100 }, { 10, 101 } };
        f.store->freshProcesses = row.fresh;

        const auto resolution = f.choices->resolve(kSwitchItem);
        ASSERT_TRUE(resolution.has_value());
        QStringList ids;
        for (const PluginDynamicChoice &choice : resolution->choices)
            ids.append(choice.id);
        EXPECT_EQ(ids, row.expectedIDs);
        EXPECT_EQ(f.ordering->fetches, row.expectedFetches);
        EXPECT_EQ(f.allSpaces->listedProcesses, row.expectedAllSpacesListings);
        // After a listing the store has to be told that the process is reconciled, with the
        // generation the fake hands out: ten times the process identifier, so 200 for process 20.
        // Processes that were not listed are not checked here.
        for (const qint32 pid : row.expectedAllSpacesListings)
            EXPECT_TRUE(f.store->calls().contains(
                u"markReconciled "_s + QString::number(pid) + u" generation="_s + QString::number(pid * 10)));
        // Process 10 is asked about in each row, also where the store then vouches for it. The age
        // limit is part of the logged call, so a changed limit fails here.
        EXPECT_TRUE(f.store->calls().contains(u"needsReconciliation 10 maximumAge=30"_s));
    }
}

TEST(RunningApplicationChoicesTest, ChoicesFollowTheStackingOrderWithTheSameDetailOnEveryRow)
{
    const QUrl viewerURL = QUrl::fromLocalFile(u"/apps/viewer.desktop"_s);
    // The editor's two windows on the desktop shown, the terminal full screen on another one (in
    // front of every window in the stacking list), the viewer's window known to the store only.
    const QString notes = u"10:100 | Notes | Editor \u00B7 Current Space | /apps/org.ed.Editor.desktop"_s;
    // The detail takes the same form on every row, application name and Space, whether a row
    // stands for a window or for a whole application.
    const QString dialog = u"10:101 | Find | Editor \u00B7 Current Space | /apps/org.ed.Editor.desktop"_s;
    const QString term = u"term.desktop | Term | Term \u00B7 Space 2 | /apps/term.desktop"_s;
    const QString viewer = u"viewer.desktop | Viewer | Viewer \u00B7 Space 3 | /apps/viewer.desktop"_s;
    // Takes two orders. The stacking list covers windows on all Spaces, while the other has just
    // those shown on the current desktop and takes precedence.
    struct Row
    {
        const char *name;
        QList<WindowOrderKey> stacking;
        QList<WindowOrderKey> shown;
        QStringList expected;
    };
    // In the first row the stacking order puts 20:200 in front, yet 10:101 and 10:100 are shown
    // here and go first. The rest keep their stacking order, 20:200 before 30:300. In the third
    // row nothing is shown, so the stacking order decides alone and the editor's two windows are
    // separated by the terminal.
    const std::vector<Row> rows = {
        { "windows shown here first, front to back; a full-screen window elsewhere after them",
            { { 20, 200 }, { 10, 101 }, { 30, 300 }, { 10, 100 } }, { { 10, 101 }, { 10, 100 } },
            { dialog, notes, term, viewer } },
        { "one application's dialog behind its main window is listed behind it",
            { { 10, 100 }, { 20, 200 }, { 10, 101 }, { 30, 300 } }, { { 10, 100 }, { 10, 101 } },
            { notes, dialog, term, viewer } },
        { "nothing shown here: the stacking order alone", { { 30, 300 }, { 10, 100 }, { 20, 200 }, { 10, 101 } }, {},
            { viewer, notes, term, dialog } },
        { "no window order: the workspace order", {}, {}, { notes, dialog, term, viewer } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        RunningChoices f;
        f.applications->setApplications({ application(10, u"org.ed.Editor.desktop"_s, u"Editor"_s, kEditorURL),
            application(20, u"term.desktop"_s, u"Term"_s, kTermURL),
            application(30, u"viewer.desktop"_s, u"Viewer"_s, viewerURL) });
        f.allSpaces->windowsByProcess = {
            { 10,
                { FakeAllSpacesSnapshotter::window(10, 100, u"Notes"_s, u"Current Space"_s),
                    FakeAllSpacesSnapshotter::window(10, 101, u"Find"_s, u"Current Space"_s) } },
            { 20, { FakeAllSpacesSnapshotter::window(20, 200, u"shell"_s, u"Space 2"_s) } },
        };
        // Process 30 is vouched for, so it is not listed and its window has to come from the store
        // record added next.
        f.store->freshProcesses = { 30 };
        f.store->addRecord({ { 30, 300 }, u"picture"_s, std::nullopt, AccessibilityElement::windowOf(30, 300), 0 });
        f.paths.server->snapshot.currentSpaceID = 1;
        f.paths.server->snapshot.visibleSpaceIDs = { 1 };
        // Turns a Space number into the number in its label. Window 300 is on Space 3, whose index
        // is 3, which gives the "Space 3" of the viewer's row.
        f.paths.server->snapshot.spaceIndexesByID = { { 1, 1 }, { 2, 2 }, { 3, 3 } };
        f.paths.server->snapshot.spaceIDsByWindowID = { { 300, { 3 } } };
        f.ordering->keys = row.stacking;
        // In the rows where this list is empty the stacking list has to be enough, and with both
        // empty the order of the running applications stands.
        f.shownOrdering->keys = row.shown;

        EXPECT_EQ(shown(f.choices->resolve(kSwitchItem)), row.expected);
    }
}

// An application known by its window class and program path, without a bundle identifier. A choice
// for the whole application then has the program path as its id, such as "/usr/bin/beta".
RunningApplication classApplication(qint32 pid, const QString &windowClass, const QString &program)
{
    RunningApplication result = application(pid, std::nullopt, windowClass, QUrl::fromLocalFile(program));
    result.windowClass = windowClass;
    return result;
}

/// The calls the activation paths made, as the fakes log them.
QStringList activationCalls(RecordingLogSink &sink, const RunningChoices &f)
{
    // The lines are grouped by source, not by time: first the logged calls, then desktop
    // activations, then opened files. A test can therefore check whether a call was made, but not
    // the order across the groups.
    QStringList calls = sink.messages(u"Fake"_s);
    for (const auto &[pid, options] : std::as_const(f.paths.desktop->activations))
        calls.append(u"desktop.activate "_s + QString::number(pid));
    for (const QUrl &url : std::as_const(f.opener->opened))
        calls.append(u"open "_s + url.toLocalFile());
    return calls;
}

// Several processes can make up one application. Their windows are counted together: two or more
// give one choice per window, and a single one gives one choice for the application, whichever
// process owns it.
TEST(RunningApplicationChoicesTest, ProcessesOfOneEntryOrWindowClassAreOneApplication)
{
    const QUrl xtermURL = QUrl::fromLocalFile(u"/apps/xterm.desktop"_s);
    struct Row
    {
        const char *name;
        QList<RunningApplication> applications;
        QList<TrackedWindow> windows;
        QList<WindowOrderKey> frontToBack;
        QStringList expected;
    };
    using Window = FakeAllSpacesSnapshotter;
    // The first row has one window in each of three processes. Sorted front to back they run 71,
    // 72, 70, so the order follows the windows and not the processes. In the last row process 50
    // has no window and 51 has one, which makes one window in total and thus a single choice for
    // the application.
    const std::vector<Row> rows = {
        { "terminal processes of one entry: their windows, front to back across processes",
            { application(70, u"xterm.desktop"_s, u"XTerm"_s, xtermURL),
                application(71, u"xterm.desktop"_s, u"XTerm"_s, xtermURL),
                application(72, u"xterm.desktop"_s, u"XTerm"_s, xtermURL) },
            { Window::window(70, 700, u"one"_s, u"Space 2"_s), Window::window(71, 710, u"two"_s, u"Current Space"_s),
                Window::window(72, 720, u"three"_s, u"Space 4"_s) },
            { { 71, 710 }, { 72, 720 }, { 70, 700 } },
            { u"71:710 | two | XTerm \u00B7 Current Space | /apps/xterm.desktop"_s,
                u"72:720 | three | XTerm \u00B7 Space 4 | /apps/xterm.desktop"_s,
                u"70:700 | one | XTerm \u00B7 Space 2 | /apps/xterm.desktop"_s } },
        { "without an entry, one window class is one application",
            { classApplication(80, u"XClock"_s, u"/usr/bin/xclock"_s),
                classApplication(81, u"XClock"_s, u"/usr/bin/xclock"_s) },
            { Window::window(80, 800, u"clock a"_s), Window::window(81, 810, u"clock b"_s) },
            { { 81, 810 }, { 80, 800 } },
            { u"81:810 | clock b | XClock \u00B7 Current Space | /usr/bin/xclock"_s,
                u"80:800 | clock a | XClock \u00B7 Current Space | /usr/bin/xclock"_s } },
        { "two window classes without an entry stay two applications",
            { classApplication(90, u"Alpha"_s, u"/usr/bin/alpha"_s), classApplication(91, u"Beta"_s, u"/usr/bin/beta"_s) },
            { Window::window(90, 900, u"a"_s), Window::window(91, 910, u"b"_s) },
            { { 91, 910 }, { 90, 900 } },
            { u"/usr/bin/beta | Beta | Beta \u00B7 Current Space | /usr/bin/beta"_s,
                u"/usr/bin/alpha | Alpha | Alpha \u00B7 Current Space | /usr/bin/alpha"_s } },
        { "a process of two windows and another of one",
            { application(60, u"org.ed.Editor.desktop"_s, u"Editor"_s, kEditorURL),
                application(61, u"org.ed.Editor.desktop"_s, u"Editor"_s, kEditorURL) },
            { Window::window(60, 600, u"a"_s), Window::window(60, 601, u"b"_s), Window::window(61, 610, u"c"_s) },
            { { 61, 610 }, { 60, 601 }, { 60, 600 } },
            { u"61:610 | c | Editor \u00B7 Current Space | /apps/org.ed.Editor.desktop"_s,
                u"60:601 | b | Editor \u00B7 Current Space | /apps/org.ed.Editor.desktop"_s,
                u"60:600 | a | Editor \u00B7 Current Space | /apps/org.ed.Editor.desktop"_s } },
        { "one window among the processes: one application choice",
            { application(50, u"term.desktop"_s, u"Term"_s, kTermURL),
                application(51, u"term.desktop"_s, u"Term"_s, kTermURL) },
            { Window::window(51, 510, u"shell"_s) },
            { { 51, 510 } },
            { u"term.desktop | Term | Term \u00B7 Current Space | /apps/term.desktop"_s } },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        RunningChoices f;
        f.applications->setApplications(row.applications);
        // Sorts the windows to their owners by the process in their identity. Looking up a process
        // that has no entry creates an empty list first.
        for (const TrackedWindow &window : row.windows)
            f.allSpaces->windowsByProcess[window.identity.processIdentifier].append(window);
        f.ordering->keys = row.frontToBack;
        // Activation reports success only when the server does, so the fake has to be told to
        // succeed before the choices are activated.
        f.paths.server->focusAnswer = { .attempted = true,
            .succeeded = true,
            .detail = u"ok"_s,
            .originSpaceID = 1,
            .originFrontProcessIdentifier = std::nullopt };

        const auto resolution = f.choices->resolve(kSwitchItem);
        ASSERT_TRUE(resolution.has_value());
        EXPECT_EQ(shown(resolution), row.expected);

        // Every window choice is activated through the process that owns its window.
        for (const PluginDynamicChoice &choice : resolution->choices) {
            // Window choices have ids of the form process:window. An id without a colon stands for
            // an application and is not expected to name a single focus target here.
            if (!choice.id.contains(u':'))
                continue;
            RecordingLogSink sink;
            EXPECT_EQ(f.choices->activate(choice, kSwitchItem), u"Activated: "_s + choice.title);
            const QStringList calls = activationCalls(sink, f);
            // The id of the choice doubles as the expected target: choosing "72:720" has to focus
            // window 720 of process 72, not another process of the same entry.
            EXPECT_TRUE(calls.contains(u"server.focus "_s + choice.id)) << calls.join(u'\n').toStdString();
        }
    }
}

// Separates two kinds of choice. One that names a window fails once that window is gone, even if
// its process or sister processes run on. One that names an application falls back from its window
// to its process, then to another process of the same application, and finally to opening the
// bundle.
TEST(RunningApplicationChoicesTest, AStaleChoiceNeverActivatesSomethingElse)
{
    // Three terminals of one entry, and an editor whose one window is its choice.
    const QUrl xtermURL = QUrl::fromLocalFile(u"/apps/xterm.desktop"_s);
    // What happens between listing and activation. The choices are not listed again, so activation
    // has to notice the change by itself.
    enum class Change { None, WindowClosed, ProcessQuit, EditorWindowClosed, EditorQuit, EditorMovedToAnotherProcess };
    struct Row
    {
        const char *name;
        QString choiceID;
        QString title;
        Change change;
        QString expected;
        /// The call that must have happened ("" for none), and one that must not.
        QString expectedCall;
        QString forbiddenCall;
    };
    // The calls are matched as parts of the log text. "desktop.activate" therefore rules out
    // bringing any process forward, while "desktop.activate 61" asks for that particular one.
    const std::vector<Row> rows = {
        { "a listed terminal window", u"71:710"_s, u"two"_s, Change::None, u"Activated: two"_s,
            u"server.focus 71:710"_s, u"desktop.activate"_s },
        { "its window closed while its process runs on", u"71:710"_s, u"two"_s, Change::WindowClosed,
            u"Failed to activate: two"_s, u""_s, u"desktop.activate"_s },
        { "its process quit, the other terminals run", u"71:710"_s, u"two"_s, Change::ProcessQuit,
            u"Failed to activate: two"_s, u""_s, u"server.focus"_s },
        { "the editor's one window", u"org.ed.Editor.desktop"_s, u"Editor"_s, Change::None,
            u"Activated: Editor"_s, u"server.focus 60:600"_s, u"open"_s },
        { "the editor's window closed: the editor itself", u"org.ed.Editor.desktop"_s, u"Editor"_s,
            Change::EditorWindowClosed, u"Activated: Editor"_s, u"desktop.activate 60"_s, u"server.focus"_s },
        { "the editor quit: its bundle opens", u"org.ed.Editor.desktop"_s, u"Editor"_s, Change::EditorQuit,
            u"Activated: Editor"_s, u"open /apps/org.ed.Editor.desktop"_s, u"desktop.activate"_s },
        { "the editor runs on in another process only", u"org.ed.Editor.desktop"_s, u"Editor"_s,
            Change::EditorMovedToAnotherProcess, u"Activated: Editor"_s, u"desktop.activate 61"_s, u"open"_s },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        RunningChoices f;
        const RunningApplication editor = application(60, u"org.ed.Editor.desktop"_s, u"Editor"_s, kEditorURL);
        // The order matters to the changes below: index 1 is terminal process 71, and the editor
        // is last so that removeLast() takes it out.
        QList<RunningApplication> running = { application(70, u"xterm.desktop"_s, u"XTerm"_s, xtermURL),
            application(71, u"xterm.desktop"_s, u"XTerm"_s, xtermURL),
            application(72, u"xterm.desktop"_s, u"XTerm"_s, xtermURL), editor };
        f.applications->setApplications(running);
        f.allSpaces->windowsByProcess = {
            { 70, { FakeAllSpacesSnapshotter::window(70, 700, u"one"_s) } },
            { 71, { FakeAllSpacesSnapshotter::window(71, 710, u"two"_s) } },
            { 72, { FakeAllSpacesSnapshotter::window(72, 720, u"three"_s) } },
            { 60, { FakeAllSpacesSnapshotter::window(60, 600, u"Notes"_s) } },
        };
        f.paths.server->focusAnswer = { .attempted = true,
            .succeeded = true,
            .detail = u"ok"_s,
            .originSpaceID = 1,
            .originFrontProcessIdentifier = std::nullopt };
        // The desktop's view of which processes run is separate from the list of running
        // applications. A change that ends a process has to update both, or the two fakes
        // contradict each other.
        f.paths.desktop->runningProcesses = { 60, 70, 71, 72 };
        const auto resolution = f.choices->resolve(kSwitchItem);
        ASSERT_TRUE(resolution.has_value());
        // Three terminal windows and one choice for the editor, whose single window is folded into
        // it.
        ASSERT_EQ(resolution->choices.size(), 4);

        switch (row.change) {
        case Change::None:
            break;
        case Change::WindowClosed:
            // The window disappears on the activation side only. The snapshotter still reports it,
            // which does not matter because nothing is listed again.
            f.paths.goneWindows->insert({ 71, 710 });
            break;
        // The window goes with its process, so the window set, the desktop and the application
        // list all change together.
        case Change::ProcessQuit:
            f.paths.goneWindows->insert({ 71, 710 });
            f.paths.desktop->runningProcesses.remove(71);
            running.removeAt(1);
            break;
        case Change::EditorWindowClosed:
            f.paths.goneWindows->insert({ 60, 600 });
            break;
        case Change::EditorQuit:
            f.paths.goneWindows->insert({ 60, 600 });
            f.paths.desktop->runningProcesses.remove(60);
            running.removeLast();
            break;
        // The editor is replaced by a process with the same bundle identifier but the identifier
        // 61. The remembered process 60 is of no use then, and activation has to find 61 in place
        // of opening the bundle.
        case Change::EditorMovedToAnotherProcess: {
            f.paths.goneWindows->insert({ 60, 600 });
            f.paths.desktop->runningProcesses.remove(60);
            running.removeLast();
            RunningApplication other = editor;
            other.processIdentifier = 61;
            running.append(other);
            f.paths.desktop->runningProcesses.insert(61);
            break;
        }
        }
        // Set after the listing, so the resolver sees the new applications only if it asks again
        // during activation.
        f.applications->setApplications(running);

        // Created after the listing, so the recorded calls belong to this activation.
        RecordingLogSink sink;
        EXPECT_EQ(f.choices->activate(PluginDynamicChoice { row.choiceID, row.title, {}, {}, true, {} }, kSwitchItem),
            row.expected);
        const QString calls = activationCalls(sink, f).join(u'\n');
        // An empty text asks for no particular call. Such rows rely on the failure message and the
        // forbidden call.
        if (!row.expectedCall.isEmpty()) {
            EXPECT_TRUE(calls.contains(row.expectedCall)) << calls.toStdString();
        }
        EXPECT_FALSE(calls.contains(row.forbiddenCall)) << calls.toStdString();
        // No other terminal is ever brought forward in a terminal's place.
        for (const QString &other : { u"70"_s, u"72"_s })
            EXPECT_FALSE(calls.contains(u"focus "_s + other) || calls.contains(u"activate "_s + other))
                << calls.toStdString();
    }
}

// Activation looks an id up in what the last listing left behind, and a new listing replaces that
// completely. A failure gives a message, while no answer at all means that the action belongs to
// somebody else.
TEST(RunningApplicationChoicesTest, ActivationAnswersFromTheLastListing)
{
    struct Row
    {
        const char *name;
        ConfigItem item;
        QString choiceID;
        // Lists once more with only the terminal running. The id "10:100" was valid before and has
        // to be unknown afterwards.
        bool listsAgainWithoutTheEditor;
        std::optional<QString> expected;
    };
    const std::vector<Row> rows = {
        { "a listed window", kSwitchItem, u"10:100"_s, false, u"Activated: Notes"_s },
        { "an id no listing produced", kSwitchItem, u"10:999"_s, false, u"Failed to activate: Notes"_s },
        { "a window of a list replaced since", kSwitchItem, u"10:100"_s, true, u"Failed to activate: Notes"_s },
        { "another action is not this resolver's", actionItem(u"core.running-apps"_s, u"other"_s), u"10:100"_s,
            false, std::nullopt },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        RunningChoices f;
        f.applications->setApplications({ application(10, u"org.ed.Editor.desktop"_s, u"Editor"_s, kEditorURL) });
        // Two windows are needed, so that they are offered as separate choices with window ids and
        // not folded into one for the application.
        f.allSpaces->windowsByProcess.insert(10,
            { FakeAllSpacesSnapshotter::window(10, 100, u"Notes"_s),
                FakeAllSpacesSnapshotter::window(10, 101, u"Other"_s) });
        f.paths.server->focusAnswer = { .attempted = true,
            .succeeded = true,
            .detail = u"ok"_s,
            .originSpaceID = 1,
            .originFrontProcessIdentifier = std::nullopt };
        ASSERT_TRUE(f.choices->resolve(kSwitchItem).has_value());
        if (row.listsAgainWithoutTheEditor) {
            f.applications->setApplications({ application(20, u"term.desktop"_s, u"Term"_s, kTermURL) });
            ASSERT_TRUE(f.choices->resolve(kSwitchItem).has_value());
        }
        // The title in the answer comes from the choice passed in, not from the listing. That is
        // why the unknown id "10:999" is still reported as "Notes".
        EXPECT_EQ(f.choices->activate(PluginDynamicChoice { row.choiceID, u"Notes"_s, {}, {}, true, {} }, row.item),
            row.expected);
    }
}

// This resolver is built without a count of window changes, so a refresh of its own action lists
// again. The answer is the full new list of choices, not the difference.
TEST(RunningApplicationChoicesTest, ARefreshFollowsWindowsThatComeAndGo)
{
    // Windows whose desktop is not known count as on the current one.
    const QString notes = u"10:100 | Notes | Editor \u00B7 Current Space | /apps/org.ed.Editor.desktop"_s;
    const QString other = u"10:101 | Other | Editor \u00B7 Current Space | /apps/org.ed.Editor.desktop"_s;
    const QString third = u"10:102 | Third | Editor \u00B7 Current Space | /apps/org.ed.Editor.desktop"_s;
    struct Row
    {
        const char *name;
        ConfigItem item;
        QList<TrackedWindow> windowsThen;
        bool editorRunsThen;
        // Refreshed brings a new list. NoRefresh leaves the shown choices as they are, and its
        // resolution is absent, which shown() turns into the empty list expected here.
        PluginDynamicChoiceRefresh::Kind kind;
        QStringList expected;
    };
    const TrackedWindow notesWindow = FakeAllSpacesSnapshotter::window(10, 100, u"Notes"_s);
    const TrackedWindow otherWindow = FakeAllSpacesSnapshotter::window(10, 101, u"Other"_s);
    const TrackedWindow thirdWindow = FakeAllSpacesSnapshotter::window(10, 102, u"Third"_s);
    // In the third row the editor has gone as well as its windows, so the new listing is empty.
    // The answer is then NoRefresh rather than an empty list in place of the shown choices.
    const std::vector<Row> rows = {
        { "a window that appeared is added", kSwitchItem, { notesWindow, otherWindow, thirdWindow }, true,
            PluginDynamicChoiceRefresh::Kind::Refreshed, { notes, other, third } },
        { "a closed window goes", kSwitchItem, { notesWindow, thirdWindow }, true,
            PluginDynamicChoiceRefresh::Kind::Refreshed, { notes, third } },
        { "nothing left to offer: what is shown stays", kSwitchItem, {}, false,
            PluginDynamicChoiceRefresh::Kind::NoRefresh, {} },
        { "another action is not this resolver's", actionItem(u"core.application"_s, u"open"_s), {}, true,
            PluginDynamicChoiceRefresh::Kind::NoRefresh, {} },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        RunningChoices f;
        f.applications->setApplications({ application(10, u"org.ed.Editor.desktop"_s, u"Editor"_s, kEditorURL) });
        f.allSpaces->windowsByProcess.insert(10, { notesWindow, otherWindow });
        // No stacking order is scripted, so the windows keep the order in which the snapshotter
        // reports them.
        ASSERT_EQ(shown(f.choices->resolve(kSwitchItem)), (QStringList { notes, other }));

        // Changes the windows between the first listing and the refresh. Resolving again would see
        // them too, but the refresh has to find them by itself.
        f.allSpaces->windowsByProcess.insert(10, row.windowsThen);
        if (!row.editorRunsThen)
            f.applications->setApplications({});
        const PluginDynamicChoiceRefresh answer = f.choices->refresh(row.item);
        EXPECT_EQ(answer.kind(), row.kind);
        EXPECT_EQ(shown(answer.resolution()), row.expected);
    }
}

// Shown choices are refreshed right after they appear, for windows that changed while they were
// listed. With the count of window changes, the refresh lists again only when one came since the
// listing began, also when it came while the listing ran.
TEST(RunningApplicationChoicesTest, ARefreshListsAgainOnlyAfterAWindowChange)
{
    const QString notes = u"10:100 | Notes | Editor \u00B7 Current Space | /apps/org.ed.Editor.desktop"_s;
    const QString other = u"10:101 | Other | Editor \u00B7 Current Space | /apps/org.ed.Editor.desktop"_s;
    const QString third = u"10:102 | Third | Editor \u00B7 Current Space | /apps/org.ed.Editor.desktop"_s;
    const TrackedWindow notesWindow = FakeAllSpacesSnapshotter::window(10, 100, u"Notes"_s);
    const TrackedWindow otherWindow = FakeAllSpacesSnapshotter::window(10, 101, u"Other"_s);
    RunningChoices f;
    quint64 changes = 0;
    // Replaces the fixture's resolver with one that can read a change count. The callback returns
    // the local variable, so the test decides when a window change has been told.
    f.choices = std::make_shared<RunningApplicationsDynamicChoiceResolver>(f.resolver, [&] { return changes; });
    f.applications->setApplications({ application(10, u"org.ed.Editor.desktop"_s, u"Editor"_s, kEditorURL) });
    f.allSpaces->windowsByProcess.insert(10, { notesWindow, otherWindow });
    ASSERT_EQ(shown(f.choices->resolve(kSwitchItem)), (QStringList { notes, other }));
    // Taken after the first listing, so that the next check can show that a refresh without
    // changes does not even ask for the running applications.
    const int listed = f.applications->listings();

    EXPECT_EQ(f.choices->refresh(kSwitchItem).kind(), PluginDynamicChoiceRefresh::Kind::NoRefresh);
    EXPECT_EQ(f.applications->listings(), listed);

    f.allSpaces->windowsByProcess.insert(
        10, { notesWindow, otherWindow, FakeAllSpacesSnapshotter::window(10, 102, u"Third"_s) });
    // The new window alone would go unnoticed. It is the raised count that makes the next refresh
    // list again.
    ++changes;
    const PluginDynamicChoiceRefresh answer = f.choices->refresh(kSwitchItem);
    EXPECT_EQ(answer.kind(), PluginDynamicChoiceRefresh::Kind::Refreshed);
    EXPECT_EQ(shown(answer.resolution()), (QStringList { notes, other, third }));

    // A change told while the listing runs: the refresh after it lists again.
    f.allSpaces->onListing = [&](qint32) { ++changes; };
    // The count is 1 when this listing begins and is raised by the hook while it runs. The listing
    // must keep the count from its start, otherwise the change made in the meantime would look as
    // if it had been covered.
    ASSERT_TRUE(f.choices->resolve(kSwitchItem).has_value());
    // Without this the refresh would raise the count by its own listing, and the second refresh
    // below could never come to rest.
    f.allSpaces->onListing = nullptr;
    EXPECT_EQ(f.choices->refresh(kSwitchItem).kind(), PluginDynamicChoiceRefresh::Kind::Refreshed);
    // The refresh before has taken in the raised count, so now nothing is outstanding and nothing
    // is listed.
    EXPECT_EQ(f.choices->refresh(kSwitchItem).kind(), PluginDynamicChoiceRefresh::Kind::NoRefresh);
}

// A listing must build its results aside and put them in place at the end. Activation that comes
// in between then works on the complete old list and not on a mixture of both.
TEST(RunningApplicationChoicesTest, ActivationDuringAListingSeesTheWholeOldList)
{
    RunningChoices f;
    f.applications->setApplications({ application(10, u"org.ed.Editor.desktop"_s, u"Editor"_s, kEditorURL),
        application(20, u"term.desktop"_s, u"Term"_s, kTermURL) });
    // Process 10 stays among the desktop's running processes throughout, so the failure at the end
    // comes from the replaced list and not from a process that quit.
    f.paths.desktop->runningProcesses = { 10, 20 };
    ASSERT_TRUE(f.choices->resolve(kSwitchItem).has_value());

    // The second listing drops the editor; while it lists the terminal, the first listing's
    // choices must all still work and none of the second's may yet.
    f.applications->setApplications({ application(30, u"viewer.desktop"_s, u"Viewer"_s,
                                          QUrl::fromLocalFile(u"/apps/viewer.desktop"_s)),
        application(20, u"term.desktop"_s, u"Term"_s, kTermURL) });
    QList<bool> duringListing;
    f.allSpaces->onListing = [&](qint32 pid) {
        // The terminal is last in the second list. When its turn comes the viewer has already been
        // handled, which makes this the moment when a list filled in place would already offer it.
        if (pid != 20)
            return;
        duringListing.append(f.resolver->activateChoice(u"org.ed.Editor.desktop"_s));
        duringListing.append(f.resolver->activateChoice(u"viewer.desktop"_s));
    };
    ASSERT_TRUE(f.choices->resolve(kSwitchItem).has_value());
    // The first answer is for the editor, known from the first listing, and the second for the
    // viewer, which becomes available only when the second listing is complete.
    EXPECT_EQ(duringListing, (QList<bool> { true, false }));
    EXPECT_FALSE(f.resolver->activateChoice(u"org.ed.Editor.desktop"_s));
}

// A stored window is kept when its element is eligible, or otherwise when the window server knows
// a Space for it. In the second case the window is listed without its element.
TEST(RunningApplicationChoicesTest, ObservedWindowsKeepEligibleElementsOrWindowsTheServerPlaces)
{
    FakeWindowObservationStore store;
    test::FakePrivateWindowServer server;
    // The title and the element can be absent separately, since the store may know a window by its
    // number only.
    const auto record = [](qint64 number, std::optional<QString> title, bool withElement) {
        return ObservedWindowRecord { { 5, number }, std::move(title), QRectF(0, 0, 300, 200),
            withElement ? std::optional(AccessibilityElement::windowOf(5, quint32(number))) : std::nullopt, 0 };
    };
    store.addRecord(record(50, u"eligible"_s, true));
    store.addRecord(record(51, u"ineligible but placed"_s, true));
    store.addRecord(record(52, std::nullopt, false));
    store.addRecord(record(53, u"nowhere"_s, false));
    // This number is one more than a quint32 can hold and would become 0 if cut short. The window
    // has to be dropped without a query to the server.
    store.addRecord(record(0x100000000LL, u"beyond 32 bits"_s, false));
    // Windows 51 and 52 have a Space and 53 has none, so of the windows that depend on the server
    // only 53 is dropped.
    server.spacesByWindow = { { 51, { 2 } }, { 52, { 1, 3 } } };

    // Only the element of window 50 passes the eligibility check. The element of 51 is rejected,
    // and its window survives through the server's answer.
    const QList<TrackedWindow> windows = observedTrackedWindows(
        store, 5, [](const AccessibilityElement &element) { return element.window == 50; }, server);
    QStringList seen;
    for (const TrackedWindow &window : windows)
        seen.append(window.identity.text() + u' ' + window.title + u' '
            + (window.axElement ? u"element"_s : u"none"_s) + u' ' + QString::number(window.spaceIDs.size()));
    // The trailing zeros show that the Spaces found by the query are not copied into the result,
    // they merely decide whether the window stays. The absent title of window 52 becomes empty
    // text, hence the two blanks.
    EXPECT_EQ(seen, (QStringList { u"5:50 eligible element 0"_s, u"5:51 ineligible but placed none 0"_s,
                        u"5:52  none 0"_s }));
    // Window 50 is not in the list because its eligible element already settles the matter, so the
    // server is asked only where the answer counts.
    EXPECT_EQ(server.spaceQueries, (QList<quint32> { 51, 52, 53 }));
    for (const TrackedWindow &window : windows)
        EXPECT_EQ(window.source, TrackedWindowSource::observed);
}

/// The application window resolver over fakes.
struct ApplicationWindows
{
    // Wires the resolver for a single configured application. Unlike the running-applications
    // fixture it passes no opener, so a failed activation has no bundle to fall back on here.
    ApplicationWindows()
    {
        AccessibilityApplicationWindowResolver::Dependencies dependencies;
        dependencies.runningApplicationProvider = applications;
        // Looks the path up at call time, so tests may fill the table after construction. A path
        // without an entry gives no identifier, as distinct from an empty one.
        dependencies.bundleIdentifierAtPath = [this](const QString &path) -> std::optional<QString> {
            return bundleIdentifiers.contains(path) ? std::optional(bundleIdentifiers.value(path)) : std::nullopt;
        };
        dependencies.windowOrderingProvider = ordering;
        dependencies.allSpacesWindowSnapshotter = allSpaces;
        dependencies.windowObservationStore = store;
        dependencies.privateWindowServer = paths.server;
        dependencies.windowEligibility = [](const AccessibilityElement &) { return true; };
        dependencies.windowActivator = std::make_shared<RunningApplicationWindowActivator>(paths.activator());
        resolver = std::make_shared<AccessibilityApplicationWindowResolver>(std::move(dependencies));
        choices = std::make_shared<ApplicationDynamicChoiceResolver>(
            resolver, [this](const QString &path) -> std::optional<QString> {
                return names.contains(path) ? std::optional(names.value(path)) : std::nullopt;
            });
        // Focusing succeeds by default here. Tests that expect a failure have to bring it about by
        // other means, such as a replaced list or an application that has quit.
        paths.server->focusAnswer = { .attempted = true,
            .succeeded = true,
            .detail = u"ok"_s,
            .originSpaceID = 1,
            .originFrontProcessIdentifier = std::nullopt };
    }

    ActivatorFixture paths;
    // Keyed by the exact path that is looked up, without any clean-up, so a test must insert the
    // same spelling it configures.
    QHash<QString, QString> bundleIdentifiers;
    QHash<QString, QString> names; // the Name an entry gives its application
    std::shared_ptr<FakeRunningApplicationService> applications = std::make_shared<FakeRunningApplicationService>();
    std::shared_ptr<FakeWindowOrdering> ordering = std::make_shared<FakeWindowOrdering>();
    std::shared_ptr<FakeAllSpacesSnapshotter> allSpaces = std::make_shared<FakeAllSpacesSnapshotter>();
    std::shared_ptr<FakeWindowObservationStore> store = std::make_shared<FakeWindowObservationStore>();
    std::shared_ptr<AccessibilityApplicationWindowResolver> resolver;
    std::shared_ptr<ApplicationDynamicChoiceResolver> choices;
};

ConfigItem openItem(JSONObject params)
{
    return actionItem(u"core.application"_s, u"open"_s, std::move(params));
}

// The parameters with which windows are offered: a path and the mode chooseWhenMultiple. Tests
// that vary one of the two call openItem() directly.
ConfigItem chooseItem(const QString &path)
{
    return openItem({ { u"path"_s, path }, { u"windowSelectionMode"_s, u"chooseWhenMultiple"_s } });
}

// The same two windows are open in each row, so the item alone decides whether they are offered.
// Parameters of the wrong type count as absent and raise no error.
TEST(ApplicationWindowChoicesTest, OnlyAnApplicationActionThatChoosesAmongSeveralWindowsOffersThem)
{
    struct Row
    {
        const char *name;
        ConfigItem item;
        bool offered;
    };
    const std::vector<Row> rows = {
        { "chooseWhenMultiple", chooseItem(u"/apps/org.ed.Editor.desktop"_s), true },
        { "path with surrounding blanks", chooseItem(u"  /apps/org.ed.Editor.desktop \n"_s), true },
        { "path of blanks only", chooseItem(u"   "_s), false },
        { "path that is a number",
            openItem({ { u"path"_s, 3.0 }, { u"windowSelectionMode"_s, u"chooseWhenMultiple"_s } }), false },
        { "frontmost", openItem({ { u"path"_s, u"/apps/org.ed.Editor.desktop"_s },
                            { u"windowSelectionMode"_s, u"frontmost"_s } }),
            false },
        { "mode absent", openItem({ { u"path"_s, u"/apps/org.ed.Editor.desktop"_s } }), false },
        { "mode not text",
            openItem({ { u"path"_s, u"/apps/org.ed.Editor.desktop"_s }, { u"windowSelectionMode"_s, true } }), false },
        { "another action", actionItem(u"core.application"_s, u"reveal"_s,
                                { { u"path"_s, u"/apps/org.ed.Editor.desktop"_s },
                                    { u"windowSelectionMode"_s, u"chooseWhenMultiple"_s } }),
            false },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ApplicationWindows f;
        f.applications->setApplications({ application(10, u"org.ed.Editor.desktop"_s, u"Editor"_s, kEditorURL) });
        // The second window has no title and is named after the running application and its place
        // in the list, "Editor Window 2".
        f.allSpaces->windowsByProcess.insert(10,
            { FakeAllSpacesSnapshotter::window(10, 100, u"Notes"_s, u"Space 2"_s),
                FakeAllSpacesSnapshotter::window(10, 101, u""_s, u"Current Space"_s) });
        const auto resolution = f.choices->resolve(row.item);
        EXPECT_EQ(resolution.has_value(), row.offered);
        if (!row.offered)
            continue;
        // No entry name is scripted, so the heading is the file name of the path without its
        // ending. The running application's name, "Editor", is not used for it.
        EXPECT_EQ(resolution->title, u"org.ed.Editor"_s);
        // The detail is the Space alone. In the list of running applications the same window would
        // read "Editor · Space 2", with the application named as well.
        EXPECT_EQ(shown(resolution),
            (QStringList { u"10:100 | Notes | Space 2 | /apps/org.ed.Editor.desktop"_s,
                u"10:101 | Editor Window 2 | Current Space | /apps/org.ed.Editor.desktop"_s }));
    }
}

// An entry's file id is no name for the user ("debian-xterm" for XTerm): the windows' heading is
// the Name the entry gives, as the list shows the item, and the file's name only without one.
TEST(ApplicationWindowChoicesTest, TheHeadingIsTheNameTheEntryGives)
{
    const QString path = u"/usr/share/applications/debian-xterm.desktop"_s;
    struct Row
    {
        const char *name;
        std::optional<QString> entryName;
        QString heading;
    };
    for (const Row &row : { Row { "named", u"XTerm"_s, u"XTerm"_s }, Row { "blank name", u"  "_s, u"debian-xterm"_s },
             Row { "no name", std::nullopt, u"debian-xterm"_s } }) {
        SCOPED_TRACE(row.name);
        ApplicationWindows f;
        // The blank name is inserted as it is, so that row checks that a name of blanks is treated
        // like none at all. With no name the lookup finds no entry.
        if (row.entryName)
            f.names.insert(path, *row.entryName);
        // The running application calls itself "xterm", which matches neither expected heading. A
        // heading taken from it would fail in every row.
        f.applications->setApplications({ application(10, u"debian-xterm.desktop"_s, u"xterm"_s, QUrl::fromLocalFile(path)) });
        f.allSpaces->windowsByProcess.insert(10,
            { FakeAllSpacesSnapshotter::window(10, 100, u"Alpha term"_s, u""_s),
                FakeAllSpacesSnapshotter::window(10, 101, u"Bravo term"_s, u""_s) });
        const auto resolution = f.choices->resolve(chooseItem(path));
        ASSERT_TRUE(resolution);
        EXPECT_EQ(resolution->title, row.heading);
    }
}

TEST(ApplicationWindowChoicesTest, TheFormsWindowModesOfferEveryWindowOfTheApplicationOrNone)
{
    // The values the bundled form offers, read from the shipped manifest.
    QFile manifest(QStringLiteral(PELLIX_SOURCE_DIR "/plugins/core.application/plugin.json"));
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    // Stays empty when no parameter has the key, and the check of its type below then stops the
    // test.
    QJsonObject field;
    for (const QJsonValue &action : QJsonDocument::fromJson(manifest.readAll())[u"actions"_s].toArray())
        for (const QJsonValue &parameter : action[u"parametersSchema"_s].toArray())
            if (parameter[u"key"_s] == u"windowSelectionMode"_s)
                field = parameter.toObject();
    ASSERT_EQ(field[u"type"_s], u"enum"_s);
    EXPECT_EQ(field[u"default"_s], u"frontmost"_s);
    QStringList values;
    for (const QJsonValue &option : field[u"options"_s].toArray())
        values.append(option[u"value"_s].toString());
    // The loop below expects windows for one mode and none for the other. A further mode in the
    // manifest fails here first, so that its behaviour has to be decided.
    ASSERT_EQ(values, (QStringList { u"frontmost"_s, u"chooseWhenMultiple"_s }));

    const QUrl xtermURL = QUrl::fromLocalFile(u"/apps/xterm.desktop"_s);
    // The values go into the item exactly as the manifest spells them, which ties the form to the
    // text the resolver compares with.
    for (const QString &mode : std::as_const(values)) {
        SCOPED_TRACE(mode.toStdString());
        ApplicationWindows f;
        // Three terminals, a process each, and another application between them.
        f.applications->setApplications({ application(70, u"xterm.desktop"_s, u"XTerm"_s, xtermURL),
            application(10, u"org.ed.Editor.desktop"_s, u"Editor"_s, kEditorURL),
            application(71, u"xterm.desktop"_s, u"XTerm"_s, xtermURL),
            application(72, u"xterm.desktop"_s, u"XTerm"_s, xtermURL) });
        f.allSpaces->windowsByProcess = {
            { 70, { FakeAllSpacesSnapshotter::window(70, 700, u"one"_s, u"Space 2"_s) } },
            { 10, { FakeAllSpacesSnapshotter::window(10, 100, u"Notes"_s) } },
            { 71, { FakeAllSpacesSnapshotter::window(71, 710, u"two"_s, u"Current Space"_s) } },
            { 72, { FakeAllSpacesSnapshotter::window(72, 720, u"three"_s, u"Space 3"_s) } },
        };
        // The editor's window lies between the terminals in the stacking order. It has to be left
        // out without disturbing the others, which leaves 720, 700, 710.
        f.ordering->keys = { { 72, 720 }, { 10, 100 }, { 70, 700 }, { 71, 710 } };
        f.paths.server->focusAnswer = { .attempted = true,
            .succeeded = true,
            .detail = u"ok"_s,
            .originSpaceID = 1,
            .originFrontProcessIdentifier = std::nullopt };
        const ConfigItem item
            = openItem({ { u"path"_s, u"/apps/xterm.desktop"_s }, { u"windowSelectionMode"_s, mode } });
        const auto resolution = f.choices->resolve(item);
        // The frontmost mode offers no choices even with three windows open, so there is nothing
        // to activate in this round.
        if (mode == u"frontmost"_s) {
            EXPECT_FALSE(resolution.has_value());
            continue;
        }
        ASSERT_TRUE(resolution.has_value());
        EXPECT_EQ(shown(resolution),
            (QStringList { u"72:720 | three | Space 3 | /apps/xterm.desktop"_s,
                u"70:700 | one | Space 2 | /apps/xterm.desktop"_s,
                u"71:710 | two | Current Space | /apps/xterm.desktop"_s }));
        RecordingLogSink sink;
        // The second choice is "70:700", which belongs to the first process. Focusing it proves
        // that the owner comes from the choice and not from the order of processes.
        EXPECT_EQ(f.choices->activate(resolution->choices[1], item), u"Activated: one"_s);
        EXPECT_TRUE(sink.messages(u"Fake"_s).contains(u"server.focus 70:700"_s));
    }
}

// A configured path matches a running application by its resolved path, without regard to letter
// case, or by the bundle identifier found at that path.
TEST(ApplicationWindowChoicesTest, ConfiguredPathFindsItsRunningApplication)
{
    // The file and the link have to exist on disk, because a link can be resolved only if it leads
    // somewhere.
    QTemporaryDir folder;
    const QString entry = folder.filePath(u"Editor.desktop"_s);
    QFile(entry).open(QIODevice::WriteOnly);
    const QString link = folder.filePath(u"editor-link.desktop"_s);
    ASSERT_TRUE(QFile::link(entry, link));
    struct Row
    {
        const char *name;
        QString configuredPath;
        QString runningBundlePath;
        std::optional<QString> bundleIdentifierAtPath;
        std::optional<QString> runningBundleIdentifier;
        bool found;
    };
    // In the fourth row the paths have nothing in common, and only the identifier "ed.desktop" on
    // both sides connects them. The last row has neither in common, and the one running
    // application must not be taken for lack of another.
    const std::vector<Row> rows = {
        { "same path", entry, entry, std::nullopt, std::nullopt, true },
        { "configured through a symbolic link", link, entry, std::nullopt, std::nullopt, true },
        { "differs only in letter case", entry.toUpper(), entry, std::nullopt, std::nullopt, true },
        { "by the bundle identifier of the entry", u"/elsewhere/x.desktop"_s, entry, u"ed.desktop"_s,
            u"ed.desktop"_s, true },
        { "another application", u"/apps/other.desktop"_s, entry, std::nullopt, std::nullopt, false },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ApplicationWindows f;
        // Filed under the configured path, since that is the path whose identifier the resolver
        // looks up.
        if (row.bundleIdentifierAtPath)
            f.bundleIdentifiers.insert(row.configuredPath, *row.bundleIdentifierAtPath);
        f.applications->setApplications(
            { application(10, row.runningBundleIdentifier, u"Editor"_s, QUrl::fromLocalFile(row.runningBundlePath)) });
        const auto found = f.resolver->runningApplicationForPath(row.configuredPath);
        EXPECT_EQ(found.has_value(), row.found);
        if (found) {
            EXPECT_EQ(found->processIdentifier, 10);
        }
    }
}

// Says which source the windows come from. Resolving is content with two observed windows, or with
// a store that is up to date, and otherwise lists all Spaces. A refresh of a running application
// lists whenever the store is stale, even if two windows are observed.
TEST(ApplicationWindowChoicesTest, WindowSourcesAndRefreshOutcomes)
{
    // Observed windows have an element, so they pass the fixture's eligibility check and need no
    // Space from the server.
    const auto observed = [](qint64 number, const QString &title) {
        return ObservedWindowRecord { { 10, number }, title, QRectF(0, 0, 300, 200),
            AccessibilityElement::windowOf(10, quint32(number)), 0 };
    };
    struct Row
    {
        const char *name;
        // Observed windows are numbered from 100 and listed ones from 200, so the two sources
        // never name the same window.
        int observedWindows;
        int listedWindows;
        bool running;
        bool storeIsFresh;
        bool offered;
        PluginDynamicChoiceRefresh::Kind refresh;
        // The listings of resolve and refresh added together. { 10, 10 } means that both listed, {
        // 10 } in the first row that only the refresh did.
        QList<qint32> expectedAllSpacesListings;
    };
    using Kind = PluginDynamicChoiceRefresh::Kind;
    // In the first row resolving offers the two observed windows, then the refresh lists and finds
    // none: RefreshedToNothing. The fourth row never gets to the two listed windows, because the
    // fresh store knows of just one. When the application is not running the answer is NoRefresh,
    // with no listing at all.
    const std::vector<Row> rows = {
        // Two observed windows are used even when the store's view is old.
        { "two observed windows", 2, 0, true, false, true, Kind::RefreshedToNothing, { 10 } },
        { "one observed window: listed afresh", 1, 2, true, false, true, Kind::Refreshed, { 10, 10 } },
        { "one window at all: nothing offered", 1, 1, true, false, false, Kind::RefreshedToNothing, { 10, 10 } },
        { "fresh store with one window: no listing", 1, 2, true, true, false, Kind::RefreshedToNothing, {} },
        { "not running", 0, 2, false, false, false, Kind::NoRefresh, {} },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ApplicationWindows f;
        if (row.running)
            f.applications->setApplications(
                { application(10, u"org.ed.Editor.desktop"_s, u"Editor"_s, kEditorURL) });
        for (int i = 0; i < row.observedWindows; ++i)
            f.store->addRecord(observed(100 + i, u"observed"_s));
        QList<TrackedWindow> listed;
        for (int i = 0; i < row.listedWindows; ++i)
            listed.append(FakeAllSpacesSnapshotter::window(10, 200 + i, u"listed"_s));
        // Set in rows without a running application too, which shows that the windows of a process
        // are not asked for unless it belongs to the configured path.
        f.allSpaces->windowsByProcess.insert(10, listed);
        if (row.storeIsFresh)
            f.store->freshProcesses = { 10 };

        const ConfigItem item = chooseItem(u"/apps/org.ed.Editor.desktop"_s);
        // Has to come before the refresh, as the recorded listings are compared for the pair in
        // this order.
        EXPECT_EQ(f.choices->resolve(item).has_value(), row.offered);
        // The refresh sees the windows the all-desktops listing finds when the store is stale.
        EXPECT_EQ(f.choices->refresh(item).kind(), row.refresh);
        EXPECT_EQ(f.allSpaces->listedProcesses, row.expectedAllSpacesListings);
    }
}

// As with the running applications, the last listing decides what can be activated, and a refresh
// counts as a listing. If the application has quit, the choice fails and no focus request is made.
TEST(ApplicationWindowChoicesTest, ActivationUsesTheLastListingAndNeverOpensTheApplication)
{
    struct Row
    {
        const char *name;
        QString choiceID;
        bool quitsFirst;
        bool listsAgainWithOtherWindows;
        QString expected;
    };
    // The id is the same in all three rows, so the outcome depends only on what happened after the
    // first listing.
    const std::vector<Row> rows = {
        { "a listed window", u"10:101"_s, false, false, u"Activated: Notes"_s },
        { "the application quit", u"10:101"_s, true, false, u"Failed to activate: Notes"_s },
        { "replaced by a later listing", u"10:101"_s, false, true, u"Failed to activate: Notes"_s },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ApplicationWindows f;
        f.applications->setApplications({ application(10, u"org.ed.Editor.desktop"_s, u"Editor"_s, kEditorURL) });
        f.allSpaces->windowsByProcess.insert(10,
            { FakeAllSpacesSnapshotter::window(10, 100, u"a"_s), FakeAllSpacesSnapshotter::window(10, 101, u"b"_s) });
        const ConfigItem item = chooseItem(u"/apps/org.ed.Editor.desktop"_s);
        ASSERT_TRUE(f.choices->resolve(item).has_value());
        if (row.listsAgainWithOtherWindows) {
            // Windows 100 and 101 give way to 102 and 103. There are again two, so the refresh
            // brings a new list that replaces the remembered one.
            f.allSpaces->windowsByProcess.insert(10,
                { FakeAllSpacesSnapshotter::window(10, 102, u"c"_s),
                    FakeAllSpacesSnapshotter::window(10, 103, u"d"_s) });
            ASSERT_TRUE(f.choices->refresh(item).resolution().has_value());
        }
        if (row.quitsFirst)
            f.applications->setApplications({});
        RecordingLogSink sink;
        // Window 101 was listed with the title "b", but the answer repeats "Notes" from the choice
        // passed in. The title therefore plays no part in finding the window.
        EXPECT_EQ(f.choices->activate(PluginDynamicChoice { row.choiceID, u"Notes"_s, {}, {}, true, {} }, item),
            row.expected);
        // Ties the message to the action: the focus request has to be there when success is
        // reported, and must be absent when failure is.
        EXPECT_EQ(sink.messages(u"Fake"_s).contains(u"server.focus 10:101"_s), row.expected.startsWith(u"Activated"_s));
    }
}

} // namespace
} // namespace pellix
