/*
 * Exercises a workspace on a Linux desktop: finding .desktop entries, starting programs,
 * activating running ones and handing folders or documents to xdg-open. The fixture points the
 * system data folder below the home folder, and the tests write entries, scripts and marker files
 * there. A request goes in through openApplication and its result returns through a
 * CompletionWaiter, while readWhenPresent fetches what the started program itself reported. A fake
 * activator decides whether an instance counts as running. Environment, working folder and
 * standard outputs belong to the whole process, so tests that change them cannot run side by side
 * in one process.
 */
#include "platform/xdg/XdgWorkspace.h"
#include "platform/xdg/XdgApplicationDirectories.h"
#include "fakes/RecordingLogSink.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

/// An activator with a scripted outcome that records the window classes and programs it was
/// asked for.
class FakeDesktopApplicationActivator final : public DesktopApplicationActivating
{
public:
    // Returned for each call until a test assigns another. A test that leaves it alone gets the
    // default value, with which the tests below expect a normal start.
    DesktopApplicationActivation answer;
    QList<QStringList> asked;
    QStringList askedPrograms;

    DesktopApplicationActivation activateRunningApplication(
        const QStringList &windowClasses, const QString &program) override
    {
        // Both lists grow by one entry per call, so equal positions belong to the same call. A
        // call with no window classes still adds an entry, an empty list.
        asked.append(windowClasses);
        askedPrograms.append(program);
        return answer;
    }
};

/// Waits for a completion that arrives on the workspace's queue.
struct CompletionWaiter
{
    // Guards the three results below, which the completion writes on another thread. After wait()
    // has returned true a test can read them without the lock, because they were written under the
    // lock that wait() took afterwards.
    std::mutex mutex;
    std::condition_variable done;
    bool called = false;
    std::optional<RunningApplication> application;
    std::optional<QString> error;

    // The callable holds a pointer to this object, so the waiter must stay in place until the
    // completion has run. Take a new waiter for each request: nothing sets called back to false.
    ApplicationOpenCompletion completion()
    {
        return [this](std::optional<RunningApplication> app, std::optional<QString> err) {
            std::lock_guard lock(mutex);
            application = std::move(app);
            error = std::move(err);
            called = true;
            // Notified with the lock still held, so the waiting thread cannot return from wait()
            // and destroy the condition variable while it is in use here.
            done.notify_all();
        };
    }

    // Answers false when no completion came within ten seconds. The results then mean nothing, so
    // callers check this before they read them.
    bool wait()
    {
        std::unique_lock lock(mutex);
        // The predicate covers a completion that ran before the wait began, whose notification
        // nobody heard, as well as wake-ups without a cause.
        return done.wait_for(lock, std::chrono::seconds(10), [this] { return called; });
    }
};

// Polls for a file that a started program writes in its own time. After ten seconds it returns a
// text that no program here writes, so the comparison in the test fails with a readable value
// instead of hanging.
QString readWhenPresent(const QString &path)
{
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray content = file.readAll();
            // The shell creates the file for its redirection before the command writes to it, so a
            // file that opens may still be empty or incomplete. The line end marks the text as
            // finished, which means that a program must end its report with one.
            if (content.endsWith('\n'))
                return QString::fromUtf8(content).trimmed();
        }
        QThread::msleep(10);
    }
    return u"<timeout>"_s;
}

// Gives each test an application folder of the user, one of the system, and a workspace with a
// scripted activator. HOME and XDG_DATA_HOME are taken as they are, so both must already name
// folders that the tests may write to.
class XdgWorkspaceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_previousDataDirs = qgetenv("XDG_DATA_DIRS");
        // An unset variable and one set to nothing both read as an empty value. The flag tells
        // them apart, so that TearDown removes a variable that was not there before.
        m_hadDataDirs = qEnvironmentVariableIsSet("XDG_DATA_DIRS");
        systemDir = QDir::home().filePath(u"system-share"_s);
        // Replaces the whole list with one folder, so that applications installed on the machine
        // cannot answer a lookup.
        qputenv("XDG_DATA_DIRS", systemDir.toUtf8());
        // XDG_DATA_HOME is only read here. Were it unset, the path would become /applications at
        // the root of the file system.
        userApplications = qEnvironmentVariable("XDG_DATA_HOME") + u"/applications"_s;
        systemApplications = systemDir + u"/applications"_s;
        QDir().mkpath(userApplications);
        QDir().mkpath(systemApplications);
    }

    void TearDown() override
    {
        if (m_hadDataDirs)
            qputenv("XDG_DATA_DIRS", m_previousDataDirs);
        else
            qunsetenv("XDG_DATA_DIRS");
    }

    // Adds the group header, so the body holds only key lines, each with its own line end. Missing
    // parent folders are created and an existing file is replaced, which lets a test rewrite one
    // entry row by row. The file is closed on return and can be opened by the workspace at once.
    QString writeEntry(const QString &path, const QString &body)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\n" + body.toUtf8());
        return path;
    }

    QString marker(const QString &name) const { return QDir::home().filePath(name); }

    QString systemDir;
    QString userApplications;
    QString systemApplications;
    // Must stay declared before the workspace, whose initialiser uses it. The test keeps its own
    // reference in order to script answers and read the recorded calls.
    std::shared_ptr<FakeDesktopApplicationActivator> activator = std::make_shared<FakeDesktopApplicationActivator>();
    // Built with the fixture, which happens before SetUp changes XDG_DATA_DIRS. The lookups
    // expected below therefore need the workspace to read the folders when it is asked, not when
    // it is constructed.
    std::shared_ptr<XdgWorkspace> workspace = std::make_shared<XdgWorkspace>(activator);

private:
    QByteArray m_previousDataDirs;
    bool m_hadDataDirs = false;
};

// None of the entries named here is written first: the identifier follows from the path alone.
// Below an application folder each slash becomes a hyphen, so foo/bar.desktop gives
// foo-bar.desktop. A path outside these folders has no identifier.
TEST_F(XdgWorkspaceTest, DesktopFileIdsFollowTheApplicationFolders)
{
    // The order matters as much as the content: the user's folder comes first, and that is what
    // lets a user's entry win over one of the system.
    EXPECT_EQ(
        XdgApplicationDirectories::applicationDirectories(), (QStringList { userApplications, systemApplications }));
    EXPECT_EQ(
        XdgApplicationDirectories::desktopFileId(systemApplications + u"/foo/bar.desktop"_s), u"foo-bar.desktop"_s);
    EXPECT_EQ(
        XdgApplicationDirectories::desktopFileId(userApplications + u"/org.x.Ed.desktop"_s), u"org.x.Ed.desktop"_s);
    EXPECT_EQ(XdgApplicationDirectories::desktopFileId(QDir::home().filePath(u"loose.desktop"_s)), std::nullopt);
}

TEST_F(XdgWorkspaceTest, ApplicationLookupHonoursPrecedenceSubFoldersAndHiddenEntries)
{
    const QString app = u"Type=Application\nExec=true\n"_s;
    // Written under the same name in both folders, so the lookup below has to choose between them
    // and must return the user's file.
    const QString systemEditor = writeEntry(systemApplications + u"/org.x.Editor.desktop"_s, app);
    const QString userEditor = writeEntry(userApplications + u"/org.x.Editor.desktop"_s, app);
    const QString nested = writeEntry(systemApplications + u"/kde/viewer.desktop"_s, app);
    writeEntry(systemApplications + u"/masked.desktop"_s, app);
    // The user's hidden copy has to mask the visible one of the system. A lookup that skipped
    // hidden entries and searched on would find the system's file and fail the test.
    writeEntry(userApplications + u"/masked.desktop"_s, app + u"Hidden=true\n"_s);
    writeEntry(systemApplications + u"/link.desktop"_s, u"Type=Link\nURL=https://example.org\n"_s);
    writeEntry(systemApplications + u"/uninstalled.desktop"_s, app + u"TryExec=/nonexistent/pellix-tool\n"_s);
    // TryExec accepts a bare name, which is searched in PATH. Together with the entry above this
    // shows that the key is evaluated, not merely that its presence rejects an entry.
    writeEntry(systemApplications + u"/present.desktop"_s, app + u"TryExec=sh\n"_s);
    const QString hidden = writeEntry(QDir::home().filePath(u"hidden.desktop"_s), app + u"Hidden=true\n"_s);

    EXPECT_EQ(workspace->applicationURL(u"org.x.Editor.desktop"_s), QUrl::fromLocalFile(userEditor));
    EXPECT_EQ(workspace->applicationURL(u"kde-viewer.desktop"_s), QUrl::fromLocalFile(nested));
    EXPECT_EQ(workspace->applicationURL(u"masked.desktop"_s), std::nullopt);
    EXPECT_EQ(workspace->applicationURL(u"link.desktop"_s), std::nullopt);
    EXPECT_EQ(workspace->applicationURL(u"missing.desktop"_s), std::nullopt);
    EXPECT_EQ(workspace->applicationURL(u"uninstalled.desktop"_s), std::nullopt);
    EXPECT_EQ(workspace->applicationURL(u"present.desktop"_s),
        QUrl::fromLocalFile(systemApplications + u"/present.desktop"_s));
    EXPECT_EQ(workspace->bundleIdentifier(QUrl::fromLocalFile(hidden)), std::nullopt) << "hidden everywhere";
    EXPECT_EQ(workspace->applicationURL(u"../escape.desktop"_s), std::nullopt);

    // The system's copy loses the lookup by identifier, yet when it is named by its own path it
    // still has that identifier.
    EXPECT_EQ(workspace->bundleIdentifier(QUrl::fromLocalFile(systemEditor)), u"org.x.Editor.desktop"_s);
    EXPECT_EQ(workspace->bundleIdentifier(QUrl::fromLocalFile(nested)), u"kde-viewer.desktop"_s);
    const QString loose = writeEntry(QDir::home().filePath(u"loose.desktop"_s), app);
    // An entry outside the application folders goes by its bare file name here, although
    // desktopFileId() gives no identifier for the same path.
    EXPECT_EQ(workspace->bundleIdentifier(QUrl::fromLocalFile(loose)), u"loose.desktop"_s);
    EXPECT_EQ(workspace->bundleIdentifier(QUrl::fromLocalFile(systemApplications + u"/link.desktop"_s)), std::nullopt);
    EXPECT_EQ(workspace->bundleIdentifier(QUrl::fromLocalFile(QDir::home().filePath(u"none.desktop"_s))), std::nullopt);
}

TEST_F(XdgWorkspaceTest, DesktopEntryIsLaunchedDetachedInItsWorkingDirectory)
{
    const QString workDir = QDir::home().filePath(u"work"_s);
    QDir().mkpath(workDir);
    // The Exec text below is unescaped in stages. The C++ literal writes two backslashes and a
    // dollar sign to the file, the string rules of desktop entries make them one backslash and a
    // dollar sign, and the quoting rules of Exec leave the dollar sign, which sh then expands.
    // Field 6 of /proc/<pid>/stat is the session id. %U has no files to stand for and adds no
    // argument.
    const QString out = marker(u"launched.txt"_s);
    // The program reports its working directory and whether it leads a session of its own.
    const QString entry = writeEntry(userApplications + u"/marker.desktop"_s,
        u"Type=Application\nName=Marker\nPath="_s + workDir
            + u"\nExec=sh -c \"sid=\\\\$(cut -d' ' -f6 /proc/\\\\$\\\\$/stat); echo \\\\$(pwd) \\\\$sid > "_s + out
            + u"\" %U\n"_s);

    CompletionWaiter waiter;
    workspace->openApplication(QUrl::fromLocalFile(entry),
        { .activates = true, .allowsRunningApplicationSubstitution = true }, waiter.completion());
    ASSERT_TRUE(waiter.wait());
    EXPECT_EQ(waiter.error, std::nullopt);
    ASSERT_TRUE(waiter.application);
    EXPECT_EQ(waiter.application->bundleURL, QUrl::fromLocalFile(entry));

    // The program prints its folder and its session id with a space between them, so the check for
    // two parts works only while the path of the work folder has no space.
    const QStringList reported = readWhenPresent(out).split(u' ');
    ASSERT_EQ(reported.size(), 2);
    EXPECT_EQ(reported[0], workDir);
    EXPECT_NE(reported[1].toLongLong(), qint64(getsid(0)));
    // The program has ended; it must not linger as a zombie of ours.
    const QString process = u"/proc/%1"_s.arg(waiter.application->processIdentifier);
    // An ended child keeps its /proc entry until its parent has waited for it, so the entry going
    // away shows the reaping. That happens apart from the completion, hence the polling.
    QDeadlineTimer reaped(10000);
    while (QFileInfo::exists(process) && !reaped.hasExpired())
        QThread::msleep(10);
    EXPECT_FALSE(QFileInfo::exists(process)) << "the ended program was never reaped";
    // Without StartupWMClass the entry's and the program's names stand for the window class.
    ASSERT_EQ(activator->asked.size(), 1);
    // The first name is that of the file marker.desktop without its ending, not the capitalised
    // Name key. The second is the program of the Exec line.
    EXPECT_EQ(activator->asked[0], (QStringList { u"marker"_s, u"sh"_s }));
}

// Both outcomes of a running instance forbid a second start. A confirmed activation is reported as
// success with the activator's process id, while an unconfirmed one becomes an error and does not
// fall back to launching.
TEST_F(XdgWorkspaceTest, RunningApplicationIsActivatedInsteadOfStartedAgain)
{
    const QString out = marker(u"second.txt"_s);
    const QString entry = writeEntry(userApplications + u"/ed.desktop"_s,
        u"Type=Application\nStartupWMClass=EdMain\nExec=sh -c \"echo x > "_s + out + u"\"\n"_s);
    struct Row
    {
        const char *name;
        DesktopApplicationActivation::Outcome outcome;
        bool substitution;
        bool expectError;
        int expectedAsks;
    };
    const std::vector<Row> rows = {
        { "activated", DesktopApplicationActivation::Outcome::Activated, true, false, 1 },
        { "not confirmed", DesktopApplicationActivation::Outcome::NotConfirmed, true, true, 1 },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        activator->asked.clear();
        // 321 belongs to no process started here. Meeting it again in the result shows that the id
        // came from the activator and not from a launch.
        activator->answer = { row.outcome, 321 };
        CompletionWaiter waiter;
        workspace->openApplication(QUrl::fromLocalFile(entry),
            { .activates = true, .allowsRunningApplicationSubstitution = row.substitution }, waiter.completion());
        ASSERT_TRUE(waiter.wait());
        EXPECT_EQ(waiter.error.has_value(), row.expectError);
        if (!row.expectError) {
            ASSERT_TRUE(waiter.application);
            EXPECT_EQ(waiter.application->processIdentifier, 321);
            EXPECT_TRUE(waiter.application->wasAlreadyRunning);
        }
        // StartupWMClass replaces the names guessed from the entry and the program: with it the
        // activator is asked for EdMain alone.
        EXPECT_EQ(activator->asked, (QList<QStringList> { { u"EdMain"_s } }));
    }
    // The Exec line would have created this file.
    EXPECT_FALSE(QFileInfo::exists(out));
}

TEST_F(XdgWorkspaceTest, BadEntriesFailWithAReason)
{
    // Has a valid script header but never gets the permission to execute, so that exec is refused
    // with EACCES rather than failing over its content.
    const QString notExecutable = QDir::home().filePath(u"plain-file"_s);
    {
        QFile file(notExecutable);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
    }
    struct Row
    {
        const char *name;
        QString body;
        // Only a part of the message, which may go on after it. The TryExec row, for one, stops
        // inside an opened parenthesis.
        QString errorPart;
    };
    const std::vector<Row> rows = {
        { "not an application", u"Type=Link\nURL=https://example.org\n"_s, u"not an application entry"_s },
        { "unknown field code", u"Type=Application\nExec=true %z\n"_s, u"unknown field code %z"_s },
        { "missing program", u"Type=Application\nExec=pellix-no-such-program-xyz\n"_s, u"program not found"_s },
        { "missing working directory", u"Type=Application\nExec=true\nPath=/nonexistent/pellix\n"_s,
            u"working directory does not exist"_s },
        // The exec itself fails in the detached child; its errno comes back through the status pipe.
        { "program path missing", u"Type=Application\nExec=/nonexistent/pellix-program\n"_s,
            u"could not start /nonexistent/pellix-program: No such file or directory"_s },
        { "program not executable", u"Type=Application\nExec="_s + notExecutable + u"\n"_s,
            u"could not start "_s + notExecutable + u": Permission denied"_s },
        { "hidden entry", u"Type=Application\nExec=true\nHidden=true\n"_s, u"hidden (Hidden=true)"_s },
        { "TryExec program missing", u"Type=Application\nExec=true\nTryExec=pellix-no-such-program-xyz\n"_s,
            u"program not found: pellix-no-such-program-xyz (TryExec"_s },
    };
    // The rows write to one and the same path in turn, so the workspace has to read the entry anew
    // for each request. A result kept from an earlier row would give the wrong reason.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString entry = writeEntry(userApplications + u"/bad.desktop"_s, row.body);
        CompletionWaiter waiter;
        workspace->openApplication(QUrl::fromLocalFile(entry),
            { .activates = true, .allowsRunningApplicationSubstitution = false }, waiter.completion());
        ASSERT_TRUE(waiter.wait());
        EXPECT_FALSE(waiter.application.has_value());
        ASSERT_TRUE(waiter.error.has_value());
        EXPECT_TRUE(waiter.error->contains(row.errorPart)) << waiter.error->toStdString();
    }
    // Substitution was off in these requests, so the activator must not have been consulted,
    // whatever the entry looked like.
    EXPECT_TRUE(activator->asked.isEmpty());
}

TEST_F(XdgWorkspaceTest, TerminalEntriesRunInsideTheTerminalEmulator)
{
    DesktopEntry entry;
    entry.exec = u"htop --tree %f"_s;
    entry.terminal = true;
    QString error;
    // Exec gives htop and --tree, and %f vanishes because there is no file to put in its place.
    // The terminal emulator and its -e then go in front, which makes four arguments.
    EXPECT_EQ(XdgWorkspace::launchArguments(entry, &error),
        (QStringList { u"x-terminal-emulator"_s, u"-e"_s, u"htop"_s, u"--tree"_s }));

    // A running instance is looked for by the entry's program, not by the terminal in front of it.
    const QString file
        = writeEntry(userApplications + u"/top.desktop"_s, u"Type=Application\nTerminal=true\nExec=htop\n"_s);
    activator->answer = { DesktopApplicationActivation::Outcome::Activated, 77 };
    CompletionWaiter waiter;
    workspace->openApplication(QUrl::fromLocalFile(file),
        { .activates = true, .allowsRunningApplicationSubstitution = true }, waiter.completion());
    ASSERT_TRUE(waiter.wait());
    // The first name comes from top.desktop and the second from Exec. The answer is an activation,
    // so neither htop nor a terminal is started by this test.
    EXPECT_EQ(activator->asked, (QList<QStringList> { { u"top"_s, u"htop"_s } }));
}

TEST_F(XdgWorkspaceTest, ExistingExecutableIsSpawnedDirectly)
{
    const QString out = marker(u"script.txt"_s);
    const QString script = QDir::home().filePath(u"tool.sh"_s);
    {
        // The block closes the file before it is run. That writes out the buffered text, and Linux
        // refuses to execute a file that is still open for writing.
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\necho ran > " + out.toUtf8() + "\n");
    }
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // A link to it is the same program.
    const QString link = QDir::home().filePath(u"tool-link"_s);
    ASSERT_TRUE(QFile::link(script, link));

    CompletionWaiter waiter;
    workspace->openApplication(QUrl::fromLocalFile(link),
        { .activates = true, .allowsRunningApplicationSubstitution = true }, waiter.completion());
    ASSERT_TRUE(waiter.wait());
    EXPECT_EQ(waiter.error, std::nullopt);
    EXPECT_EQ(readWhenPresent(out), u"ran"_s);
    ASSERT_TRUE(waiter.application);
    EXPECT_FALSE(waiter.application->wasAlreadyRunning);
    // It was looked for among the running programs first, by its own path.
    EXPECT_EQ(activator->asked, (QList<QStringList> { {} }));
    // The request named the link, but the activator is asked for the canonical path of the script.
    // A process is thus recognised whichever way it was reached.
    EXPECT_EQ(activator->askedPrograms, (QStringList { QFileInfo(script).canonicalFilePath() }));

    // Running with a window, it is activated and not started again.
    QFile::remove(out);
    activator->answer = { DesktopApplicationActivation::Outcome::Activated, 321 };
    CompletionWaiter again;
    workspace->openApplication(QUrl::fromLocalFile(script),
        { .activates = true, .allowsRunningApplicationSubstitution = true }, again.completion());
    ASSERT_TRUE(again.wait());
    EXPECT_EQ(again.error, std::nullopt);
    ASSERT_TRUE(again.application);
    EXPECT_EQ(again.application->processIdentifier, 321);
    EXPECT_TRUE(again.application->wasAlreadyRunning) << "told as activated, not launched";
    // The marker of the first run was deleted above, so a file here could only come from a second
    // start.
    EXPECT_FALSE(QFileInfo::exists(out));
}

// Starts one program through an entry and one directly, as both ways have to set the working
// folder and the outputs themselves. The test's own outputs are redirected to a file meanwhile,
// and anything the programs passed on would end up in it.
TEST_F(XdgWorkspaceTest, ProgramsStartInTheHomeFolderWithTheirOutputKeptOutOfOurs)
{
    // Each program writes to both outputs, then names its working folder in a marker file.
    const QByteArray noise = "echo program-output; echo program-error >&2; pwd > ";
    const QString fromEntry = marker(u"entry-folder.txt"_s);
    const QString entry = writeEntry(userApplications + u"/noisy.desktop"_s,
        u"Type=Application\nName=Noisy\nExec=sh -c \""_s + QString::fromUtf8(noise) + fromEntry + u"\"\n"_s);
    const QString fromScript = marker(u"script-folder.txt"_s);
    const QString script = QDir::home().filePath(u"noisy.sh"_s);
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + noise + fromScript.toUtf8() + "\n");
    }
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Started from elsewhere, as an autostarted or terminal-started pellix is, with our own output
    // going to a file the test reads afterwards.
    const QString elsewhere = QDir::home().filePath(u"elsewhere"_s);
    QDir().mkpath(elsewhere);
    const QString previousDirectory = QDir::currentPath();
    // A program that merely inherited its folder would report this one. Had the test stayed where
    // it was, which may be the home folder, the difference could go unnoticed.
    ASSERT_TRUE(QDir::setCurrent(elsewhere));
    const QString ourOutput = QDir::home().filePath(u"our-output.txt"_s);
    const int captured = ::open(QFile::encodeName(ourOutput).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(captured, 0);
    // Text still buffered from before the switch would otherwise land in the captured file. For
    // the same reason the buffers are flushed again before the outputs are put back.
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = ::dup(STDOUT_FILENO);
    const int savedError = ::dup(STDERR_FILENO);
    ::dup2(captured, STDOUT_FILENO);
    ::dup2(captured, STDERR_FILENO);

    // Results are collected and checked only after the outputs are restored. An ASSERT that failed
    // in between would return with them still redirected, and its message would go to the file.
    QStringList folders;
    QStringList errors;
    for (const auto &[target, out] : { std::pair { entry, fromEntry }, std::pair { script, fromScript } }) {
        CompletionWaiter waiter;
        workspace->openApplication(QUrl::fromLocalFile(target),
            { .activates = true, .allowsRunningApplicationSubstitution = false }, waiter.completion());
        const bool completed = waiter.wait();
        errors << (completed ? waiter.error.value_or(QString()) : u"no completion"_s);
        // Waits for the marker only after a successful start; otherwise it would spend the whole
        // ten seconds on a file that never comes.
        folders << (completed && !waiter.error ? readWhenPresent(out) : u"<not started>"_s);
    }
    // A program wrote its output before its marker.
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(savedOut, STDOUT_FILENO);
    ::dup2(savedError, STDERR_FILENO);
    ::close(savedOut);
    ::close(savedError);
    ::close(captured);
    QDir::setCurrent(previousDirectory);

    EXPECT_EQ(errors, (QStringList { QString(), QString() }));
    EXPECT_EQ(folders, (QStringList { QDir::homePath(), QDir::homePath() }));
    QFile output(ourOutput);
    ASSERT_TRUE(output.open(QIODevice::ReadOnly));
    const QByteArray written = output.readAll();
    EXPECT_FALSE(written.contains("program-error")) << written.toStdString();
    EXPECT_FALSE(written.contains("program-output")) << written.toStdString();
}

/// A fake xdg-open first on PATH: it records its argument, then runs the given body.
class XdgOpenOnPath
{
public:
    // Saves PATH before changing it, and the destructor puts it back. The constructor's effect
    // covers the whole process, so an object should live just as long as the requests that are to
    // meet the fake.
    explicit XdgOpenOnPath(const QByteArray &body)
        : m_savedPath(qgetenv("PATH"))
    {
        const QString bin = QDir::home().filePath(u"xdg-open-bin"_s);
        QDir().mkpath(bin);
        argumentFile = bin + u"/argument"_s;
        // The folder is shared by all objects of this class. Without the removal a test could read
        // the argument recorded for an earlier row.
        QFile::remove(argumentFile);
        const QString program = bin + u"/xdg-open"_s;
        QFile file(program);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The argument is written before the body runs, so it is there even when the body kills
        // the shell or never returns.
        file.write("#!/bin/sh\nprintf '%s\\n' \"$1\" > " + QFile::encodeName(argumentFile) + "\n" + body + "\n");
        file.close();
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Put in front of the old value and not in its place, so that other programs are still
        // found.
        qputenv("PATH", QFile::encodeName(bin) + ':' + m_savedPath);
    }
    ~XdgOpenOnPath() { qputenv("PATH", m_savedPath); }

    QString argumentFile;

private:
    QByteArray m_savedPath;
};

TEST_F(XdgWorkspaceTest, AFolderOrDocumentOpensOnlyWhenXdgOpenDoesNotFail)
{
    // Where nothing handles folders, xdg-open ends with status 3 ("no method available").
    struct Row
    {
        const char *name;
        QByteArray body;
        std::optional<QString> error;
        /// After this long xdg-open counts as having opened it whatever it runs.
        int settleMs = 60000;
    };
    // Apart from the 300 ms row, the settle time is far beyond the ten seconds a CompletionWaiter
    // allows, so these rows pass only if the outcome is recognised earlier. With exec the shell
    // itself turns into sleep and has no child, which leaves the settle time to decide. The echo
    // and the exit 0 after the 2.5 second sleeps keep those shells in place, as a shell may
    // replace itself with its last command.
    const std::vector<Row> rows {
        { "nothing opens it", "echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3",
            u"no application here opens it (xdg-open: no method available, exit status 3)"_s },
        { "the application it chose failed", "exit 4",
            u"the application xdg-open chose failed to open it (exit status 4)"_s },
        { "ended by a signal", "kill -9 $$", u"xdg-open was ended by signal 9"_s },
        { "handed over", "exit 0", std::nullopt },
        // Without an opener of the desktop's own, xdg-open runs the application until it ends: a
        // child running another program is that application, long before the settle time.
        { "running the application it started", "/bin/sleep 600", std::nullopt },
        { "still running after its settle time", "exec /bin/sleep 600", std::nullopt, 300 },
        // Its own shell processes that outlive a second are not the application: a $(...) sub-shell
        // (a fork of it) and a helper script it runs, as xdg-mime is.
        { "a sub-shell of its own before it fails", "x=$(/bin/sleep 2.5; echo); exit 3",
            u"no application here opens it (xdg-open: no method available, exit status 3)"_s },
        { "a helper script of its own before it fails", "/bin/sh -c '/bin/sleep 2.5; exit 0'; exit 4",
            u"the application xdg-open chose failed to open it (exit status 4)"_s },
    };
    const QString folder = QDir::homePath();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        XdgOpenOnPath xdgOpen(row.body);
        // A workspace of its own for each row, because the settle time is fixed at construction.
        auto settling = std::make_shared<XdgWorkspace>(activator, row.settleMs);
        CompletionWaiter waiter;
        settling->openApplication(QUrl::fromLocalFile(folder),
            { .activates = true, .allowsRunningApplicationSubstitution = true }, waiter.completion());
        ASSERT_TRUE(waiter.wait());
        EXPECT_EQ(waiter.error, row.error);
        EXPECT_EQ(waiter.application.has_value(), !row.error.has_value());
        // xdg-open has to receive the plain path, not the file URL that was passed in.
        EXPECT_EQ(readWhenPresent(xdgOpen.argumentFile), folder);
        // A negative number addresses the process group of that id, so the 600 second sleep goes
        // along with the shell that started it. Where xdg-open has ended already, the group is
        // gone and the call just fails.
        if (waiter.application)
            ::kill(-waiter.application->processIdentifier, SIGKILL); // its session, the application with it
    }

    // No xdg-open at all.
    const QByteArray savedPath = qgetenv("PATH");
    // This folder is never created, so the search finds nothing, whatever the machine has
    // installed.
    qputenv("PATH", QFile::encodeName(QDir::home().filePath(u"empty-bin"_s)));
    CompletionWaiter missing;
    workspace->openApplication(QUrl::fromLocalFile(folder), {}, missing.completion());
    ASSERT_TRUE(missing.wait());
    // Put back only after the completion, since the search for xdg-open may still be going on
    // until then.
    qputenv("PATH", savedPath);
    EXPECT_EQ(missing.error, u"program not found: xdg-open"_s);
}

TEST_F(XdgWorkspaceTest, AFailureOfXdgOpenAfterItWasCountedAsOpenedIsLogged)
{
    // Has to exist before the request, so that it is there when the late failure is logged.
    test::RecordingLogSink log;
    const QString release = QDir::home().filePath(u"release"_s);
    // Runs until the test creates the release file and fails only then. The failure is thus
    // certain to come after the completion, without relying on timing.
    XdgOpenOnPath xdgOpen("while [ ! -e " + QFile::encodeName(release) + " ]; do /bin/sleep 0.01; done; exit 4");
    auto settling = std::make_shared<XdgWorkspace>(activator, 200);
    CompletionWaiter waiter;
    const QString document = QDir::home().filePath(u"notes.txt"_s);
    // Opening for writing creates an empty file, and the temporary object closes it at once. The
    // document has to exist for the request to get as far as xdg-open.
    QFile(document).open(QIODevice::WriteOnly);
    settling->openApplication(QUrl::fromLocalFile(document), {}, waiter.completion());
    ASSERT_TRUE(waiter.wait());
    EXPECT_EQ(waiter.error, std::nullopt) << "still running after its settle time: opened";

    QFile(release).open(QIODevice::WriteOnly);
    // No completion announces the second ending, as the request was answered long ago. The log is
    // the one place to see it, so it is polled.
    const QDeadlineTimer deadline(10000);
    while (log.messages(u"Workspace"_s).isEmpty() && !deadline.hasExpired())
        QThread::msleep(10);
    EXPECT_EQ(log.messages(u"Workspace"_s),
        QStringList { u"xdg-open "_s + document
            + u" ended after it had been counted as opened: the application xdg-open chose failed to open it "
              u"(exit status 4)"_s });
}

// openURL answers directly by its return value, so no waiter is needed. Both a file that does not
// exist and an empty URL must give false.
TEST_F(XdgWorkspaceTest, PlainOpenOfAMissingFileFailsAtOnce)
{
    EXPECT_FALSE(workspace->openURL(QUrl::fromLocalFile(QDir::home().filePath(u"nothing-here.txt"_s))));
    EXPECT_FALSE(workspace->openURL(QUrl()));
}

} // namespace
} // namespace pellix
