/*
 * Runs plugin programs as real processes through a PluginManager and checks what comes back and
 * what the programs were given. The first tests write small shell scripts as packages into
 * temporary folders; the scripts leave their process ID, argument or standard input in files,
 * which the test then reads to see what happened. Packages and settings are put in place before
 * the manager is constructed, while the clock, the frontmost application lookup, the background
 * runner and the process limits can be swapped through its dependencies. The last group shares a
 * fixture that loads the packages from the build tree and drives their actual programs, mainly the
 * shell one.
 */
#include "PluginTestPackages.h"

#include "fakes/RecordingLogSink.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>
#include <QTimeZone>

#include <cmath>
#include <csignal>
#include <functional>
#include <limits>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

using test::manifestJson;
using test::PluginFolders;
using test::readFile;

// The action ID is the same in these tests; RequestCarriesActionSettingsAndContext expects to find
// this very "act" in the request.
ConfigAction action(const QString &pluginID, JSONObject params = {})
{
    return ConfigAction { pluginID, u"act"_s, std::move(params) };
}

// One case of the parameterised test below: a script body and the response its run must turn into.
// In a row with messagePart, expected supplies the success flag alone, so its message can stay
// empty.
struct ScriptRow
{
    const char *name;
    QByteArray script; // body of run.sh
    PluginExecutionResponse expected;
    // When set, only success and a message containing this text are checked.
    const char *messagePart = nullptr;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// ScriptRow. Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const ScriptRow &row, std::ostream *os)
{
    *os << row.name;
}

class PluginExecutionScriptTest : public testing::TestWithParam<ScriptRow>
{
};

TEST_P(PluginExecutionScriptTest, TurnsTheRunIntoAResponse)
{
    const ScriptRow &row = GetParam();
    PluginFolders folders;
    // The package goes into the bundled folder because a copy in the user folder would be
    // unavailable and its script would not run.
    folders.addPackage(folders.bundled(), u"p"_s, manifestJson(u"test.p"_s, u"P"_s), row.script);
    PluginManager manager(folders.dependencies());

    const PluginExecutionResponse response = manager.executeActionResponse(action(u"test.p"_s), u"/c.json"_s, {});

    if (row.messagePart) {
        EXPECT_EQ(response.success, row.expected.success);
        // ASSERT rather than EXPECT, since the next line dereferences the optional and must not be
        // reached when it is empty.
        ASSERT_TRUE(response.message.has_value());
        EXPECT_TRUE(response.message->contains(QString::fromUtf8(row.messagePart))) << response.message->toStdString();
    } else {
        EXPECT_EQ(response, row.expected) << response.message.value_or(u"<none>"_s).toStdString();
    }
}

// Double backslashes in the C++ text reach the shell's printf as \n. In the first row standard
// error is "  oops" plus two line ends, trimmed to "oops", and the "ignored" on standard output
// plays no part because the exit status is 1. The response braces are filled in the order success,
// message, search keywords, updated defaults, warnings. The lambda at the end turns the row name
// into the test name, so names must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Scripts, PluginExecutionScriptTest,
    testing::Values(
        ScriptRow { "NonZeroExitShowsTrimmedStandardError", "echo ignored; printf '  oops\\n\\n' >&2; exit 1",
            PluginExecutionResponse::failure(u"oops"_s) },
        ScriptRow { "NonZeroExitWithBlankStandardError", "printf ' \\n\\t' >&2; exit 4",
            PluginExecutionResponse::failure(u"The plugin exited with an error."_s) },
        ScriptRow { "ResponseSurroundedByBlankLinesIsAccepted",
            "cat >/dev/null; printf '\\n\\n  {\"success\":true,\"message\":\"Done\"}\\n\\n'",
            PluginExecutionResponse { true, u"Done"_s, {}, {}, {} } },
        ScriptRow { "FailedResponseIsReturnedUnchanged", "echo '{\"success\":false,\"message\":\"No such window\"}'",
            PluginExecutionResponse::failure(u"No such window"_s) },
        ScriptRow { "OptionalMembersAreCarriedAndUnknownKeysIgnored",
            "echo '{\"success\":true,\"searchKeywords\":[\"a\"],\"warnings\":[],\"updatedDefaults\":{\"k\":1},"
            "\"extra\":{\"x\":null}}'",
            PluginExecutionResponse {
                true, std::nullopt, QStringList { u"a"_s }, JSONObject { { u"k"_s, JSONValue(1) } }, QStringList() } },
        ScriptRow { "EmptyOutputFails", "exit 0", PluginExecutionResponse::failure({}), "not valid JSON" },
        ScriptRow { "ResponseWithoutSuccessFails", "echo '{\"message\":\"hi\"}'", PluginExecutionResponse::failure({}),
            "success: required key is missing" },
        ScriptRow { "SuccessOfTheWrongTypeFails", "echo '{\"success\":\"yes\"}'", PluginExecutionResponse::failure({}),
            "success: expected a boolean" }),
    [](const testing::TestParamInfo<ScriptRow> &info) { return std::string(info.param.name); });

// An ID nobody provides and an ID whose copy is inactive must look the same to the caller, through
// both executeActionResponse and executeAction.
TEST(PluginExecutionTest, MissingOrInactivePluginIsUnavailableAndStartsNothing)
{
    PluginFolders folders;
    // The script would create this file as its first act, so its absence at the end shows that no
    // process was started by any of the four calls.
    const QString marker = folders.root() + u"/ran"_s;
    // Only a user copy exists, which is not trusted.
    folders.addPackage(folders.user(), u"u"_s, manifestJson(u"test.user"_s, u"U"_s), "touch '" + marker.toUtf8() + "'");
    PluginManager manager(folders.dependencies());

    for (const QString &id : { u"test.missing"_s, u"test.user"_s }) {
        SCOPED_TRACE(id.toStdString());
        const PluginExecutionResponse response = manager.executeActionResponse(action(id), u"/c.json"_s, {});
        EXPECT_EQ(response, PluginExecutionResponse::failure(u"Plugin '"_s + id + u"' is unavailable."_s));
        const PluginActionResult result = manager.executeAction(action(id), u"/c.json"_s, {});
        EXPECT_EQ(result, (PluginActionResult { false, u"Plugin '"_s + id + u"' is unavailable."_s }));
    }
    EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST(PluginExecutionTest, RequestCarriesActionSettingsAndContext)
{
    PluginFolders folders;
    const QString captured = folders.root() + u"/request.json"_s;
    const QString arguments = folders.root() + u"/arguments"_s;
    // "$#:$1" records the number of arguments and the first one, so "1:execute" also rules out
    // extra arguments. The request comes on standard input; cat ends when that is closed, and the
    // response is printed after it.
    folders.addPackage(folders.bundled(), u"p"_s, manifestJson(u"test.p"_s, u"P"_s),
        "echo \"$#:$1\" > '" + arguments.toUtf8() + "'; cat > '" + captured.toUtf8() + "'; echo '{\"success\":true}'");
    PluginManager::Dependencies dependencies = folders.dependencies();
    // The 890 milliseconds are there to be dropped: the request must say 05:06:07Z, without a
    // fraction and without rounding up to 08.
    dependencies.currentTime = [] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890), QTimeZone::utc()); };
    std::optional<QString> frontmost;
    // Captures by reference, so the loop can change the answer between two runs of one manager.
    // The variable has to outlive the manager.
    dependencies.frontmostApplicationID = [&frontmost] { return frontmost; };
    PluginManager manager(dependencies);
    // Settings for two plugins go in, but the request may hold the entry of test.p alone, without
    // its ID as a key and without anything of "other".
    const PluginSettings settings { { u"test.p"_s, JSONObject { { u"token"_s, JSONValue(u"abc"_s) } } },
        { u"other"_s, JSONObject { { u"x"_s, JSONValue(true) } } } };

    // The first pass has no frontmost application, in which case the key must be absent from the
    // context and not merely empty; the second pass has one.
    for (const std::optional<QString> &app : { std::optional<QString>(), std::optional(u"org.example.Editor"_s) }) {
        frontmost = app;
        const JSONObject params { { u"path"_s, JSONValue(u"/a/b"_s) }, { u"n"_s, JSONValue(2.5) } };
        const PluginExecutionResponse response
            = manager.executeActionResponse(action(u"test.p"_s, params), u"/home/me/config.json"_s, settings);
        // Stops here on failure, as the files read below would otherwise be missing or left from
        // the previous pass. A successful run overwrites both.
        ASSERT_TRUE(response.success) << response.message.value_or(QString()).toStdString();

        EXPECT_EQ(readFile(arguments), "1:execute\n");
        const QJsonObject request = QJsonDocument::fromJson(readFile(captured)).object();
        EXPECT_EQ(request.value(u"pluginID"_s).toString(), u"test.p"_s);
        EXPECT_EQ(request.value(u"actionID"_s).toString(), u"act"_s);
        EXPECT_EQ(request.value(u"params"_s).toObject(), toQJsonObject(params));
        EXPECT_EQ(request.value(u"settings"_s).toObject(), (QJsonObject { { u"token"_s, u"abc"_s } }));
        const QJsonObject context = request.value(u"context"_s).toObject();
        EXPECT_EQ(context.value(u"configPath"_s).toString(), u"/home/me/config.json"_s);
        EXPECT_EQ(context.value(u"timestamp"_s).toString(), u"2026-03-04T05:06:07Z"_s);
        EXPECT_EQ(context.contains(u"frontmostAppBundleID"_s), app.has_value());
        if (app) {
            EXPECT_EQ(context.value(u"frontmostAppBundleID"_s).toString(), *app);
        }
    }
}

TEST(PluginExecutionTest, LiveTimestampIsWholeSecondsInUtc)
{
    PluginFolders folders;
    PluginManager manager(folders.dependencies());
    // The clock is not replaced here, so the value cannot be known and its shape is checked
    // instead. 2026-03-04T05:06:07Z matches; a fraction of a second or an offset such as +01:00
    // does not.
    const PluginExecutionContext context = manager.makeExecutionContext(u"/c"_s);
    EXPECT_TRUE(
        QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"_s).match(context.timestamp).hasMatch())
        << context.timestamp.toStdString();
}

TEST(PluginExecutionTest, FailuresBeforeAndOfTheRunBecomeMessages)
{
    PluginFolders folders;
    const QString marker = folders.root() + u"/ran"_s;
    folders.addPackage(folders.bundled(), u"p"_s, manifestJson(u"test.p"_s, u"P"_s),
        "touch '" + marker.toUtf8() + "'; echo '{\"success\":true}'");
    // addPackage returns the folder of the package, which is needed both to delete its run.sh and
    // to build the expected message.
    const QString noProgram = folders.addPackage(folders.bundled(), u"q"_s, manifestJson(u"test.q"_s, u"Q"_s));
    PluginManager manager(folders.dependencies());
    // The program goes away after the scan found the package valid.
    ASSERT_TRUE(QFile::remove(noProgram + u"/run.sh"_s));

    // JSON cannot hold NaN: nothing runs.
    const JSONObject params { { u"bad"_s, JSONValue(std::numeric_limits<double>::quiet_NaN()) } };
    // The message starts with the path of the offending value, here the key "bad" inside params,
    // so that it can be found in the configuration.
    const PluginExecutionResponse unencodable = manager.executeActionResponse(action(u"test.p"_s, params), u"/c"_s, {});
    EXPECT_FALSE(unencodable.success);
    EXPECT_TRUE(unencodable.message && unencodable.message->startsWith(u"params.bad"_s))
        << unencodable.message.value_or(QString()).toStdString();
    // Must be checked for this run alone: test.p is a working package, so the missing marker shows
    // that encoding failed before its program was started.
    EXPECT_FALSE(QFileInfo::exists(marker));

    const PluginExecutionResponse missing = manager.executeActionResponse(action(u"test.q"_s), u"/c"_s, {});
    EXPECT_EQ(
        missing, PluginExecutionResponse::failure(u"Plugin executable not found at "_s + noProgram + u"/run.sh"_s));
}

TEST(PluginExecutionTest, TimedOutActionReportsTheArgument)
{
    PluginFolders folders;
    // exec makes sleep take the place of the shell, so the process the runner ends is the one that
    // hangs and no child is left behind.
    folders.addPackage(folders.bundled(), u"p"_s, manifestJson(u"test.p"_s, u"P"_s), "exec sleep 30");
    PluginManager::Dependencies dependencies = folders.dependencies();
    // A time-out of 0.3 s with a grace period of 0.1 s cuts the 30 s sleep short and keeps the
    // test quick.
    dependencies.processRunner = PluginProcessRunner(0.3, 1048576, 0.1);
    PluginManager manager(dependencies);

    EXPECT_EQ(manager.executeActionResponse(action(u"test.p"_s), u"/c"_s, {}),
        PluginExecutionResponse::failure(u"Plugin command 'execute' timed out"_s));
}

TEST(PluginHookTest, RunsOnlyActivePluginsThatListTheHookInTheBackground)
{
    PluginFolders folders;
    const QString out = folders.root();
    // Each script saves its request as NAME.json and its first argument as NAME.arg. Which files
    // exist afterwards therefore tells which hooks ran.
    const auto hookScript = [&out](const char *name) -> QByteArray {
        return "cat > '" + out.toUtf8() + "/" + name + ".json'; echo \"$1\" > '" + out.toUtf8() + "/" + name + ".arg'";
    };
    // The one package that should run. The next lists a different hook, and the third lists the
    // right hook but is switched off, so each of the two conditions is tested by itself.
    folders.addPackage(folders.bundled(), u"reload"_s,
        manifestJson(u"test.reload"_s, u"Reload"_s, u"\"configDidReload\""_s), hookScript("reload"));
    folders.addPackage(folders.bundled(), u"launch"_s,
        manifestJson(u"test.launch"_s, u"Launch"_s, u"\"appDidLaunch\""_s), hookScript("launch"));
    const QString off = folders.addPackage(folders.bundled(), u"off"_s,
        manifestJson(u"test.off"_s, u"Off"_s, u"\"configDidReload\""_s), hookScript("off"));
    // A disabled entry is the plugin ID, "::" and the package folder, so it names one particular
    // copy. It is stored before the manager is constructed.
    folders.defaults().setValue(PluginManager::kDisabledPluginKeysKey, QStringList { u"test.off::"_s + off });

    QList<std::function<void()>> queued;
    PluginManager::Dependencies dependencies = folders.dependencies();
    // Keeps the tasks instead of running them, which lets the test look at the state between
    // dispatch and execution.
    dependencies.runInBackground = [&queued](std::function<void()> task) { queued.append(std::move(task)); };
    PluginManager manager(dependencies);

    // The configuration store's hook is how configDidReload reaches the catalogue.
    ConfigReloadHook &reloadHook = manager;
    reloadHook.configDidReload(
        u"/cfg.json"_s, PluginSettings { { u"test.reload"_s, JSONObject { { u"a"_s, JSONValue(1) } } } });

    // Nothing has run yet: runHook only dispatches.
    ASSERT_EQ(queued.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(out + u"/reload.json"_s));
    // The tasks run on this thread and one after the other, so the files can be read as soon as
    // the loop ends, without waiting.
    for (const auto &task : queued)
        task();

    EXPECT_EQ(readFile(out + u"/reload.arg"_s), "hook\n");
    const QJsonObject request = QJsonDocument::fromJson(readFile(out + u"/reload.json"_s)).object();
    EXPECT_EQ(request.value(u"pluginID"_s).toString(), u"test.reload"_s);
    EXPECT_EQ(request.value(u"hook"_s).toString(), u"configDidReload"_s);
    EXPECT_EQ(request.value(u"settings"_s).toObject(), (QJsonObject { { u"a"_s, 1 } }));
    EXPECT_EQ(request.value(u"context"_s).toObject().value(u"configPath"_s).toString(), u"/cfg.json"_s);
    // These two checks mean something because the queue has been run to its end by now; earlier
    // the files would have been absent in any case.
    EXPECT_FALSE(QFileInfo::exists(out + u"/launch.json"_s));
    EXPECT_FALSE(QFileInfo::exists(out + u"/off.json"_s));
}

// Polls every 10 ms and gives up after about 10 s. The condition is tested before the clock, so
// one that already holds returns at once. A time-out is reported by the return value and not as a
// test failure, which leaves the caller to assert on it, so the condition may be called many times
// and should change nothing.
bool waitUntil(const std::function<bool()> &condition)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > 10'000)
            return false;
        QThread::msleep(10);
    }
    return true;
}

// A process that has ended, or remains only as a zombie waiting for its reaper.
bool processHasEnded(qint64 pid)
{
    QFile stat(u"/proc/"_s + QString::number(pid) + u"/stat"_s);
    // Once a process has been reaped its /proc entry is gone, and the open fails.
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The line reads "42 (a b) Z 1 ...": the program name in brackets may itself hold spaces or
    // brackets, so the search is for the last ")". Here that is at index 7, and 7 + 2 skips the
    // bracket and the space to reach the state letter at index 9, which is Z for a zombie.
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

TEST(PluginHookTest, HangingHookIsEndedByTheTimeoutWithEverythingItStarted)
{
    // The hook hangs in a child of its own, so a kill of the hook alone would leave the child running.
    PluginFolders folders;
    const QByteArray out = folders.root().toUtf8();
    // $! is the ID of the background sleep and $$ that of the shell itself. Without the final wait
    // the shell would exit at once and there would be no hang to end.
    folders.addPackage(folders.bundled(), u"h"_s, manifestJson(u"test.h"_s, u"H"_s, u"\"appDidLaunch\""_s),
        "sleep 30 & echo $! > '" + out + "/child.pid'; echo $$ > '" + out + "/hook.pid'; wait");
    QList<std::function<void()>> queued;
    PluginManager::Dependencies dependencies = folders.dependencies();
    const double timeout = 0.3;
    dependencies.processRunner = PluginProcessRunner(timeout, 1048576, 0.1);
    dependencies.runInBackground = [&queued](std::function<void()> task) { queued.append(std::move(task)); };
    PluginManager manager(dependencies);

    manager.runHook(PluginHook::AppDidLaunch, u"/cfg.json"_s, {});
    ASSERT_EQ(queued.size(), 1);
    QElapsedTimer elapsed;
    elapsed.start();
    // Called directly, so the task blocks this thread and the timer covers the whole run,
    // including the ending of the hook.
    queued.first()();
    const double seconds = elapsed.nsecsElapsed() / 1e9;

    // A lower bound as well as an upper one: a script that failed early would also leave no
    // processes behind and would pass the checks below for the wrong reason.
    EXPECT_GE(seconds, timeout) << "the hook did not hang, so nothing was ended";
    // The time-out and one grace period, with room for a loaded machine; far below the 30 s hang.
    EXPECT_LT(seconds, timeout + 0.1 + 4.0);
    for (const char *name : { "hook.pid", "child.pid" }) {
        const qint64 pid = readFile(folders.root() + u'/' + QString::fromLatin1(name)).trimmed().toLongLong();
        // A missing or empty file gives 0 here. There is no /proc/0, so processHasEnded would
        // report such a process as ended and hide the fault.
        ASSERT_GT(pid, 0) << name;
        // Waits because a killed process can take a moment to disappear from /proc.
        EXPECT_TRUE(waitUntil([pid] { return processHasEnded(pid); })) << name << " " << pid << " still runs";
    }
}

// The packages that ship with the application, as built into build/share/pellix/plugins.
// The program of a bundled package may start during the pause before its action; the run then hands
// its request to that very process, with the frontmost application looked up when it was started.
// One nobody takes is ended; a user's program never starts early.
TEST(PluginExecutionTest, AProgramStartedAheadServesTheNextRunOrIsEnded)
{
    PluginFolders folders;
    const QString starts = folders.root() + u"/starts"_s;
    const QString captured = folders.root() + u"/request.json"_s;
    // The process ID is written before cat starts to wait for the request, so a line in this file
    // shows a program that is running with nothing asked of it yet. Appending with >> makes the
    // number of lines the number of starts.
    const QByteArray script = "echo $$ >> '" + starts.toUtf8() + "'; cat > '" + captured.toUtf8()
        + "'; echo '{\"success\":true,\"message\":\"ok\"}'";
    folders.addPackage(folders.bundled(), u"p"_s, manifestJson(u"test.p"_s, u"P"_s), script);
    // The text ends in a line end, so the split leaves an empty last piece; it is removed to make
    // the size equal to the number of starts.
    const auto startedPids = [&] {
        QList<QByteArray> pids = readFile(starts).split('\n');
        pids.removeAll(QByteArray());
        return pids;
    };

    const auto capturedFrontmost = [&] {
        return QJsonDocument::fromJson(readFile(captured))
            .object()
            .value(u"context"_s)
            .toObject()
            .value(u"frontmostAppBundleID"_s)
            .toString()
            .toStdString();
    };

    {
        PluginManager::Dependencies dependencies = folders.dependencies();
        // Long enough that the waiting program is not ended before the run below comes to take it.
        dependencies.preparedProcessLifetime = 60;
        // Every lookup runs on this thread: prepareAction and the runs are called here.
        QString frontmost = u"typed-in.desktop"_s;
        dependencies.frontmostApplicationID = [&frontmost] { return std::optional<QString>(frontmost); };
        PluginManager manager(dependencies);
        manager.prepareAction(action(u"test.p"_s));
        ASSERT_TRUE(waitUntil([&] { return startedPids().size() == 1; })) << "the program did not start ahead";
        // Its shell has opened the file for the request, which is still empty: no request yet.
        EXPECT_TRUE(readFile(captured).isEmpty()) << "it got a request before its run";
        // Changed after the program has started and before its run, so the value in the request
        // tells which of the two moments it was looked up in.
        frontmost = u"later.desktop"_s;

        const PluginExecutionResponse response = manager.executeActionResponse(action(u"test.p"_s), u"/c.json"_s, {});
        EXPECT_EQ(response, (PluginExecutionResponse { true, u"ok"_s, {}, {}, {} }));
        // Still one start although an action has been executed: the response came from the process
        // that was already waiting.
        EXPECT_EQ(startedPids().size(), 1) << "the run started the program again";
        EXPECT_EQ(QJsonDocument::fromJson(readFile(captured)).object().value(u"pluginID"_s).toString(), u"test.p"_s);
        EXPECT_EQ(capturedFrontmost(), "typed-in.desktop") << "not the application in front when it started";
        // Taken once: the next run starts the program anew and looks the application up itself.
        EXPECT_TRUE(manager.executeActionResponse(action(u"test.p"_s), u"/c.json"_s, {}).success);
        EXPECT_EQ(startedPids().size(), 2);
        EXPECT_EQ(capturedFrontmost(), "later.desktop");
    }

    // Both files are cleared so that the second half counts starts from zero and an empty request
    // file cannot be confused with one from the runs above.
    QFile::remove(starts);
    QFile::remove(captured);
    PluginManager::Dependencies dependencies = folders.dependencies();
    // No run follows in this half, so the program started ahead must be ended after 0.2 s by its
    // lifetime alone.
    dependencies.preparedProcessLifetime = 0.2;
    PluginManager manager(dependencies);
    manager.prepareAction(action(u"test.p"_s));
    ASSERT_TRUE(waitUntil([&] { return startedPids().size() == 1; }));
    // The script records $$, the shell's own ID, so this is the process the manager started and
    // should end.
    const qint64 pid = startedPids().first().toLongLong();
    EXPECT_TRUE(waitUntil([pid] { return processHasEnded(pid); })) << "a program nobody took still runs";
    // cat sees the end of its input or is killed; either way no request may have been written to
    // it.
    EXPECT_TRUE(readFile(captured).isEmpty());
}

class BundledPackagesTest : public testing::Test
{
protected:
    BundledPackagesTest()
    {
        PluginManager::Dependencies dependencies;
        // A plain pointer to a member, which is why m_defaults has to live longer than m_manager.
        dependencies.userDefaults = &m_defaults;
        dependencies.bundledPluginsPath = QStringLiteral(PELLIX_BINARY_DIR) + u"/share/pellix/plugins"_s;
        m_manager = std::make_unique<PluginManager>(dependencies);
    }

    // The window-manager plugin runs only with its command-line tool installed.
    test::StandInProgramOnPath m_aerospace { u"aerospace"_s };
    test::InMemoryUserDefaults m_defaults;
    std::unique_ptr<PluginManager> m_manager;
    QTemporaryDir m_dir;
};

TEST_F(BundledPackagesTest, AllPackagesAreActive)
{
    const QStringList expected { u"core.aerospace"_s, u"core.application"_s, u"core.running-apps"_s, u"core.shell"_s,
        u"core.shortcut"_s };
    QStringList active = m_manager->registry().activePluginsByID.keys();
    // Sorted so that the comparison with the alphabetical list does not depend on the order in
    // which the registry hands out its keys.
    active.sort();
    EXPECT_EQ(active, expected);
    for (const PluginDescriptor &descriptor : m_manager->descriptors()) {
        SCOPED_TRACE(descriptor.manifest.id.toStdString());
        EXPECT_EQ(descriptor.sourceKind, PluginSourceKind::Bundled);
        EXPECT_TRUE(QFileInfo(descriptor.executablePath).isExecutable());
    }
    const PluginDescriptor aerospace = m_manager->registry().activePluginsByID.value(u"core.aerospace"_s);
    const PluginFieldSchema operation = aerospace.manifest.actions.first().parametersSchema.first();
    EXPECT_EQ(operation.key, u"operation"_s);
    EXPECT_EQ(operation.type, PluginFieldKind::EnumChoice);
    // An exact count: adding or removing an operation in the package's manifest means changing
    // this number too.
    EXPECT_EQ(operation.options->size(), 68);
}

TEST_F(BundledPackagesTest, ShellPackageRunsACommandEndToEnd)
{
    const QString output = m_dir.filePath(u"out.txt"_s);
    // The single quotes belong to the command and keep the shell from splitting the path. The
    // response repeats the command text with them.
    const QString command = u"printf done > '"_s + output + u"'"_s;
    const ConfigAction run { u"core.shell"_s, u"run"_s, JSONObject { { u"command"_s, JSONValue(command) } } };

    const PluginExecutionResponse response = m_manager->executeActionResponse(run, u"/c.json"_s, {});

    EXPECT_EQ(response, (PluginExecutionResponse { true, u"Executed: "_s + command, {}, {}, {} }));
    EXPECT_EQ(readFile(output), "done");

    const ConfigAction failing { u"core.shell"_s, u"run"_s,
        JSONObject { { u"command"_s, JSONValue(u"echo 'disk full' >&2; exit 3"_s) } } };
    // Both an error text and exit status 3 are available; the error text is used and the number
    // does not appear.
    EXPECT_EQ(m_manager->executeActionResponse(failing, u"/c.json"_s, {}),
        PluginExecutionResponse::failure(u"Command failed: disk full"_s));
}


TEST_F(BundledPackagesTest, ShellCarriesTheCommandTextThroughUnchanged)
{
    // The program reads and writes its JSON without Qt: escapes, characters beyond the Basic
    // Multilingual Plane, control characters, Qt's white space at the ends and broken UTF-8 on
    // standard error must come out as Qt would have made them.
    struct Row
    {
        const char *name;
        QString command;
        PluginExecutionResponse expected;
    };
    // The shell runs "true" and takes everything from # on as a comment, so the awkward characters
    // cannot affect the result while still travelling through request and response. U+1F600 lies
    // beyond the Basic Multilingual Plane and needs two UTF-16 units.
    const QString text = u"true # \u00fc\u20ac\U0001F600 \"q\" \\ \t tab \u0001 end"_s;
    // The third row loses its no-break space, tab, ideographic space and line end, leaving "true"
    // in the message. \377 is the byte 0xFF, which never occurs in valid UTF-8 and becomes U+FFFD.
    // The blank command is refused with a message of its own, as nothing is left after trimming.
    const std::vector<Row> rows {
        { "plain", u"true"_s, { true, u"Executed: true"_s, {}, {}, {} } },
        { "escapes and wide characters", text, { true, u"Executed: "_s + text, {}, {}, {} } },
        { "white space at the ends", u"\u00a0 true\t\u3000\n"_s, { true, u"Executed: true"_s, {}, {}, {} } },
        { "exit status", u"false"_s, PluginExecutionResponse::failure(u"Command failed with exit status 1: false"_s) },
        { "broken UTF-8 on standard error", u"printf '\\377oops\\n' >&2; exit 4"_s,
            PluginExecutionResponse::failure(u"Command failed: \uFFFDoops"_s) },
        { "blank", u" \t"_s,
            PluginExecutionResponse::failure(u"No command to run: the \"command\" parameter is empty."_s) },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(m_manager->executeActionResponse(
                      ConfigAction { u"core.shell"_s, u"run"_s, JSONObject { { u"command"_s, JSONValue(row.command) } } },
                      u"/c.json"_s, {}),
            row.expected);
    }
}

TEST_F(BundledPackagesTest, ShellReportsFailuresSeenWhileStarting)
{
    const auto run = [&](const QString &command) {
        return m_manager->executeActionResponse(
            ConfigAction { u"core.shell"_s, u"run"_s, JSONObject { { u"command"_s, JSONValue(command) } } },
            u"/c.json"_s, {});
    };
    const PluginExecutionResponse missing = run(u"no-such-command-for-pellix"_s);
    EXPECT_FALSE(missing.success);
    EXPECT_TRUE(missing.message.value_or(QString()).startsWith(u"Command failed: "_s));
    EXPECT_TRUE(missing.message.value_or(QString()).contains(u"no-such-command-for-pellix: not found"_s))
        << missing.message.value_or(QString()).toStdString();

    // Only the end of a long error output is kept, from its first whole line.
    const PluginExecutionResponse chatty = run(u"seq 1 20000 >&2; exit 3"_s);
    const QRegularExpressionMatch line
        = QRegularExpression(u"^Command failed: (\\d+)$"_s).match(chatty.message.value_or(QString()));
    ASSERT_TRUE(line.hasMatch()) << chatty.message.value_or(QString()).toStdString();
    EXPECT_GT(line.captured(1).toInt(), 19000);
}

TEST_F(BundledPackagesTest, ShellReportsAPlainCommandInTheShellsOwnWords)
{
    // A command of plain words has its program started without the shell; what the user reads
    // must still be what the shell would have said.
    const QString folder = m_dir.path();
    QFile text(m_dir.filePath(u"notes.txt"_s));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.close();
    QFile script(m_dir.filePath(u"script"_s));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("echo from the script >&2; exit 3\n");
    // Closed before the command runs, because Linux refuses to execute a file that is still open
    // for writing.
    script.close();
    // Executable but without a #! line, a file the kernel will not start itself. A shell then
    // reads it as a script, and a program started without the shell has to end up with the same
    // result.
    ASSERT_TRUE(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    const QString helper = QStringLiteral(PELLIX_TEST_PROCESS_PATH);
    struct Row
    {
        const char *name;
        QString command;
        PluginExecutionResponse expected;
    };
    // "/bin/sh: 1: NAME: not found" is the wording of dash, so these rows expect it as /bin/sh.
    // The signal numbers are taken at run time: with glibc SIGRTMIN is usually 34 and SIGRTMAX 64,
    // which makes the last one "Real-time signal 30". The row with "; exit" is no longer made of
    // plain words, so the shell itself supplies the text that the row for the first real-time
    // signal must match.
    const std::vector<Row> rows {
        { "not found", u"no-such-command-for-pellix --now"_s,
            PluginExecutionResponse::failure(u"Command failed: /bin/sh: 1: no-such-command-for-pellix: not found"_s) },
        { "not executable", u"'%1/notes.txt' x"_s.arg(folder),
            PluginExecutionResponse::failure(u"Command failed: /bin/sh: 1: %1/notes.txt: Permission denied"_s.arg(folder)) },
        { "a folder", u"'%1'"_s.arg(folder),
            PluginExecutionResponse::failure(u"Command failed: /bin/sh: 1: %1: Permission denied"_s.arg(folder)) },
        { "a script without #!", u"'%1/script'"_s.arg(folder),
            PluginExecutionResponse::failure(u"Command failed: from the script"_s) },
        { "error output and exit status", u"'%1' fail"_s.arg(helper),
            PluginExecutionResponse::failure(u"Command failed: something broke"_s) },
        { "exit status alone", u"/bin/false now"_s,
            PluginExecutionResponse::failure(u"Command failed with exit status 1: /bin/false now"_s) },
        { "ended by a signal", u"'%1' kill-self"_s.arg(helper),
            PluginExecutionResponse::failure(u"Command failed: Killed"_s) },
        // Real-time signals have no description of their own: named as strsignal() and the shell name them.
        { "ended by the first real-time signal", u"/bin/sh -c 'kill -%1 $$'"_s.arg(SIGRTMIN),
            PluginExecutionResponse::failure(u"Command failed: Real-time signal 0"_s) },
        { "ended by the last real-time signal", u"/bin/sh -c 'kill -%1 $$'"_s.arg(SIGRTMAX),
            PluginExecutionResponse::failure(u"Command failed: Real-time signal %1"_s.arg(SIGRTMAX - SIGRTMIN)) },
        { "the shell's own words for the same end", u"/bin/sh -c 'kill -%1 $$'; exit"_s.arg(SIGRTMIN),
            PluginExecutionResponse::failure(u"Command failed: Real-time signal 0"_s) },
        { "success", u"/bin/true 'a b'"_s, { true, u"Executed: /bin/true 'a b'"_s, {}, {}, {} } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const PluginExecutionResponse response = m_manager->executeActionResponse(
            ConfigAction { u"core.shell"_s, u"run"_s, JSONObject { { u"command"_s, JSONValue(row.command) } } },
            u"/c.json"_s, {});
        EXPECT_EQ(response, row.expected) << response.message.value_or(QString()).toStdString();
    }
}

TEST_F(BundledPackagesTest, ShellRunsACommandThatBeginsWithADashInATerminal)
{
    // A terminal that runs what follows its -e and writes down what its shell said.
    QTemporaryDir bin;
    const QString said = m_dir.filePath(u"said.txt"_s);
    // shift drops the -e, and "$@" passes the remaining arguments on exactly as they were given.
    // The standard error goes to a file, which is printed if the test fails.
    test::writeFile(bin.filePath(u"x-terminal-emulator"_s), "#!/bin/sh\nshift\nexec \"$@\" 2>'" + said.toUtf8() + "'\n", true);
    const QByteArray savedPath = qgetenv("PATH");
    // Put in front of the old PATH, so this terminal is found before one that may be installed,
    // while ordinary programs remain reachable.
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + savedPath);
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", savedPath); });
    const QString marker = m_dir.filePath(u"ran.txt"_s);
    // A shell could take a leading dash for its own options. Read properly, the first word is just
    // a command that does not exist; its error is discarded and the part after the semicolon still
    // runs and leaves the marker.
    const QString command = u"-pellix-missing 2>/dev/null; echo ran > '"_s + marker + u"'"_s;

    const PluginExecutionResponse response = m_manager->executeActionResponse(
        ConfigAction { u"core.shell"_s, u"run"_s,
            JSONObject { { u"command"_s, JSONValue(command) }, { u"openInTerminal"_s, JSONValue(true) } } },
        u"/c.json"_s, {});

    EXPECT_EQ(response, (PluginExecutionResponse { true, u"Executed in terminal: "_s + command, {}, {}, {} }));
    // The response may arrive before the terminal has finished the command, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return readFile(marker) == "ran\n"; })) << readFile(said).toStdString();
}

TEST_F(BundledPackagesTest, ShellNamesTheErrorByItsLastLineAndLogsTheWholeErrorOutput)
{
    const auto run = [&](const QString &command) {
        return m_manager->executeActionResponse(
            ConfigAction { u"core.shell"_s, u"run"_s, JSONObject { { u"command"_s, JSONValue(command) } } },
            u"/c.json"_s, {});
    };
    // Created before the first run so that it records what that run logs.
    test::RecordingLogSink log;

    // The helper is asked for an error output of several lines. Its last line becomes the message,
    // and the complete text goes to the log together with the plugin ID and the command.
    const QString traceback = u"'%1' traceback"_s.arg(QStringLiteral(PELLIX_TEST_PROCESS_PATH));
    const PluginExecutionResponse failed = run(traceback);
    EXPECT_EQ(failed, PluginExecutionResponse::failure(u"Command failed: ZeroDivisionError: division by zero"_s))
        << failed.message.value_or(QString()).toStdString();
    const QStringList logged = log.messages(u"Commands"_s);
    // One entry for the entire output, not one per line; first() below also needs the list to be
    // non-empty.
    ASSERT_EQ(logged.size(), 1) << logged.join(u'\n').toStdString();
    for (const QString &part : { u"Plugin 'core.shell'"_s, traceback, u"reading the list"_s,
             u"Traceback (most recent call last):"_s, u"share(1, 0)"_s, u"ZeroDivisionError: division by zero"_s })
        EXPECT_TRUE(logged.first().contains(part))
            << part.toStdString() << " missing in " << logged.first().toStdString();

    // A one-line error output is all in the message already.
    log.clear();
    EXPECT_EQ(run(u"echo 'disk full' >&2; exit 3"_s), PluginExecutionResponse::failure(u"Command failed: disk full"_s));
    EXPECT_TRUE(log.messages(u"Commands"_s).isEmpty()) << log.messages(u"Commands"_s).join(u'\n').toStdString();
}

TEST_F(BundledPackagesTest, ShellLeavesALongCommandRunningInTheHomeFolderWithOnlyItsStandardDescriptors)
{
    // The command writes far more to standard error than any buffer holds, some of it after the
    // plugin has answered, then keeps running.
    const QString pidFile = m_dir.filePath(u"pid"_s);
    const QString written = m_dir.filePath(u"written"_s);
    // exec replaces the shell without changing the process ID, so the number written by $$ at the
    // start is later that of sleep. The second file is written after both large writes, so it
    // appears only if neither of them blocked for good.
    const QString command = u"echo $$ > '%1'; head -c 3000000 /dev/zero >&2; sleep 0.3; head -c 3000000 /dev/zero >&2; "
                            u"echo yes > '%2'; exec sleep 60"_s.arg(pidFile, written);
    const PluginExecutionResponse response = m_manager->executeActionResponse(
        ConfigAction { u"core.shell"_s, u"run"_s, JSONObject { { u"command"_s, JSONValue(command) } } }, u"/c.json"_s,
        {});
    // "Started" instead of "Executed", as the command has not finished when the plugin answers and
    // no exit status is known.
    EXPECT_EQ(response, (PluginExecutionResponse { true, u"Started: "_s + command, {}, {}, {} }));

    ASSERT_TRUE(waitUntil([&] { return readFile(written) == "yes\n"; })) << "the writes neither blocked nor failed";
    const QString pid = QString::fromLatin1(readFile(pidFile).trimmed());
    // Must come before the clean-up below: an empty text converts to 0, and kill(0, SIGKILL) would
    // end the test's own process group.
    ASSERT_FALSE(pid.isEmpty());
    const QString proc = u"/proc/"_s + pid;
    // Without this the sleep would stay around for up to a minute after the test.
    const auto cleanup = qScopeGuard([&] { ::kill(pid.toInt(), SIGKILL); });
    // Until the exec has happened the process is still the shell, and its descriptors are not the
    // ones to be judged.
    ASSERT_TRUE(waitUntil([&] { return readFile(proc + u"/comm"_s) == "sleep\n"; }));

    // Right after the exec the loader still has the program's libraries open for a moment, so the
    // list is read until it settles; a descriptor pellix or the plugin leaked never goes away.
    const auto descriptors = [&] {
        // The entries are links to pipes and devices, which QDir leaves out of a listing unless
        // System is given.
        QStringList names = QDir(proc + u"/fd"_s).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System);
        // Compared as numbers, since as text "10" would come before "2".
        std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
        return names;
    };
    const QStringList standard { u"0"_s, u"1"_s, u"2"_s };
    // The result is ignored on purpose: if the list never settles, the check below fails and
    // prints what is still open.
    waitUntil([&] { return descriptors() == standard; });
    // What each descriptor is, and the process it belongs to, says where a stray one came from.
    const auto described = [&] {
        // The arguments in cmdline are separated by zero bytes, which are turned into spaces to
        // make the text readable.
        QString text = QString::fromLocal8Bit(readFile(proc + u"/cmdline"_s).replace('\0', ' ')) + u":"_s;
        for (const QString &fd : descriptors())
            text += u" "_s + fd + u"="_s + QFileInfo(proc + u"/fd/"_s + fd).symLinkTarget();
        return text.toStdString();
    };
    EXPECT_EQ(descriptors(), standard) << described();
    char link[256] = {};
    // The raw link text is wanted, of the form "pipe:[NUMBER]"; symLinkTarget() would make a path
    // of it. readlink adds no terminating zero, so one byte of the zeroed buffer is kept back for
    // it.
    const ssize_t length = ::readlink(QFile::encodeName(proc + u"/fd/2"_s).constData(), link, sizeof link - 1);
    // readlink returns -1 on failure, which must not be used as a length below.
    ASSERT_GT(length, 0);
    EXPECT_TRUE(QByteArray(link, length).startsWith("pipe:"))
        << link << ": not a file that grows for the command's life";
    // It starts in the home folder, as from a desktop launcher, not in the folder pellix ran from.
    EXPECT_EQ(QFileInfo(proc + u"/cwd"_s).canonicalFilePath().toStdString(),
        QFileInfo(QDir::homePath()).canonicalFilePath().toStdString());
    EXPECT_NE(QDir::currentPath(), QDir::homePath()) << "the test runs from the home folder and shows nothing";
}

TEST_F(BundledPackagesTest, AerospacePackageSaysWhenTheToolIsMissing)
{
    // A PATH without the tool; the plugin program itself is started by its full path.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(m_dir.path()));
    const ConfigAction focus { u"core.aerospace"_s, u"command"_s,
        JSONObject { { u"operation"_s, JSONValue(u"focus-left"_s) } } };
    const PluginExecutionResponse response = m_manager->executeActionResponse(focus, u"/c.json"_s, {});
    // Put back before the check, so that the PATH is whole again whatever the outcome.
    qputenv("PATH", path);

    EXPECT_EQ(response,
        PluginExecutionResponse::failure(
            u"AeroSpace is not installed: the command-line tool \"aerospace\" was not found."_s));
}

} // namespace
} // namespace pellix
