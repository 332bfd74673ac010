/*
 * These tests start real xterm windows on the X display and check how a process behind a window
 * becomes a described application: its desktop entry, name, executable and activation policy. Each
 * test first points the desktop entry search at a temporary folder, then opens its windows, and
 * only then builds the service, so the entries and windows are in place before the first query.
 * Windows and service work through one shared X session. Changes that pass through the window
 * manager take effect later, so the checks on them poll instead of reading once.
 */
#include "platform/x11/X11RunningApplicationService.h"
#include "platform/x11/X11Session.h"
#include "platform/x11/X11WindowActivator.h"
#include "x11/windows/X11WindowTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>

#include <cstdio>

#include <xcb/xcb_ewmh.h>

namespace pellix {
namespace {

using namespace Qt::StringLiterals;
using test::TitledXterm;
using test::waitUntil;

/// Application folders of the test's own, removed with it: a fresh $XDG_DATA_HOME/applications
/// and nothing else.
class ApplicationFolder
{
public:
    // Both variables are redirected, because entries installed on the machine could otherwise
    // match an xterm and change the result. The home folder gets the applications subfolder that
    // add() writes to, while the second folder stays empty and only replaces the system-wide
    // search path.
    ApplicationFolder()
    {
        m_previousHome = qgetenv("XDG_DATA_HOME");
        m_previousDirs = qgetenv("XDG_DATA_DIRS");
        m_home = m_data.path() + u"/home"_s;
        QDir().mkpath(m_home + u"/applications"_s);
        QDir().mkpath(m_data.path() + u"/dirs"_s);
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(m_data.path() + u"/dirs"_s));
    }
    // The destructor body runs before the members are destroyed, so the environment stops naming
    // the temporary tree before QTemporaryDir deletes it.
    ~ApplicationFolder()
    {
        qputenv("XDG_DATA_HOME", m_previousHome);
        qputenv("XDG_DATA_DIRS", m_previousDirs);
    }

    // Writes the group header and the Type line itself, so a body holds just the remaining keys,
    // each ended by a newline. Adding the same file name twice replaces the first entry. The
    // returned full path is what a test compares with the bundle URL.
    QString add(const QString &fileName, const QString &body)
    {
        const QString path = m_home + u"/applications/"_s + fileName;
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write((u"[Desktop Entry]\nType=Application\n"_s + body).toUtf8());
        return path;
    }

private:
    QTemporaryDir m_data;
    QString m_home;
    QByteArray m_previousHome;
    QByteArray m_previousDirs;
};

bool setUtf8Property(X11Session &session, xcb_window_t window, const char *name, const QByteArray &value)
{
    // Format 8 makes the length a count of bytes, so the value needs no terminator and is passed
    // by its encoded size, not its number of characters.
    xcb_change_property(session.connection(), XCB_PROP_MODE_REPLACE, window, session.atom(name),
        session.ewmh()->UTF8_STRING, 8, uint32_t(value.size()), value.constData());
    // A round trip used as a barrier: the server handles the requests of one connection in order,
    // so once this reply arrives the property is set and any later query sees it. The reply itself
    // is of no interest, but it is heap memory that the caller has to free.
    std::free(xcb_get_input_focus_reply(session.connection(), xcb_get_input_focus(session.connection()), nullptr));
    return true;
}

TEST(X11RunningApplicationService, XtermsAreMatchedToTheirDesktopEntries)
{
    struct Row
    {
        const char *name;
        QString windowClass;
        // Pairs of file name and body, handed to ApplicationFolder::add() one by one.
        QList<std::pair<QString, QString>> entries;
        QByteArray gtkApplicationId;
        // Holds no value where no entry may match; the service must then report no identifier, not
        // an empty one.
        std::optional<QString> bundleIdentifier;
        /// Empty: the xterm's executable.
        QString bundleFile;
        QString localizedName;
    };
    // A decoy whose Exec names no existing program and whose name resembles no window class. A
    // service that took just any entry it found would fail the rows that include it.
    const QString unrelated = u"Name=Unrelated\nExec=pellix-no-such-program\n"_s;
    // Rows about the class or id use an Exec that cannot resolve, so a match there cannot come
    // from the executable. Where two entries compete, both are plausible: for PellixPad both Exec
    // lines run xterm, and only org.example.pellixpad ends in the lower-cased class. For
    // PellixTermG the hidden pellixtermg.desktop fits the lower-cased class exactly, yet
    // NoDisplay=true makes it lose to org.example.PellixTermG.desktop.
    const QList<Row> rows = {
        { "StartupWMClass names the class; the German name", u"PellixTermA"_s,
            { { u"org.example.TermA.desktop"_s,
                  u"Name=Term A\nName[de]=Terminal A\nStartupWMClass=PellixTermA\nExec=pellix-no-such-program\n"_s },
                { u"other.desktop"_s, unrelated } },
            {}, u"org.example.TermA.desktop"_s, u"org.example.TermA.desktop"_s, u"Terminal A"_s },
        { "the lower-cased class is the file name", u"PellixTermB"_s,
            { { u"pellixtermb.desktop"_s, u"Name=Term B\nExec=pellix-no-such-program\n"_s } }, {},
            u"pellixtermb.desktop"_s, u"pellixtermb.desktop"_s, u"Term B"_s },
        { "the GTK application id wins over the class", u"PellixTermB"_s,
            { { u"pellixtermb.desktop"_s, u"Name=Term B\nExec=pellix-no-such-program\n"_s },
                { u"org.example.Gtk.desktop"_s, u"Name=Gtk App\nExec=pellix-no-such-program\n"_s } },
            "org.example.Gtk", u"org.example.Gtk.desktop"_s, u"org.example.Gtk.desktop"_s, u"Gtk App"_s },
        { "Exec resolves to the executable", u"PellixTermC"_s,
            { { u"by-exec.desktop"_s, u"Name=By Exec\nExec=xterm -e true\n"_s }, { u"other.desktop"_s, unrelated } },
            {}, u"by-exec.desktop"_s, u"by-exec.desktop"_s, u"By Exec"_s },
        { "no entry: the executable and the class", u"PellixTermD"_s, { { u"other.desktop"_s, unrelated } }, {},
            std::nullopt, QString(), u"PellixTermD"_s },
        { "two entries for one program: the one whose id names the class, not its settings", u"PellixPad"_s,
            { { u"org.example.pellixpad-settings.desktop"_s, u"Name=Pad Settings\nExec=xterm -e settings\n"_s },
                { u"org.example.pellixpad.desktop"_s, u"Name=Pad\nExec=xterm\n"_s } },
            {}, u"org.example.pellixpad.desktop"_s, u"org.example.pellixpad.desktop"_s, u"Pad"_s },
        { "an entry no menu shows gives way to a shown one", u"PellixTermG"_s,
            { { u"pellixtermg.desktop"_s, u"Name=Hidden G\nNoDisplay=true\nExec=xterm\n"_s },
                { u"org.example.PellixTermG.desktop"_s, u"Name=Term G\nExec=xterm\n"_s } },
            {}, u"org.example.PellixTermG.desktop"_s, u"org.example.PellixTermG.desktop"_s, u"Term G"_s },
    };
    // The canonical path is needed because xterm on the search path may be a symbolic link, while
    // the executable of a running process is reported with links resolved.
    const QString xtermExecutable = QFileInfo(QStandardPaths::findExecutable(u"xterm"_s)).canonicalFilePath();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new folder for each row keeps the entries of one row from matching the window of the
        // next.
        ApplicationFolder folder;
        QString bundleFile;
        for (const auto &[fileName, body] : row.entries) {
            const QString path = folder.add(fileName, body);
            if (fileName == row.bundleFile)
                bundleFile = path;
        }
        TitledXterm xterm(u"pellix running application"_s, { u"-class"_s, row.windowClass });
        ASSERT_NE(xterm.window(), XCB_NONE);
        auto session = X11Session::shared();
        // The property has to be on the window before the service below looks at it. In this row
        // the class alone would lead to pellixtermb.desktop, so the expected result shows that the
        // id is preferred.
        if (!row.gtkApplicationId.isEmpty())
            setUtf8Property(*session, xterm.window(), "_GTK_APPLICATION_ID", row.gtkApplicationId);

        // The German locale picks Name[de] where an entry has one, which gives "Terminal A"
        // instead of "Term A"; the other entries fall back to their plain Name.
        X11RunningApplicationService service(session, 0, QLocale(u"de_DE"_s));
        const auto application = service.runningApplication(xterm.processIdentifier());
        ASSERT_TRUE(application);
        EXPECT_EQ(application->activationPolicy, ApplicationActivationPolicy::Regular);
        EXPECT_EQ(application->bundleIdentifier, row.bundleIdentifier);
        EXPECT_EQ(application->bundleURL, QUrl::fromLocalFile(row.bundleFile.isEmpty() ? xtermExecutable : bundleFile));
        EXPECT_EQ(application->localizedName, row.localizedName);
        EXPECT_EQ(application->executableURL, QUrl::fromLocalFile(xtermExecutable));
    }
}

// A package upgrade renames a new copy over a program's file while the program runs: the kernel
// then names the running file "<path> (deleted)". The program is still the one installed at that
// path, so it keeps the desktop entry that names the path, and a launch of that program finds it
// running.
TEST(X11RunningApplicationService, AProgramWhoseFileWasReplacedWhileItRunsKeepsItsEntry)
{
    ApplicationFolder folder;
    QTemporaryDir programs;
    ASSERT_TRUE(programs.isValid());
    // The folder path is made canonical since it is later compared with the path the kernel
    // reports for the process, which contains no symbolic links.
    const QString program = QDir(programs.path()).canonicalPath() + u"/pellix-upgraded-term"_s;
    const QString xterm = QStandardPaths::findExecutable(u"xterm"_s);
    ASSERT_TRUE(QFile::copy(xterm, program));
    // No class or id names the entry: only its program does.
    const QString entry = folder.add(u"org.example.Upgraded.desktop"_s, u"Name=Upgraded Term\nExec="_s + program + u'\n');
    TitledXterm other(u"pellix other"_s);
    TitledXterm running(u"pellix upgraded"_s, {}, program);
    ASSERT_NE(running.window(), XCB_NONE);
    ASSERT_NE(other.window(), XCB_NONE);
    auto session = X11Session::shared();

    // The upgrade.
    ASSERT_TRUE(QFile::copy(xterm, program + u".new"_s));
    // A rename replaces the target in one step and leaves the running process with the old file,
    // which no longer has a name. QFile::copy could not do this, as it refuses to overwrite an
    // existing file. The new copy lies in the same folder because a rename cannot cross file
    // systems.
    ASSERT_EQ(std::rename(QFile::encodeName(program + u".new"_s).constData(), QFile::encodeName(program).constData()), 0);
    const QString link = QFile::symLinkTarget(u"/proc/"_s + QString::number(running.processIdentifier()) + u"/exe"_s);
    // Confirms that the kernel really reports the replaced state; without it the checks below
    // could pass on an ordinary running program.
    ASSERT_TRUE(link.endsWith(u" (deleted)"_s)) << link.toStdString();

    X11RunningApplicationService service(session);
    // Searches the full list instead of asking for the one process, so the entry match is checked
    // on the listing path too. The lambda is called on the spot and yields nothing if the process
    // is not listed.
    const auto listed = [&]() -> std::optional<RunningApplication> {
        for (const RunningApplication &application : service.runningApplications())
            if (application.processIdentifier == running.processIdentifier())
                return application;
        return std::nullopt;
    }();
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->bundleIdentifier, u"org.example.Upgraded.desktop"_s);
    EXPECT_EQ(listed->bundleURL, QUrl::fromLocalFile(entry));
    EXPECT_EQ(listed->localizedName, u"Upgraded Term"_s);
    // The expected path is the plain one, without the suffix the kernel adds.
    EXPECT_EQ(listed->executableURL, QUrl::fromLocalFile(program));
    EXPECT_EQ(listed->activationPolicy, ApplicationActivationPolicy::Regular);

    // Opening the program brings its running window forward instead of starting another copy.
    ASSERT_TRUE(other.activate());
    X11WindowActivator activator;
    const DesktopApplicationActivation activation = activator.activateRunningApplication({}, program);
    EXPECT_EQ(activation.outcome, DesktopApplicationActivation::Outcome::Activated);
    EXPECT_EQ(activation.processIdentifier, running.processIdentifier());
    // The other xterm was made active beforehand, so this can only come true if the activation
    // moved the focus.
    EXPECT_TRUE(waitUntil([&] { return session->activeWindow() == running.window(); }));
}

TEST(X11RunningApplicationService, OrderIsFirstSeenPolicyFollowsTheTaskBarAndSelfIsAlwaysListed)
{
    ApplicationFolder folder;
    auto session = X11Session::shared();
    TitledXterm first(u"pellix first"_s, { u"-class"_s, u"PellixFirst"_s });
    ASSERT_NE(first.window(), XCB_NONE);
    const qint32 self = qint32(QCoreApplication::applicationPid());
    X11RunningApplicationService service(session);

    // Asks the service again on every call, so lists taken before and after a new window can be
    // compared.
    const auto pids = [&service] {
        QList<qint32> result;
        for (const RunningApplication &application : service.runningApplications())
            result.append(application.processIdentifier);
        return result;
    };
    const QList<qint32> initial = pids();
    ASSERT_TRUE(initial.contains(first.processIdentifier()));
    // The assertion above has already shown that the list is not empty, which first() requires.
    EXPECT_EQ(initial.first(), self) << "this process is listed without a window";
    EXPECT_EQ(service.currentApplication().processIdentifier, self);
    EXPECT_EQ(service.currentApplication().activationPolicy, ApplicationActivationPolicy::Accessory);

    // A later xterm comes last, even when it is raised above the first.
    TitledXterm second(u"pellix second"_s, { u"-class"_s, u"PellixSecond"_s });
    ASSERT_NE(second.window(), XCB_NONE);
    ASSERT_TRUE(second.activate());
    QList<qint32> later = pids();
    EXPECT_EQ(later.last(), second.processIdentifier());
    EXPECT_LT(later.indexOf(first.processIdentifier()), later.indexOf(second.processIdentifier()));

    // A client that keeps out of the task bar makes an accessory application.
    xcb_ewmh_request_change_wm_state(session->ewmh(), session->screenNumber(), second.window(), XCB_EWMH_WM_STATE_ADD,
        session->ewmh()->_NET_WM_STATE_SKIP_TASKBAR, XCB_NONE, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
    // Requests are buffered on the client side, so the state change is pushed out before the
    // polling starts.
    xcb_flush(session->connection());
    EXPECT_TRUE(waitUntil([&] {
        return service.runningApplication(second.processIdentifier())->activationPolicy
            == ApplicationActivationPolicy::Accessory;
    }));
    // The policy is kept per application: hiding the second xterm from the task bar leaves the
    // first one regular.
    EXPECT_EQ(
        service.runningApplication(first.processIdentifier())->activationPolicy, ApplicationActivationPolicy::Regular);
    EXPECT_FALSE(service.runningApplication(999999).has_value());
}

TEST(X11RunningApplicationService, TheFrontmostApplicationIsReadableFromAWorkerThread)
{
    ApplicationFolder folder;
    auto session = X11Session::shared();
    TitledXterm back(u"pellix back"_s);
    TitledXterm front(u"pellix front"_s);
    ASSERT_NE(back.window(), XCB_NONE);
    ASSERT_NE(front.window(), XCB_NONE);
    X11RunningApplicationService service(session);
    // Activating the two windows in turn makes the right answer change, so a fixed or stale result
    // cannot pass both rounds.
    for (TitledXterm *xterm : { &back, &front }) {
        ASSERT_TRUE(xterm->activate());
        // The explicit launch policy forces a separate thread; with the default one the call could
        // be deferred and run inside get() on the test's own thread.
        auto frontmost = std::async(std::launch::async, [&service] { return service.frontmostApplication(); });
        // This blocks the test's thread until the worker is done, so the query has to finish
        // without help from that thread's event loop. It also keeps the captured service alive for
        // the whole call.
        const auto application = frontmost.get();
        ASSERT_TRUE(application);
        EXPECT_EQ(application->processIdentifier, xterm->processIdentifier());
    }
}

} // namespace
} // namespace pellix
