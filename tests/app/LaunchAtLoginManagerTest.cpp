// The login item follows the user's wish, only for an installed copy; the status sentence and the
// last error say what happened. The live autostart service is exercised on a temporary
// XDG_CONFIG_HOME (every test has its own HOME).

#include "services/login/LaunchAtLoginManager.h"
#include "app/MainAppLaunchAtLoginService.h"
#include "fakes/FakeLaunchAtLoginService.h"
#include "fakes/InMemoryUserDefaults.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace pellix;
using namespace Qt::StringLiterals;

namespace {

// Checks that LaunchAtLoginManager brings together three inputs: the wish stored under
// launchAtLoginDesired, the status the autostart service reports and the path of the running
// executable. The fixture keeps all three in members and makeManager hands them over, so a test
// scripts the inputs, builds a manager and reads back its wish, registration, sentence and error.
// The table tests share one fixture between their rows and empty the stored defaults before each.
// Two tests outside the fixture check the path rule by itself and run the manager on the real
// service, which writes a file under XDG_CONFIG_HOME.
const QString kInstalled = u"/usr/local/bin/pellix"_s;
const QString kBuildTree = u"/home/someone/src/pellix/build/bin/pellix"_s;
const QString kEnabledSentence = u"Pellix! will launch automatically after login."_s;
const QString kDisabledSentence = u"Login items are disabled."_s;
const QString kWaitingSentence = u"Waiting for a launch of the installed copy."_s;
const QString kNotInstalledError
    = u"Launch at Login starts only a copy of Pellix! installed under /usr, /opt or ~/.local (scripts/install "
      u"puts one there); this copy runs from another folder."_s;

class LaunchAtLoginManagerTest : public testing::Test
{
protected:
    // The executable goes in as a callback that reads m_executable when called, so a test can
    // change the path after construction and the same manager sees the new one. The manager works
    // on the fixture's own defaults and service and must not outlive them.
    std::unique_ptr<LaunchAtLoginManager> makeManager()
    {
        return std::make_unique<LaunchAtLoginManager>(m_defaults, m_service, [this] { return m_executable; });
    }

    // The wish has to be a bool: a row of the construction test stores qint64(1) under the same
    // key and expects it to count as no wish.
    void storeWish(bool wish) { m_defaults.setValue(u"launchAtLoginDesired"_s, wish); }

    test::InMemoryUserDefaults m_defaults;
    test::FakeLaunchAtLoginService m_service;
    QString m_executable = kInstalled;
};

TEST_F(LaunchAtLoginManagerTest, ConstructionReadsWishRegistrationAndSentence)
{
    // An empty `stored` means the key is absent, which differs from a stored false: with an
    // Enabled item the first gives a desired of true, the second a desired of false.
    struct Row
    {
        const char *name;
        std::optional<UserDefaultValue> stored;
        LoginItemStatus status;
        QString executable;
        bool desired;
        bool registered;
        QString sentence;
    };
    // Only Enabled counts as registered; a pending approval does not. The sentence follows the
    // status and not the wish, so "stored off" over an enabled item still reads as enabled. The
    // exception is a wish that is on, an item that is not registered and a path outside the
    // installed folders, which gives the waiting sentence. The cast of 7 reaches the fallback for
    // a status outside the known ones.
    const Row rows[] = {
        { "no wish follows an enabled item", {}, LoginItemStatus::Enabled, kInstalled, true, true, kEnabledSentence },
        { "no wish follows a missing item", {}, LoginItemStatus::NotRegistered, kInstalled, false, false,
            kDisabledSentence },
        { "stored off wins over an enabled item", false, LoginItemStatus::Enabled, kInstalled, false, true,
            kEnabledSentence },
        { "stored on, not registered, installed", true, LoginItemStatus::NotRegistered, kInstalled, true, false,
            kDisabledSentence },
        { "stored on, not registered, build tree waits", true, LoginItemStatus::NotRegistered, kBuildTree, true, false,
            kWaitingSentence },
        { "a number is no wish", qint64(1), LoginItemStatus::NotRegistered, kInstalled, false, false,
            kDisabledSentence },
        { "approval pending", {}, LoginItemStatus::RequiresApproval, kInstalled, false, false,
            u"Login items require approval in the desktop's session settings."_s },
        { "executable unknown", {}, LoginItemStatus::NotFound, kInstalled, false, false,
            u"The login item service is temporarily unavailable."_s },
        { "unrecognised status", {}, static_cast<LoginItemStatus>(7), kInstalled, false, false,
            u"Could not determine login item status."_s },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Drops the key of the previous row; a row with an empty `stored` would otherwise inherit
        // its wish.
        m_defaults.removeAll();
        if (row.stored)
            m_defaults.setValue(u"launchAtLoginDesired"_s, *row.stored);
        m_service.currentStatus = row.status;
        m_executable = row.executable;
        // Built only after the status and path are set, because the constructor itself reads them:
        // no refresh comes before the checks.
        auto manager = makeManager();
        EXPECT_EQ(manager->desiredEnabled(), row.desired);
        EXPECT_EQ(manager->isRegistered(), row.registered);
        EXPECT_EQ(manager->statusMessage(), row.sentence);
        EXPECT_FALSE(manager->lastErrorMessage());
        // The call list is not emptied between rows, so a constructor that registered would fail
        // its own row and the ones after it.
        EXPECT_TRUE(m_service.calls.isEmpty()) << "construction never registers";
    }
}

TEST_F(LaunchAtLoginManagerTest, ApplyDrivesTheRegistrationTowardsTheWish)
{
    // The status after registering and the two failures script the fake, where an empty failure
    // lets the call succeed. `calls`, `registered`, `error` and `sentence` are what
    // applyDesiredState has to leave behind.
    struct Row
    {
        const char *name;
        bool wish;
        LoginItemStatus status;
        QString executable;
        LoginItemStatus statusAfterRegister;
        std::optional<QString> registerFailure;
        std::optional<QString> unregisterFailure;
        QStringList calls;
        bool registered;
        std::optional<QString> error;
        QString sentence;
    };
    // When wish and status agree, nothing is called and no error is set, even from the build tree.
    // The installed path is needed only for registering: "off while enabled" runs from the build
    // tree and still unregisters. A failed call leaves the old status in place, so the sentence
    // and the registration stay as they were and only the error tells of the failure.
    const Row rows[] = {
        { "on and enabled: nothing to do", true, LoginItemStatus::Enabled, kInstalled, LoginItemStatus::Enabled, {}, {},
            {}, true, {}, kEnabledSentence },
        { "off and not registered: nothing to do", false, LoginItemStatus::NotRegistered, kBuildTree,
            LoginItemStatus::Enabled, {}, {}, {}, false, {}, kDisabledSentence },
        { "on, installed: registers", true, LoginItemStatus::NotRegistered, kInstalled, LoginItemStatus::Enabled, {},
            {}, { u"register"_s }, true, {}, kEnabledSentence },
        { "on, build tree: refused without calling the service", true, LoginItemStatus::NotRegistered, kBuildTree,
            LoginItemStatus::Enabled, {}, {}, {}, false, kNotInstalledError, kWaitingSentence },
        { "on, approval pending after register: no error", true, LoginItemStatus::NotRegistered, kInstalled,
            LoginItemStatus::RequiresApproval, {}, {}, { u"register"_s }, false, {},
            u"Login items require approval in the desktop's session settings."_s },
        { "on, register fails", true, LoginItemStatus::NotRegistered, kInstalled, LoginItemStatus::Enabled,
            u"Cannot write the entry: disk full"_s, {}, { u"register"_s }, false,
            u"Cannot write the entry: disk full"_s, kDisabledSentence },
        { "off while enabled: unregisters", false, LoginItemStatus::Enabled, kBuildTree, LoginItemStatus::Enabled, {},
            {}, { u"unregister"_s }, false, {}, kDisabledSentence },
        { "off while enabled, unregister fails: still registered", false, LoginItemStatus::Enabled, kInstalled,
            LoginItemStatus::Enabled, {}, u"Cannot remove the entry: permission denied"_s, { u"unregister"_s }, true,
            u"Cannot remove the entry: permission denied"_s, kEnabledSentence },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        m_defaults.removeAll();
        storeWish(row.wish);
        // A fresh fake clears the calls and failures of the previous row, so it has to come before
        // the lines that script this one.
        m_service = {};
        m_service.currentStatus = row.status;
        m_service.statusAfterRegister = row.statusAfterRegister;
        m_service.registerFailure = row.registerFailure;
        m_service.unregisterFailure = row.unregisterFailure;
        m_executable = row.executable;
        auto manager = makeManager();
        manager->applyDesiredState();
        EXPECT_EQ(m_service.calls, row.calls);
        EXPECT_EQ(manager->isRegistered(), row.registered);
        EXPECT_EQ(manager->lastErrorMessage(), row.error);
        EXPECT_EQ(manager->statusMessage(), row.sentence);
        EXPECT_EQ(manager->desiredEnabled(), row.wish);
    }
}

// One manager goes through three steps: a wish from the build tree that is refused, an apply from
// the installed copy that registers, and a wish to switch off that unregisters. setDesiredEnabled
// both stores the wish and applies it, since the error appears without a separate apply.
TEST_F(LaunchAtLoginManagerTest, ALaterSuccessfulApplyClearsTheErrorAndTheWishIsStoredAsABool)
{
    m_executable = kBuildTree;
    auto manager = makeManager();
    manager->setDesiredEnabled(true);
    EXPECT_EQ(m_defaults.value(u"launchAtLoginDesired"_s), std::optional<UserDefaultValue>(true));
    EXPECT_EQ(manager->lastErrorMessage(), kNotInstalledError);
    EXPECT_TRUE(manager->isWaitingForApplicationsFolder());

    // The first start of the installed copy registers what was wished from the build tree.
    m_executable = kInstalled;
    manager->applyDesiredState();
    // The list covers the whole test so far: a single entry shows that the refused attempt never
    // reached the service.
    EXPECT_EQ(m_service.calls, QStringList { u"register"_s });
    EXPECT_FALSE(manager->lastErrorMessage());
    EXPECT_FALSE(manager->isWaitingForApplicationsFolder());
    EXPECT_EQ(manager->statusMessage(), kEnabledSentence);

    manager->setDesiredEnabled(false);
    EXPECT_EQ(m_defaults.value(u"launchAtLoginDesired"_s), std::optional<UserDefaultValue>(false));
    EXPECT_EQ(m_service.calls, (QStringList { u"register"_s, u"unregister"_s }));
    EXPECT_EQ(manager->statusMessage(), kDisabledSentence);
}

// With no key stored, the wish mirrors the service's status at construction and again at each
// refresh. Were the mirrored value written to the defaults, it would count as the user's own wish
// and later changes made outside the manager would no longer be followed.
TEST_F(LaunchAtLoginManagerTest, WithoutAStoredWishEachRefreshCopiesTheRegistration)
{
    auto manager = makeManager();
    EXPECT_FALSE(manager->desiredEnabled());
    m_service.currentStatus = LoginItemStatus::Enabled;
    manager->refresh();
    EXPECT_TRUE(manager->desiredEnabled());
    EXPECT_FALSE(m_defaults.contains(u"launchAtLoginDesired"_s)) << "the manager never writes a wish of its own";
}

// The path is resolved before its prefix is compared: ~/.local/../.local/bin counts, while
// /usr/../tmp/bin is really /tmp/bin and does not. Prefixes match whole folder names, so /usr2 and
// /optional fail although they begin with the right letters. Relative and empty paths are not
// installed.
TEST(LaunchAtLoginInstalledLocation, OnlyInstalledPrefixesCount)
{
    const QString home = QDir::homePath();
    struct Row
    {
        QString path;
        bool installed;
    };
    const Row rows[] = {
        { u"/usr/bin/pellix"_s, true },
        { u"/usr/local/bin/pellix"_s, true },
        { u"/opt/pellix/bin/pellix"_s, true },
        { home + u"/.local/bin/pellix"_s, true },
        { home + u"/.local/../.local/bin/pellix"_s, true },
        { u"/usr2/bin/pellix"_s, false },
        { u"/usrlocal/bin/pellix"_s, false },
        { u"/optional/bin/pellix"_s, false },
        { home + u"/.localized/bin/pellix"_s, false },
        { home + u"/Downloads/pellix/bin/pellix"_s, false },
        { home + u"/src/pellix/build/bin/pellix"_s, false },
        { u"/home/another-user/.local/bin/pellix"_s, false },
        { u"/tmp/pellix/bin/pellix"_s, false },
        { u"/usr/../tmp/bin/pellix"_s, false },
        { u"bin/pellix"_s, false },
        { QString(), false },
    };
    for (const Row &row : rows)
        EXPECT_EQ(LaunchAtLoginManager::isBundleInApplicationsFolder(row.path), row.installed)
            << row.path.toStdString();
}

TEST(LaunchAtLoginLiveService, TheWishWritesAndRemovesTheAutostartEntry)
{
    test::InMemoryUserDefaults defaults;
    // The path lies under ~/.local so that the manager agrees to register it.
    const QString executable = QDir::homePath() + u"/.local/bin/pellix"_s;
    MainAppLaunchAtLoginService service(XdgAutostartEntry(u"com.quorlenhaven.pellix"_s, executable, u"pellix"_s));
    LaunchAtLoginManager manager(defaults, service, [&executable] { return executable; });
    // The file is named after the identifier given to the entry. XDG_CONFIG_HOME must be set, or
    // this path would begin at /autostart.
    const QString file = qEnvironmentVariable("XDG_CONFIG_HOME") + u"/autostart/com.quorlenhaven.pellix.desktop"_s;
    EXPECT_EQ(manager.statusMessage(), kDisabledSentence);

    manager.setDesiredEnabled(true);
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(manager.isRegistered());
    EXPECT_EQ(manager.statusMessage(), kEnabledSentence);

    manager.setDesiredEnabled(false);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(manager.isRegistered());

    // Without its own path the service cannot say what would start at login.
    MainAppLaunchAtLoginService unknown(XdgAutostartEntry(u"com.quorlenhaven.pellix"_s, QString(), u"pellix"_s));
    EXPECT_EQ(unknown.status(), LoginItemStatus::NotFound);
    // A true result is an error here: the registration was refused, and the next check shows that
    // no file was written.
    EXPECT_TRUE(unknown.registerItem());
    EXPECT_FALSE(QFile::exists(file));
}

} // namespace
