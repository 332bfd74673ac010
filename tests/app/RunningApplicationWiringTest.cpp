// The running-application service as the overlay rows and plugin requests see it.

#include "app/DynamicChoiceWiring.h"
#include "fakes/FakeRunningApplicationService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

using test::FakeRunningApplicationService;

// Starts from the fake's application for this pid and overwrites only the two fields a lookup can
// match on; std::nullopt stands for an instance without a desktop-file id or without a URL.
RunningApplication running(qint32 pid, std::optional<QString> bundleIdentifier, std::optional<QUrl> bundleURL)
{
    RunningApplication application = FakeRunningApplicationService::application(pid);
    application.bundleIdentifier = std::move(bundleIdentifier);
    application.bundleURL = std::move(bundleURL);
    return application;
}

TEST(RunningApplicationWiringTest, RowsFindTheRunningInstanceWithItsEntrysIcon)
{
    // The test's HOME holds the XDG data folder, so the entry has a desktop-file id.
    const QString folder = qEnvironmentVariable("XDG_DATA_HOME") + u"/applications"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString entry = folder + u"/org.ed.Editor.desktop"_s;
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nName=Editor\nIcon=accessories-text-editor\nExec=editor\n");
    // Closing flushes the text, so the lookups below find the whole entry, its Icon line included.
    file.close();

    auto service = std::make_shared<FakeRunningApplicationService>();
    // Instance 7 carries the entry's id but another URL, so matching by path alone would miss it.
    // Instance 8 has no id and can be found only by its URL.
    service->setApplications({ running(7, u"org.ed.Editor.desktop"_s, QUrl::fromLocalFile(u"/opt/elsewhere.desktop"_s)),
        running(8, std::nullopt, QUrl::fromLocalFile(u"/usr/bin/tool"_s)) });
    // Built once and kept: the last part of the test replaces the service's list and asks this
    // same resolver again, so its answers have to follow the service.
    const RunningApplicationResolver resolver = makeLiveRunningApplicationResolver(service);

    struct Row
    {
        const char *name;
        QString path;
        std::optional<qint32> expectedRunning;
    };
    const std::vector<Row> rows = {
        // Matched by the entry's desktop-file id, though the instance was started from elsewhere.
        { "configured entry of a running application", entry, 7 },
        { "a program without an entry", u"/usr/bin/tool"_s, 8 },
        { "an application that does not run", u"/usr/share/applications/other.desktop"_s, std::nullopt },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const auto found = resolver.runningApplication(row.path);
        // Both sides must agree on whether there is a match; a mismatch ends the test here, so
        // expectedRunning holds a value whenever the block below dereferences it.
        ASSERT_EQ(found.has_value(), row.expectedRunning.has_value());
        if (found) {
            EXPECT_EQ(found->bundleIdentifier, service->runningApplication(*row.expectedRunning)->bundleIdentifier);
        }
    }

    // The instance's icon is that of the entry it runs from.
    service->setApplications({ running(7, u"org.ed.Editor.desktop"_s, QUrl::fromLocalFile(entry)) });
    // Instance 7 now has the entry itself as its URL, so the icon expected below is the Icon value
    // written into that file at the top.
    const auto found = resolver.runningApplication(entry);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->icon, u"accessories-text-editor"_s);
}

// A running application's icon is that of the installed entry of its desktop-file id, so only an
// entry that another one of the same id shadows can show another icon when its program runs.
TEST(RunningApplicationWiringTest, OnlyAShadowedEntryCanTakeAnotherIconFromItsRunningApplication)
{
    const QString home = qEnvironmentVariable("XDG_DATA_HOME") + u"/applications"_s;
    const QString system = qEnvironmentVariable("HOME") + u"/system"_s;
    const QByteArray previousDirs = qgetenv("XDG_DATA_DIRS");
    // One folder replaces the whole system search path, so entries installed on the machine
    // running the test cannot shadow or stand in for the ones written here.
    qputenv("XDG_DATA_DIRS", QFile::encodeName(system));
    // ASSERT_TRUE needs a function that returns void, and a failure leaves only this lambda, with
    // the test marked as failed. The file is flushed and closed when it goes out of scope.
    const auto write = [](const QString &path) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=Editor\nIcon=editor\nExec=editor\n");
    };
    write(home + u"/org.ed.Editor.desktop"_s);
    write(system + u"/applications/org.ed.Editor.desktop"_s);
    write(system + u"/applications/term.desktop"_s);
    write(qEnvironmentVariable("HOME") + u"/elsewhere/term.desktop"_s);

    struct Row
    {
        const char *name;
        QString path;
        bool mayChange;
    };
    // The user's data folder is searched before the system ones. Editor exists in both, so the
    // copy in home decides the id and the system copy is shadowed; term.desktop is only in system,
    // so it decides its own id. The copy in elsewhere shares that file name but lies in no
    // applications folder, and missing.desktop is never written.
    const std::vector<Row> rows = {
        { "the entry that decides its id", home + u"/org.ed.Editor.desktop"_s, false },
        { "an entry the user's one shadows", system + u"/applications/org.ed.Editor.desktop"_s, true },
        { "the only entry of its id", system + u"/applications/term.desktop"_s, false },
        { "an entry outside the applications folders", qEnvironmentVariable("HOME") + u"/elsewhere/term.desktop"_s,
            false },
        { "an entry of an id nothing installs", home + u"/missing.desktop"_s, false },
        { "a program without an entry", u"/usr/bin/editor"_s, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The answer comes from the path and the two data-folder variables, with no service
        // involved, so XDG_DATA_DIRS may be put back only after the loop.
        EXPECT_EQ(runningApplicationMayChangeIcon(row.path), row.mayChange);
    }
    qputenv("XDG_DATA_DIRS", previousDirs);
}

TEST(RunningApplicationWiringTest, FrontmostApplicationIsNamedByItsDesktopFileID)
{
    auto service = std::make_shared<FakeRunningApplicationService>();
    // Neither instance has a URL, so a name can come only from the bundle identifier.
    service->setApplications({ running(7, u"org.ed.Editor.desktop"_s, std::nullopt), running(8, std::nullopt, std::nullopt) });
    // Made once, before a frontmost application is set; each call in the loop must answer for the
    // value set just before it.
    const auto frontmostID = makeFrontmostApplicationID(service);
    struct Row
    {
        const char *name;
        std::optional<qint32> frontmost;
        std::optional<QString> expected;
    };
    // An application in front without an id and no active window at all give the same empty
    // answer: pid 8 is running, yet yields std::nullopt just as a missing pid does.
    for (const Row &row : { Row { "an application with an entry", 7, u"org.ed.Editor.desktop"_s },
             Row { "one without", 8, std::nullopt }, Row { "no active window", std::nullopt, std::nullopt } }) {
        SCOPED_TRACE(row.name);
        service->setFrontmost(row.frontmost);
        EXPECT_EQ(frontmostID(), row.expected);
    }
}

} // namespace
} // namespace pellix
