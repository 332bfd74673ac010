// The live configuration watcher on real inotify in the test's temporary HOME, driving the store's
// debounce in virtual time: the reader thread's events are held back and handed to the store on
// the test thread, where the virtual clock lives.

#include "config/ConfigFileDocument.h"
#include "config/ConfigManager.h"
#include "config/LocalConfigStorageProvider.h"
#include "platform/linux/InotifyConfigFileMonitor.h"

#include "fakes/InMemoryUserDefaults.h"
#include "fakes/ManualExecutor.h"
#include "fakes/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace pellix {
namespace {

/// The live monitor whose events wait until the test thread delivers them.
class RelayedInotifyMonitor final : public ConfigFileMonitor
{
public:
    // The callback handed to the live monitor touches nothing but the counter, the mutex and the
    // condition variable. The store's own callback is kept in m_onEvent and is called from
    // deliver(), so the store is not entered while the live monitor is calling back.
    void start(const QString &configPath, std::function<void()> onEvent) override
    {
        // The earlier watch ends before m_onEvent is replaced. m_pending is not reset, so events
        // counted before a restart still come out of the next deliver().
        m_live.stop();
        m_onEvent = std::move(onEvent);
        m_live.start(configPath, [this] {
            std::lock_guard lock(m_mutex);
            ++m_pending;
            m_arrived.notify_all();
        });
    }

    void stop() override
    {
        // With the callback emptied, a later deliver() still returns what was counted, but its
        // loop ends before the first call and the store hears nothing.
        m_live.stop();
        m_onEvent = nullptr;
    }

    /// Waits for the watcher's first event, then until it has been quiet for a moment (one save
    /// may take several reads), and hands the events to the store. Returns how many arrived.
    int deliver(std::chrono::milliseconds timeout = 3s)
    {
        std::unique_lock lock(m_mutex);
        // Events that arrived before this call count too, since the predicate is checked before
        // waiting. On a timeout the result is 0, which tests use both to fail on a missed save and
        // to prove that nothing was seen.
        if (!m_arrived.wait_for(lock, timeout, [this] { return m_pending > 0; }))
            return 0;
        // Each new event starts another wait of 100 ms, and the loop ends when one passes without
        // any. With events at 0, 40 and 120 ms, `seen` goes 1, 2, 3 and the loop ends at about 220
        // ms, so one save is handed over as a whole.
        for (int seen = m_pending; m_arrived.wait_for(lock, 100ms, [&] { return m_pending > seen; });)
            seen = m_pending;
        const int count = m_pending;
        m_pending = 0;
        // The store's callback runs without the lock, so the live monitor can go on counting
        // meanwhile; what it counts then belongs to the next deliver().
        lock.unlock();
        // m_onEvent is looked at before each call because a call may lead to stop(), which empties
        // it.
        for (int i = 0; i < count && m_onEvent; ++i)
            m_onEvent();
        return count;
    }

    int watchedObjectCount() const { return m_live.watchedObjectCount(); }

private:
    InotifyConfigFileMonitor m_live;
    // Used by start(), stop() and deliver() but not by the live callback, so m_mutex does not
    // guard it.
    std::function<void()> m_onEvent;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    // Events counted but not yet delivered; guarded by m_mutex, with m_arrived notified after each
    // increase.
    int m_pending = 0;
};

// Returns 0 when the path cannot be examined. stat follows links, so for a linked path this is the
// inode of the real file, not of the link.
quint64 inodeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? static_cast<quint64>(info.st_ino) : 0;
}

/// The descriptors of this process's inotify instances, as /proc names them.
QStringList inotifyDescriptors()
{
    QStringList result;
    // System is asked for beside Files because an inotify descriptor does not lead to a regular
    // file and would be left out of the list.
    const QDir descriptors(u"/proc/self/fd"_s);
    for (const QString &name : descriptors.entryList(QDir::Files | QDir::System)) {
        char target[256] = {};
        const QByteArray link = QFile::encodeName(descriptors.filePath(name));
        // readlink writes no terminating zero, so the comparison below goes by the returned
        // length. A target longer than the buffer is cut off and simply does not match.
        const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
        if (length > 0 && QByteArray(target, length) == "anon_inode:inotify")
            result.append(name);
    }
    return result;
}

// Counts for the whole process, whoever opened the descriptors, so a test has to compare it with a
// count taken earlier rather than with zero.
qsizetype inotifyDescriptorCount()
{
    return inotifyDescriptors().size();
}

/// The inodes watched by this process's inotify instances, as the kernel lists them.
QSet<quint64> watchedInodes()
{
    QSet<quint64> inodes;
    for (const QString &name : inotifyDescriptors()) {
        QFile info(u"/proc/self/fdinfo/"_s + name);
        // A descriptor may be closed between the listing and this open; it is then skipped.
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : info.readAll().split('\n')) {
            // "inotify wd:1 ino:2c8e sdev:800021 mask:..." with the inode in hexadecimal.
            const qsizetype at = line.indexOf(" ino:");
            if (!line.startsWith("inotify ") || at < 0)
                continue;
            // In the sample line " ino:" is found at 12, so the number starts at 17 and ends
            // before the space at 21: "2c8e" becomes 11406, comparable with the decimal st_ino
            // from inodeOf().
            const qsizetype end = line.indexOf(' ', at + 5);
            inodes.insert(line.mid(at + 5, end - (at + 5)).toULongLong(nullptr, 16));
        }
    }
    return inodes;
}

/// A file as an editor saves it: an item keeps its id from one save to the next (one per name).
QByteArray documentWith(const QStringList &names)
{
    ConfigFileDocument document;
    for (const QString &name : names) {
        ConfigItem item;
        // A version 5 UUID is computed from the name, so equal names give equal ids in separate
        // calls. The tests that save over an editor's change need this: an item renamed in memory
        // must still be recognised as the one on disk.
        item.id = QUuid::createUuidV5(QUuid(), name);
        item.name = name;
        // The second key comes from the name, so items with different names get different key
        // sequences. Names that differ only in case would share one.
        item.keys = { u"ctrl+j"_s, name.toLower() };
        item.type = ItemType::Group;
        document.items.append(item);
    }
    return document.encode().value();
}

// Truncates and refills the same file object, so an existing file keeps its inode; a missing one
// is created, but its folder must exist. A failed assertion leaves only this helper, and the
// calling test runs on.
void writeInPlace(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

/// What most editors do: a new file beside the old one, renamed over it.
void renameOver(const QString &path, const QByteArray &content)
{
    // The staging file lies in the same folder, so the rename stays on one file system and
    // replaces the target in one step. Afterwards the path has a new inode, and a watch on the old
    // file object no longer sees edits.
    const QString staging = path + u".swp~"_s;
    writeInPlace(staging, content);
    ASSERT_EQ(std::rename(QFile::encodeName(staging).constData(), QFile::encodeName(path).constData()), 0);
}

// Unlike a rename, this leaves a moment in which the path names no file, and the watcher may
// report that gap as well as the new file.
void deleteAndRecreate(const QString &path, const QByteArray &content)
{
    ASSERT_TRUE(QFile::remove(path));
    writeInPlace(path, content);
}

// SetUp() only puts a configuration with the item "First" in place. The manager is started by each
// test through startManager(), so that links or environment variables can be arranged before the
// watch begins.
class InotifyConfigWatchingTest : public testing::Test
{
protected:
    QString configPath() const { return QDir::home().filePath(u".config/pellix/config.json"_s); }

    void SetUp() override
    {
        QDir().mkpath(QFileInfo(configPath()).absolutePath());
        writeInPlace(configPath(), documentWith({ u"First"_s }));
    }

    void startManager()
    {
        ConfigManagerDependencies dependencies;
        dependencies.storageProvider = std::make_unique<LocalConfigStorageProvider>(m_defaults);
        dependencies.mainExecutor = &m_executor;
        auto monitor = std::make_unique<RelayedInotifyMonitor>();
        // The manager owns the monitor; this plain pointer is kept for delivering events and is
        // valid only until m_manager is reset or replaced.
        m_monitor = monitor.get();
        dependencies.fileMonitor = std::move(monitor);
        m_manager = std::make_unique<ConfigManager>(std::move(dependencies));
        // The first load has written its lines by now; dropping them lets a test compare the log
        // with exactly what its own edits caused.
        m_log.clear();
    }

    /// A configuration kept elsewhere (a dotfiles folder) and linked into place through one or two
    /// links; returns the real file's path.
    QString linkConfiguration(int links)
    {
        const QString real = QDir::home().filePath(u"dotfiles/pellix.json"_s);
        QDir().mkpath(QFileInfo(real).absolutePath());
        writeInPlace(real, documentWith({ u"First"_s }));
        QString linked = real;
        // With two links the chain is config.json, then links/pellix.json, then
        // dotfiles/pellix.json, each in a folder of its own.
        if (links == 2) {
            linked = QDir::home().filePath(u"links/pellix.json"_s);
            QDir().mkpath(QFileInfo(linked).absolutePath());
            // A link cannot be created over an existing name, and tests call this more than once.
            // Removing a link leaves its target alone.
            QFile::remove(linked);
            EXPECT_TRUE(QFile::link(real, linked));
        }
        QFile::remove(configPath());
        EXPECT_TRUE(QFile::link(linked, configPath()));
        return real;
    }

    QStringList publishedNames() const
    {
        QStringList names;
        for (const ConfigItem &item : m_manager->rootItems())
            names.append(item.name);
        return names;
    }

    /// Hands the watcher's events to the store (which hops to its main executor).
    int deliver(std::chrono::milliseconds timeout = 3s)
    {
        const int count = m_monitor->deliver(timeout);
        // Runs what the events posted to the executor without moving the clock, so a debounce
        // started here is still pending when this returns.
        m_executor.drain();
        return count;
    }

    /// Delivers the events of one save and lets the debounce run out.
    void deliverAndReload()
    {
        ASSERT_GT(deliver(), 0) << "the save was not seen";
        // Exactly the debounce time, counted from the delivery just made, so the reload runs
        // within this call.
        m_executor.advance(0.5);
    }

    test::InMemoryUserDefaults m_defaults;
    test::ManualExecutor m_executor;
    test::RecordingLogSink m_log;
    RelayedInotifyMonitor *m_monitor = nullptr;
    // Declared last and so destroyed first, while the executor and the defaults it was given still
    // exist.
    std::unique_ptr<ConfigManager> m_manager;
};

TEST_F(InotifyConfigWatchingTest, EveryWayOfSavingIsPickedUpAgainAndAgain)
{
    using Save = void (*)(const QString &, const QByteArray &);
    const struct
    {
        const char *name;
        Save save;
        int links;
    } rows[] = {
        { "write in place", writeInPlace, 0 },
        { "new file renamed over the old one", renameOver, 0 },
        { "delete and create again", deleteAndRecreate, 0 },
        { "linked file written in place", writeInPlace, 1 },
        { "linked file replaced beside itself", renameOver, 1 },
        { "file behind two links replaced beside itself", renameOver, 2 },
    };

    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The path the editor saves to. For linked rows it becomes the real file, because a rename
        // over config.json would replace the link itself instead of the file behind it.
        QString edited = configPath();
        QFile::remove(configPath());
        if (row.links > 0) {
            edited = linkConfiguration(row.links);
        } else {
            writeInPlace(configPath(), documentWith({ u"First"_s }));
        }
        startManager();
        ASSERT_EQ(publishedNames(), QStringList { u"First"_s });

        QStringList names { u"First"_s };
        // One round would not be enough: a rename or a new file replaces the watched file object,
        // so a watcher that does not follow it would pass the first save and miss the second.
        for (int save = 1; save <= 3; ++save) {
            names.append(u"Step"_s + QString::number(save));
            row.save(edited, documentWith(names));
            deliverAndReload();
            EXPECT_EQ(publishedNames(), names) << "save " << save;
            EXPECT_FALSE(m_manager->hasPendingReload());
        }
        // The manager goes before the file does, so this clean-up is not taken for another change.
        m_manager.reset();
        QFile::remove(configPath());
    }
}

TEST_F(InotifyConfigWatchingTest, ABurstOfWritesGivesOneReloadHalfASecondAfterTheLast)
{
    startManager();
    for (int save = 0; save < 3; ++save) {
        writeInPlace(configPath(), documentWith({ u"First"_s, u"Burst"_s + QString::number(save) }));
        ASSERT_GT(deliver(), 0);
        if (save < 2)
            m_executor.advance(0.15);
    }
    // The writes are delivered at 0, 0.15 and 0.30 s, so the reload is due at 0.80 s. This step
    // reaches 0.79 s and the next one 0.81 s. A debounce counted from the first write would have
    // fired at 0.50 s and left a line in the log.
    m_executor.advance(0.49);
    EXPECT_TRUE(m_log.lines().isEmpty()) << "0.5 s after the last write has not passed yet";
    m_executor.advance(0.02);
    EXPECT_EQ(m_log.lines(), QStringList { u"Loaded 2 root items from config"_s });
    EXPECT_EQ(publishedNames(), (QStringList { u"First"_s, u"Burst2"_s }));
}

TEST_F(InotifyConfigWatchingTest, AnEditTwoSecondsAfterARenameOverIsPickedUp)
{
    startManager();
    renameOver(configPath(), documentWith({ u"Renamed"_s }));
    deliverAndReload();
    ASSERT_EQ(publishedNames(), QStringList { u"Renamed"_s });

    // Together with the 0.5 s spent in deliverAndReload() this makes two seconds since the rename.
    // The edit goes to the file object that the rename brought in.
    m_executor.advance(1.5);
    writeInPlace(configPath(), documentWith({ u"Edited"_s }));
    deliverAndReload();
    EXPECT_EQ(publishedNames(), QStringList { u"Edited"_s });
    EXPECT_TRUE(watchedInodes().contains(inodeOf(configPath()))) << "the new file object is watched";
}

TEST_F(InotifyConfigWatchingTest, ADeletedFileIsWaitedForAndLoadsWhenItComesBack)
{
    startManager();
    ASSERT_TRUE(QFile::remove(configPath()));
    deliverAndReload();
    EXPECT_EQ(m_log.lines(),
        QStringList { u"Config file not found at "_s + configPath() + u", waiting for replacement"_s });
    EXPECT_EQ(publishedNames(), QStringList { u"First"_s }) << "the last configuration stays";
    EXPECT_EQ(m_monitor->watchedObjectCount(), 1) << "only the folder is watched";

    m_log.clear();
    writeInPlace(configPath(), documentWith({ u"Back"_s }));
    deliverAndReload();
    EXPECT_EQ(m_log.lines(), QStringList { u"Loaded 1 root items from config"_s });
    EXPECT_EQ(publishedNames(), QStringList { u"Back"_s });
    // The folder and the new file: the watch on the file itself has been taken up again.
    EXPECT_EQ(m_monitor->watchedObjectCount(), 2);
}

TEST_F(InotifyConfigWatchingTest, ALinkedFileDeletedAndCreatedLaterIsLoaded)
{
    for (int links : { 1, 2 }) {
        SCOPED_TRACE(links);
        const QString real = linkConfiguration(links);
        startManager();
        // The links stay in place and now lead nowhere; config.json's own folder does not change
        // at all.
        ASSERT_TRUE(QFile::remove(real));
        deliverAndReload();
        // The store takes a dangling link for a file it cannot read; either way nothing changes.
        EXPECT_EQ(m_log.lines().size(), 1);
        EXPECT_EQ(publishedNames(), QStringList { u"First"_s });

        // Only the real file's folder sees it come back.
        writeInPlace(real, documentWith({ u"Back"_s }));
        deliverAndReload();
        EXPECT_EQ(publishedNames(), QStringList { u"Back"_s });
        // The next turn replaces config.json with a new chain of links, which this manager must
        // not see.
        m_manager.reset();
    }
}

TEST_F(InotifyConfigWatchingTest, ADeletedAndRecreatedFolderIsWatchedAgain)
{
    startManager();
    const QString folder = QFileInfo(configPath()).absolutePath();
    const QString above = QFileInfo(folder).absolutePath();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    deliverAndReload();
    EXPECT_EQ(m_log.lines(),
        QStringList { u"Config file not found at "_s + configPath() + u", waiting for replacement"_s });
    EXPECT_EQ(m_monitor->watchedObjectCount(), 1);
    EXPECT_TRUE(watchedInodes().contains(inodeOf(above))) << "the folder above waits for it";

    // Other entries of the folder above are none of its business.
    writeInPlace(above + u"/other-application.conf"_s, "x");
    // That nothing arrives can only be shown by waiting, so the timeout is short: the test always
    // spends it in full.
    EXPECT_EQ(deliver(300ms), 0);

    // A new folder with a new file, as a user restoring a backup would make it.
    m_log.clear();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QStringList four { u"One"_s, u"Two"_s, u"Three"_s, u"Four"_s };
    writeInPlace(configPath(), documentWith(four));
    deliverAndReload();
    EXPECT_EQ(publishedNames(), four);
    EXPECT_TRUE(watchedInodes().contains(inodeOf(configPath())));

    // Edits in the new folder are seen, and a save right after one keeps it.
    const QStringList five { u"One"_s, u"Two"_s, u"Three"_s, u"Four"_s, u"Five"_s };
    renameOver(configPath(), documentWith(five));
    // The edit is delivered but the clock stands still, so the reload is pending and rootItems()
    // below still has the four items without "Five".
    ASSERT_GT(deliver(), 0);
    QList<ConfigItem> items = m_manager->rootItems();
    items.first().name = u"First"_s;
    // The list being saved does not contain "Five". It survives because the save takes the
    // editor's addition over from the file.
    ASSERT_TRUE(m_manager->saveConfig(items, {}).isOk());
    m_executor.advance(0.5);
    EXPECT_EQ(publishedNames(), (QStringList { u"First"_s, u"Two"_s, u"Three"_s, u"Four"_s, u"Five"_s }));
}

TEST_F(InotifyConfigWatchingTest, ASaveJustAfterAnEditorsSaveKeepsTheEdit)
{
    startManager();
    // Taken before the editor's save, so this list knows nothing of "FromEditor".
    QList<ConfigItem> items = m_manager->rootItems();
    // The editor's save is seen; 0.3 s later, before the reload, pellix saves its own change.
    renameOver(configPath(), documentWith({ u"First"_s, u"FromEditor"_s }));
    ASSERT_GT(deliver(), 0);
    m_executor.advance(0.3);
    items.first().name = u"Renamed"_s;
    ASSERT_TRUE(m_manager->saveConfig(items, {}).isOk());
    // Reads the file directly, past the store, to show that the merged result was written and not
    // just held in memory.
    const auto onDisk = decodeConfigData([this] {
        QFile file(configPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }());
    ASSERT_TRUE(onDisk.isOk());
    QStringList names;
    for (const ConfigItem &item : onDisk.value().items)
        names.append(item.name);
    EXPECT_EQ(names, (QStringList { u"Renamed"_s, u"FromEditor"_s }));
    // The store's own save is seen by the watcher as well; reloading it must lead to the same
    // names.
    deliverAndReload();
    EXPECT_EQ(publishedNames(), names);
}

TEST_F(InotifyConfigWatchingTest, SwitchingFilesCancelsThePendingReloadAndMovesTheWatch)
{
    startManager();
    // Taken before the switch, to be looked for among the watches afterwards.
    const quint64 oldFolder = inodeOf(QFileInfo(configPath()).absolutePath());
    writeInPlace(configPath(), documentWith({ u"Old"_s }));
    ASSERT_GT(deliver(), 0);
    ASSERT_TRUE(m_manager->hasPendingReload());

    const QString other = QDir::home().filePath(u"elsewhere/config.json"_s);
    ASSERT_TRUE(m_manager->createConfig(other).isOk());
    EXPECT_FALSE(m_manager->hasPendingReload());
    m_log.clear();
    // Twice the debounce time, so a reload that was still scheduled would have run and logged.
    m_executor.advance(1.0);
    EXPECT_TRUE(m_log.lines().isEmpty()) << "the cancelled reload never ran";

    const QSet<quint64> watched = watchedInodes();
    EXPECT_TRUE(watched.contains(inodeOf(QFileInfo(other).absolutePath())));
    EXPECT_TRUE(watched.contains(inodeOf(other)));
    EXPECT_FALSE(watched.contains(oldFolder));
    EXPECT_FALSE(watched.contains(inodeOf(configPath())));

    writeInPlace(other, documentWith({ u"Other"_s }));
    deliverAndReload();
    EXPECT_EQ(publishedNames(), QStringList { u"Other"_s });
}

TEST_F(InotifyConfigWatchingTest, UnderATestRunnerNoDescriptorIsOpened)
{
    const qsizetype before = inotifyDescriptorCount();
    setenv("XCTestConfigurationFilePath", "/tmp/runner.xctestconfiguration", 1);
    startManager();
    // The variable is set only while the manager is built, and the checks below show that no watch
    // is taken up once it is gone.
    unsetenv("XCTestConfigurationFilePath");
    EXPECT_EQ(inotifyDescriptorCount(), before);
    EXPECT_EQ(m_monitor->watchedObjectCount(), 0);

    writeInPlace(configPath(), documentWith({ u"Unseen"_s }));
    EXPECT_EQ(deliver(300ms), 0);
    m_executor.advance(1.0);
    EXPECT_FALSE(m_manager->hasPendingReload());
    EXPECT_EQ(publishedNames(), QStringList { u"First"_s });
}

TEST(InotifyConfigFileMonitorTest, AMissingFolderIsWaitedForFromTheFolderAbove)
{
    const QString notAFolder = QDir::home().filePath(u"plain-file"_s);
    writeInPlace(notAFolder, "x");
    test::RecordingLogSink log;
    const struct
    {
        const char *name;
        QString configPath;
        QString watched;
        QString arrives;
    } rows[] = {
        { "two levels missing", QDir::home().filePath(u"missing/deeper/config.json"_s), QDir::homePath(),
            QDir::home().filePath(u"missing"_s) },
        { "a file where the folder should be", notAFolder + u"/config.json"_s, QDir::homePath(), notAFolder },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        InotifyConfigFileMonitor monitor;
        std::mutex mutex;
        std::condition_variable called;
        int events = 0;
        // The callback and the test share `events` across threads, so both sides take the mutex.
        monitor.start(row.configPath, [&] {
            std::lock_guard lock(mutex);
            ++events;
            called.notify_all();
        });
        EXPECT_EQ(monitor.watchedObjectCount(), 1);
        EXPECT_EQ(watchedInodes(), QSet<quint64> { inodeOf(row.watched) });

        writeInPlace(QDir::home().filePath(u"unrelated"_s), "x");
        // In the second row a plain file holds the folder's name and must go before the folder can
        // be made. In the first row there is nothing to remove, and the result is ignored.
        QFile::remove(row.arrives);
        ASSERT_TRUE(QDir().mkpath(row.arrives));
        std::unique_lock lock(mutex);
        // The event may have come before the lock was taken; the predicate then holds at once and
        // there is no wait.
        EXPECT_TRUE(called.wait_for(lock, 3s, [&] { return events > 0; })) << "the folder's return is an event";
        // The callback takes this mutex, so it is released first: a callback under way can then
        // finish while the monitor is being stopped.
        lock.unlock();
        monitor.stop();
        QDir(row.arrives).removeRecursively();
    }
    const QStringList messages = log.messages(u"ConfigManager"_s);
    // One message for each row, in row order, so the entry at 1 belongs to the plain file in the
    // folder's place.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(1), u"Cannot watch "_s + notAFolder + u": Not a directory; watching "_s + QDir::homePath()
            + u" until it is back"_s);
}

} // namespace
} // namespace pellix
