// One pellix per user and display: the lock's name and the claim of a second instance.

#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

using namespace pellix;
using namespace Qt::StringLiterals;

namespace {

/// A socket at `path`: connected to it (a peer that is no pellix), or, with `connectTo` false,
/// only bound there and closed, as a crashed instance leaves its file. -1 when that failed.
int rawSingleInstancePeer(const QString &path, bool connectTo = true)
{
    // Zeroed first, because the copy below brings no terminating null: the bytes after the name
    // end it. The path therefore has to be shorter than sun_path.
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto *where = reinterpret_cast<const sockaddr *>(&address);
    // Both calls return 0 on success, so either one's failure ends in the same branch. A failed
    // socket() does too, since its descriptor of -1 makes the call fail.
    if (connectTo ? ::connect(descriptor, where, sizeof address) != 0
                  : ::bind(descriptor, where, sizeof address) != 0) {
        ::close(descriptor);
        return -1;
    }
    // The caller owns the connected descriptor and has to close it.
    if (connectTo)
        return descriptor;
    ::close(descriptor);
    // Closing a bound Unix socket leaves its file in place with nobody listening. The 0 here only
    // says that this worked; it is no descriptor.
    return 0;
}

TEST(SingleInstanceTest, TheLockIsKeyedByDisplayButNotByScreen)
{
    // In a display name the part after the dot is the screen: ":0.1" is screen 1 of display 0 and
    // shares the lock of ":0". The host part does count, so "otherhost:0" gets a lock of its own.
    const QString zero = SingleInstance::serverNameForDisplay(u":0"_s);
    EXPECT_EQ(SingleInstance::serverNameForDisplay(u":0.0"_s), zero);
    EXPECT_EQ(SingleInstance::serverNameForDisplay(u":0.1"_s), zero);
    EXPECT_NE(SingleInstance::serverNameForDisplay(u":1"_s), zero);
    EXPECT_NE(SingleInstance::serverNameForDisplay(u"otherhost:0"_s), zero);
    EXPECT_EQ(SingleInstance::serverNameForDisplay(u"host.example.org:10.0"_s),
              SingleInstance::serverNameForDisplay(u"host.example.org:10"_s));
    // The name becomes the last part of a socket path, so the slashes of a display such as
    // "/tmp/launch-x/org.x:0" must not survive in it.
    for (const QString &display : {u":0"_s, u"host.example.org:10.0"_s, u"/tmp/launch-x/org.x:0"_s})
        EXPECT_FALSE(SingleInstance::serverNameForDisplay(display).contains(u'/')) << display.toStdString();

    const QByteArray saved = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":7.0");
    EXPECT_TRUE(SingleInstance::defaultServerName().endsWith(u'/' + SingleInstance::serverNameForDisplay(u":7"_s)));
    qputenv("DISPLAY", saved);
}

TEST(SingleInstanceTest, TheSocketLivesInTheRuntimeFolderOrInQtsPrivateFallback)
{
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir runtime;
    // Mode 0700, which the XDG base directory rules demand of a runtime folder.
    ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    EXPECT_EQ(QFileInfo(SingleInstance::defaultServerName()).absolutePath(), runtime.path());
    {
        // The inner scope ends the instance while its runtime folder is still the one in effect.
        SingleInstance instance(SingleInstance::defaultServerName());
        ASSERT_EQ(instance.claim(), SingleInstance::Role::Primary) << instance.errorString().toStdString();
        EXPECT_TRUE(QFileInfo::exists(instance.serverName())) << "the socket file is in the runtime folder";
    }

    // Unset: not the shared /tmp itself, but a folder of this user's own.
    qunsetenv("XDG_RUNTIME_DIR");
    const QFileInfo fallback(QFileInfo(SingleInstance::defaultServerName()).absolutePath());
    EXPECT_NE(fallback.absoluteFilePath(), QDir::tempPath());
    EXPECT_TRUE(fallback.isDir());
    EXPECT_EQ(fallback.ownerId(), getuid());
    EXPECT_EQ(fallback.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), QFile::Permissions());
    // A null value means the variable was not set before, and then leaving it unset is already the
    // old state.
    if (!saved.isNull())
        qputenv("XDG_RUNTIME_DIR", saved);
}

TEST(SingleInstanceTest, ASecondClaimOnTheSameDisplayForwardsButAnotherDisplayGetsItsOwn)
{
    // A display name no other test or running pellix uses.
    const QString display = u":"_s + QString::number(QUuid::createUuid().data1 % 100000 + 100000);
    // The number lies between 100000 and 199999, so the added digit always gives another display:
    // ":123456" becomes ":1234561".
    const QString otherDisplay = display + u"1"_s;

    SingleInstance first(SingleInstance::serverNameForDisplay(display));
    ASSERT_EQ(first.claim(), SingleInstance::Role::Primary) << first.errorString().toStdString();

    SingleInstance onOtherDisplay(SingleInstance::serverNameForDisplay(otherDisplay));
    EXPECT_EQ(onOtherDisplay.claim(), SingleInstance::Role::Primary);

    // The screen suffix is dropped from the name, so this claim meets the lock that `first` still
    // holds.
    SingleInstance second(SingleInstance::serverNameForDisplay(display + u".0"_s));
    EXPECT_EQ(second.claim(), SingleInstance::Role::Secondary);
}

TEST(SingleInstanceTest, LaterLaunchesDeliverTheirEventsLineByLine)
{
    const QString name = u"pellix-test-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    SingleInstance first(name);
    ASSERT_EQ(first.claim(), SingleInstance::Role::Primary);
    // The spy has to listen before the first later launch, or that launch's event would go
    // uncounted.
    QSignalSpy events(&first, &SingleInstance::eventReceived);

    for (const QString &event : { u"rapp"_s, u"actv"_s, u"oapp"_s }) {
        SingleInstance later(name);
        EXPECT_EQ(later.claim(event), SingleInstance::Role::Secondary);
        // The event arrives through this thread's event loop, so the test has to keep the loop
        // turning. Each event differs from the one before, so an older one cannot satisfy the
        // wait.
        EXPECT_TRUE(QTest::qWaitFor([&] { return events.count() > 0 && events.last().at(0).toString() == event; }))
            << event.toStdString();
    }
    SingleInstance plain(name);
    EXPECT_EQ(plain.claim(), SingleInstance::Role::Secondary);
    // Three events came from the loop above; the claim without an argument adds the fourth.
    EXPECT_TRUE(QTest::qWaitFor([&] { return events.count() == 4; }));
    EXPECT_EQ(events.last().at(0).toString(), u"rapp"_s) << "a plain second launch asks for a reopen";
}

TEST(SingleInstanceTest, AStaleSocketIsTakenOverAndThePrimarysSocketIsPrivateAndGoesWithIt)
{
    QTemporaryDir folder;
    const QString name = folder.filePath(u"pellix.socket"_s);
    // The file exists but a connection to it is refused. The claim must tell this from a live
    // primary and take the path over.
    ASSERT_EQ(rawSingleInstancePeer(name, false), 0);
    ASSERT_TRUE(QFileInfo::exists(name)) << "a crashed instance's socket file";
    {
        SingleInstance primary(name);
        ASSERT_EQ(primary.claim(), SingleInstance::Role::Primary) << primary.errorString().toStdString();
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::WriteOther | QFile::ExeOther;
        EXPECT_EQ(QFileInfo(name).permissions() & others, QFile::Permissions());
        SingleInstance later(name);
        EXPECT_EQ(later.claim(), SingleInstance::Role::Secondary);
        // QDir lists sockets only with the System flag; without it the folder would look empty
        // even with the socket there.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { u"pellix.socket"_s })
            << "nothing is left of the folder the socket was bound in";
    }
    EXPECT_FALSE(QFileInfo::exists(name)) << "the socket file goes with the primary";
    SingleInstance next(name);
    EXPECT_EQ(next.claim(), SingleInstance::Role::Primary);
}

TEST(SingleInstanceTest, APeerWritingNoLineEndIsCutOffWhileSplitLinesAndLaterLaunchesAreHeard)
{
    const QString name = u"pellix-test-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    SingleInstance primary(name);
    ASSERT_EQ(primary.claim(), SingleInstance::Role::Primary);
    QSignalSpy events(&primary, &SingleInstance::eventReceived);
    // The server name has no folder in it, so the socket is in the temporary folder; the raw peer
    // needs that full path.
    const QString path = QDir::tempPath() + u'/' + name;

    const int flood = rawSingleInstancePeer(path);
    ASSERT_GE(flood, 0);
    // Far longer than the events used here, which are four letters and a line end, and without any
    // '\n' that would complete a line.
    const QByteArray noLineEnd(200, 'x');
    ASSERT_EQ(::send(flood, noLineEnd.constData(), 200, MSG_NOSIGNAL), 200);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        char byte = 0;
        // recv returns 0 only once the other side has closed; while the connection is open and
        // silent it returns -1. MSG_DONTWAIT matters because the primary runs in this same thread:
        // a blocking read would keep it from ever closing.
        return ::recv(flood, &byte, 1, MSG_DONTWAIT) == 0;
    })) << "the primary closes the connection of a peer that sends no line end";
    ::close(flood);

    const int split = rawSingleInstancePeer(path);
    ASSERT_GE(split, 0);
    ASSERT_EQ(::send(split, "ac", 2, MSG_NOSIGNAL), 2);
    // The first part is in the socket already: one turn of the loop reads it on its own.
    QCoreApplication::processEvents();
    // Nine bytes: "tv\n" completes the "ac" sent before into actv, the lone "\n" is an empty line
    // that raises no event, and "oapp\n" is the second event. Hence a count of 2.
    ASSERT_EQ(::send(split, "tv\n\noapp\n", 9, MSG_NOSIGNAL), 9);
    EXPECT_TRUE(QTest::qWaitFor([&] { return events.count() == 2; }));
    ::close(split);

    SingleInstance later(name);
    EXPECT_EQ(later.claim(), SingleInstance::Role::Secondary);
    EXPECT_TRUE(QTest::qWaitFor([&] { return events.count() == 3; }));
    QStringList received;
    for (const QList<QVariant> &event : events)
        received.append(event.at(0).toString());
    // The exact list also shows that the 200 bytes of the first peer raised no event.
    EXPECT_EQ(received, (QStringList { u"actv"_s, u"oapp"_s, u"rapp"_s }));
}

} // namespace
