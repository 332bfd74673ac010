// One pellix per user and display: the lock's name and the claim of a second instance.

#include "app/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace pellix;
using namespace Qt::StringLiterals;

namespace {

TEST(SingleInstanceTest, TheLockIsKeyedByDisplayButNotByScreen)
{
    const QString zero = SingleInstance::serverNameForDisplay(u":0"_s);
    EXPECT_EQ(SingleInstance::serverNameForDisplay(u":0.0"_s), zero);
    EXPECT_EQ(SingleInstance::serverNameForDisplay(u":0.1"_s), zero);
    EXPECT_NE(SingleInstance::serverNameForDisplay(u":1"_s), zero);
    EXPECT_NE(SingleInstance::serverNameForDisplay(u"otherhost:0"_s), zero);
    EXPECT_EQ(SingleInstance::serverNameForDisplay(u"host.example.org:10.0"_s),
              SingleInstance::serverNameForDisplay(u"host.example.org:10"_s));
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
    ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    EXPECT_EQ(QFileInfo(SingleInstance::defaultServerName()).absolutePath(), runtime.path());
    {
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
    if (!saved.isNull())
        qputenv("XDG_RUNTIME_DIR", saved);
}

TEST(SingleInstanceTest, ASecondClaimOnTheSameDisplayForwardsButAnotherDisplayGetsItsOwn)
{
    // A display name no other test or running pellix uses.
    const QString display = u":"_s + QString::number(QUuid::createUuid().data1 % 100000 + 100000);
    const QString otherDisplay = display + u"1"_s;

    SingleInstance first(SingleInstance::serverNameForDisplay(display));
    ASSERT_EQ(first.claim(), SingleInstance::Role::Primary) << first.errorString().toStdString();

    SingleInstance onOtherDisplay(SingleInstance::serverNameForDisplay(otherDisplay));
    EXPECT_EQ(onOtherDisplay.claim(), SingleInstance::Role::Primary);

    SingleInstance second(SingleInstance::serverNameForDisplay(display + u".0"_s));
    EXPECT_EQ(second.claim(), SingleInstance::Role::Secondary);
}

TEST(SingleInstanceTest, LaterLaunchesDeliverTheirEventsLineByLine)
{
    const QString name = u"pellix-test-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    SingleInstance first(name);
    ASSERT_EQ(first.claim(), SingleInstance::Role::Primary);
    QSignalSpy events(&first, &SingleInstance::eventReceived);

    for (const QString &event : { u"rapp"_s, u"actv"_s, u"oapp"_s }) {
        SingleInstance later(name);
        EXPECT_EQ(later.claim(event), SingleInstance::Role::Secondary);
        EXPECT_TRUE(QTest::qWaitFor([&] { return events.count() > 0 && events.last().at(0).toString() == event; }))
            << event.toStdString();
    }
    SingleInstance plain(name);
    EXPECT_EQ(plain.claim(), SingleInstance::Role::Secondary);
    EXPECT_TRUE(QTest::qWaitFor([&] { return events.count() == 4; }));
    EXPECT_EQ(events.last().at(0).toString(), u"rapp"_s) << "a plain second launch asks for a reopen";
}

} // namespace
