/*
 * Runs the provider against real files and checks what is left on disk: which configuration file
 * it picks, how a save stages, syncs and replaces it, and what survives when a step fails. Test
 * paths lie under the current HOME, and several tests delete .config/pellix there, so the program
 * needs a home it may wreck. The fixture supplies path and file helpers plus an in-memory defaults
 * store, which holds the remembered path. Most cases save, read the file and its .bak back, then
 * list the folder to prove nothing else stayed. Failures come from folders placed in the way or
 * from write and sync functions passed to the constructor.
 */
#include "config/LocalConfigStorageProvider.h"
#include "config/ExclusiveRename.h"

#include "fakes/InMemoryUserDefaults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// GoogleTest builds a new fixture for each test, so the defaults store starts empty every time,
// while files and environment variables carry over from one test to the next.
class LocalConfigStorageProviderTest : public testing::Test
{
protected:
    // Looks HOME up on each call instead of keeping it, so paths built after a test changes HOME
    // point into the new home.
    QString home() const { return QDir::homePath(); }
    // An empty argument stays empty instead of becoming the home folder itself, so a table row can
    // leave a path blank. For example, "custom/mine.json" becomes "<home>/custom/mine.json".
    QString at(const QString &relative) const
    {
        return relative.isEmpty() ? QString() : QDir(home()).filePath(relative);
    }

    // Creates missing parent folders and truncates an existing file. It returns void because
    // ASSERT_TRUE needs that; a failed open therefore leaves only this helper, and the calling
    // test goes on.
    static void writeFile(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(content);
    }

    // Returns a marker for a file that cannot be opened, so an absent file never compares equal to
    // an empty one. Tests can also use the marker as the expected value before a first save.
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return "<missing>";
        return file.readAll();
    }

    // Includes hidden and system entries so that dot files and dangling links show up as leftovers
    // too. Sorting by name gives a fixed order, which lets callers compare the whole list.
    static QStringList entries(const QString &folder)
    {
        return QDir(folder).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    std::optional<QString> customPath() const { return m_defaults.stringValue(u"customConfigPath"_s); }

    test::InMemoryUserDefaults m_defaults;
};

// One case of path resolution. Its paths are relative to the home and are expanded only after the
// case has set its own HOME; an empty path means "not given" rather than an empty value.
struct ResolveRow
{
    const char *name;
    QStringList existingFiles;
    // Put into the defaults store as an absolute path before the provider is built; when empty,
    // the key is not set at all.
    QString storedCustomPath;
    // Passed to the constructor as its explicit path, or as nullopt when empty.
    QString explicitPath;
    QString expectedPath;
    /// The stored "customConfigPath" afterwards; empty when it must stay unset.
    QString expectedCustomPath;
    /// Files that must exist afterwards, and files that must not.
    QStringList presentAfter;
    QStringList absentAfter;
    /// $XDG_CONFIG_HOME: unset when empty, "~/x" for the folder x of the home, else as written.
    QString xdgConfigHome = {};
};

// Gives each row its own home, environment, files and stored path, builds a provider, and compares
// the chosen path, the remembered path and the files that remain.
TEST_F(LocalConfigStorageProviderTest, ResolvesTheActiveFile)
{
    const QString defaultFile = u".config/pellix/config.json"_s;
    const QString legacyFile = u".config/vorrand/config.json"_s;
    // Order of precedence shown by the rows: explicit path, stored path whose file exists, then
    // the default. Example of a move: with only .config/vorrand/config.json present, the file ends
    // up at .config/pellix/config.json, that path is stored, and the empty vorrand folder is gone.
    // If both files exist, nothing moves and nothing is stored.
    const std::vector<ResolveRow> rows {
        { "explicit path wins even without a file", { defaultFile }, u"custom/mine.json"_s, u"elsewhere/x.json"_s,
            u"elsewhere/x.json"_s, u"custom/mine.json"_s, {}, {} },
        { "custom path with a file", { u"custom/mine.json"_s, defaultFile }, u"custom/mine.json"_s, {},
            u"custom/mine.json"_s, u"custom/mine.json"_s, {}, {} },
        { "custom path without a file falls back and is kept", { defaultFile }, u"custom/gone.json"_s, {}, defaultFile,
            u"custom/gone.json"_s, {}, {} },
        { "fresh home uses the default and stores nothing", {}, {}, {}, defaultFile, {}, {}, {} },
        { "legacy only is moved and remembered, its emptied folder removed", { legacyFile }, {}, {}, defaultFile,
            defaultFile, { defaultFile }, { u".config/vorrand"_s } },
        { "legacy with its plugins: the folder stays for them", { legacyFile, u".config/vorrand/plugins/p.json"_s },
            {}, {}, defaultFile, defaultFile, { defaultFile, u".config/vorrand/plugins/p.json"_s }, { legacyFile } },
        { "both present: the legacy file is left alone", { defaultFile, legacyFile }, {}, {}, defaultFile, {},
            { defaultFile, legacyFile }, {} },
        // With $XDG_CONFIG_HOME the configuration follows it, like the defaults store and autostart.
        { "XDG_CONFIG_HOME: fresh home uses its pellix folder", {}, {}, {}, u"xdg/pellix/config.json"_s, {},
            {}, { defaultFile }, u"~/xdg"_s },
        { "XDG_CONFIG_HOME: its legacy file is moved and remembered", { u"xdg/vorrand/config.json"_s }, {}, {},
            u"xdg/pellix/config.json"_s, u"xdg/pellix/config.json"_s, {},
            { u"xdg/vorrand/config.json"_s, u"xdg/vorrand"_s }, u"~/xdg"_s },
        { "XDG_CONFIG_HOME: the file earlier versions kept in ~/.config moves along", { defaultFile }, {}, {},
            u"xdg/pellix/config.json"_s, u"xdg/pellix/config.json"_s, {}, { defaultFile, u".config/pellix"_s },
            u"~/xdg"_s },
        { "XDG_CONFIG_HOME: the ~/.config file an earlier move remembered moves along", { defaultFile },
            defaultFile, {}, u"xdg/pellix/config.json"_s, u"xdg/pellix/config.json"_s, {}, { defaultFile },
            u"~/xdg"_s },
        { "XDG_CONFIG_HOME: with a file of its own, the remembered ~/.config file stays in use",
            { u"xdg/pellix/config.json"_s, defaultFile }, defaultFile, {}, defaultFile, defaultFile,
            { u"xdg/pellix/config.json"_s }, {}, u"~/xdg"_s },
        { "XDG_CONFIG_HOME: its own file wins over ~/.config", { u"xdg/pellix/config.json"_s, defaultFile }, {}, {},
            u"xdg/pellix/config.json"_s, {}, { defaultFile }, {}, u"~/xdg"_s },
        { "a relative XDG_CONFIG_HOME is ignored", {}, {}, {}, defaultFile, {}, {}, {}, u"relative/config"_s },
    };
    const QByteArray savedConfigHome = qgetenv("XDG_CONFIG_HOME");
    const auto restore = qScopeGuard([&savedConfigHome] { qputenv("XDG_CONFIG_HOME", savedConfigHome); });
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir scratch;
        // Has to come before any at() call of this row, since those paths and the provider's
        // default location both depend on HOME. The scratch folder is deleted at the end of the
        // row.
        qputenv("HOME", scratch.path().toUtf8());
        // Three forms: empty unsets the variable, "~/xdg" loses its first two characters and
        // becomes "<scratch>/xdg", and "relative/config" is passed on unchanged to show that a
        // relative value is ignored.
        if (row.xdgConfigHome.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else if (row.xdgConfigHome.startsWith(u"~/"_s))
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(at(row.xdgConfigHome.mid(2))));
        else
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(row.xdgConfigHome));
        test::InMemoryUserDefaults &defaults = m_defaults;
        // The store is shared by all rows, so a path remembered in one row would otherwise be
        // taken for a stored choice in the next.
        defaults.removeAll();
        // The content names the file's original relative path. After a move, reading the new
        // location therefore proves which file arrived there, not merely that some file exists.
        for (const QString &file : row.existingFiles)
            writeFile(at(file), "content of " + file.toUtf8());
        if (!row.storedCustomPath.isEmpty())
            defaults.setValue(u"customConfigPath"_s, at(row.storedCustomPath));

        // Files, environment and stored path must be in place by now, because picking the path and
        // moving an older file happen without any further call than configPath().
        const LocalConfigStorageProvider provider(
            defaults, row.explicitPath.isEmpty() ? std::nullopt : std::optional<QString>(at(row.explicitPath)));

        EXPECT_EQ(provider.configPath(), at(row.expectedPath));
        EXPECT_TRUE(QFileInfo(provider.configPath()).absoluteDir().exists()) << "the file's folder is created";
        // Checks that the key is absent, which is stricter than an empty string: using the default
        // location must not be recorded as a choice.
        if (row.expectedCustomPath.isEmpty()) {
            EXPECT_FALSE(customPath().has_value());
        } else {
            EXPECT_EQ(customPath().value_or(QString()), at(row.expectedCustomPath));
        }
        for (const QString &file : row.presentAfter)
            EXPECT_TRUE(QFileInfo::exists(at(file))) << file.toStdString();
        for (const QString &file : row.absentAfter)
            EXPECT_FALSE(QFileInfo::exists(at(file))) << file.toStdString();
        // Picks out the rows where the legacy file should have become the default file, including
        // the one whose folder stays behind for its plugins.
        if (row.presentAfter.contains(defaultFile) && row.absentAfter.contains(legacyFile)) {
            EXPECT_EQ(readFile(at(defaultFile)), "content of " + legacyFile.toUtf8());
        }
        // A move: one file, remembered at the path it was moved to.
        if (row.existingFiles.size() == 1 && row.storedCustomPath.isEmpty()
            && row.expectedCustomPath == row.expectedPath) {
            EXPECT_EQ(readFile(provider.configPath()), "content of " + row.existingFiles.first().toUtf8())
                << "the moved file keeps its content";
        }
    }
}

// Follows three saves in a row to show how the backup trails the file by one version, with TMPDIR
// redirected to an empty folder that must stay empty.
TEST_F(LocalConfigStorageProviderTest, SavesKeepOneBackupGenerationAndLeaveNoTemporaryFiles)
{
    // A temporary folder of its own, to show that nothing of the save goes there.
    QTemporaryDir tmp;
    const QByteArray previousTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", tmp.path().toUtf8());
    // Distinguishes unset from set, because leaving an empty TMPDIR behind would not be the same
    // as having none.
    const auto restoreTmp = qScopeGuard([&previousTmp] {
        if (previousTmp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", previousTmp);
    });
    const QString target = at(u"deep/folder/config.json"_s);
    LocalConfigStorageProvider provider(m_defaults, target);
    // Building the provider already created this folder, so it is removed again to make write()
    // face a missing one.
    QDir(QFileInfo(target).absolutePath()).removeRecursively();

    ASSERT_TRUE(provider.write("first").isOk()) << "a missing folder is created on write";
    EXPECT_EQ(readFile(target), "first");
    // With no earlier version to keep, the first save leaves a backup equal to the new content.
    // From the second save on, the backup holds the version just replaced.
    EXPECT_EQ(readFile(target + u".bak"_s), "first");

    ASSERT_TRUE(provider.write("second").isOk());
    EXPECT_EQ(readFile(target), "second");
    EXPECT_EQ(readFile(target + u".bak"_s), "first");

    ASSERT_TRUE(provider.write("third").isOk());
    EXPECT_EQ(readFile(target), "third");
    // Only one generation is kept: after the third save "first" is gone from both files.
    EXPECT_EQ(readFile(target + u".bak"_s), "second");

    EXPECT_EQ(entries(QFileInfo(target).absolutePath()), (QStringList { u"config.json"_s, u"config.json.bak"_s }));
    EXPECT_TRUE(entries(tmp.path()).isEmpty());
}

// Staging beside the configuration matters because a rename cannot cross file systems; a copy
// staged elsewhere could not simply be renamed into place.
TEST_F(LocalConfigStorageProviderTest, StagingCopyLivesInTheConfigurationFolder)
{
    const QString target = at(u".config/pellix/config.json"_s);
    LocalConfigStorageProvider provider(m_defaults);
    ASSERT_EQ(provider.configPath(), target);
    ASSERT_TRUE(provider.write("first").isOk());

    // Watch the folder while the second save runs: the staging copy must be created right there.
    const int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    // The watch starts after the first save, so only events of the second one are queued. The
    // descriptor is non-blocking, so a save that creates nothing makes the later read fail instead
    // of hanging the test.
    ASSERT_GE(inotify_add_watch(
                  watcher, QFile::encodeName(QFileInfo(target).absolutePath()).constData(), IN_CREATE | IN_MOVED_TO),
        0);
    ASSERT_TRUE(provider.write("second").isOk());

    QStringList created;
    // The kernel fills this with inotify_event records of varying length, and the alignment is
    // needed to read the buffer through a pointer to that type.
    alignas(inotify_event) char buffer[8192];
    const ssize_t length = ::read(watcher, buffer, sizeof buffer);
    ::close(watcher);
    ASSERT_GT(length, 0);
    // Each record is a fixed header followed by len bytes of name, padding included. Adding both
    // gives the start of the next record; skipping only the header would land inside a name.
    for (ssize_t offset = 0; offset < length;) {
        const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
        // Events without a name have len 0. Files that arrive by rename are reported as
        // IN_MOVED_TO and left out, as only a file created in this folder counts as staged here.
        if (event->len > 0 && (event->mask & IN_CREATE))
            created.append(QString::fromUtf8(event->name));
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    // The size check leaves room for exactly one UUID without braces: 12 characters for
    // "config.json.", 36 for the UUID and 8 for ".tmp.bak", 56 in all.
    const auto isStaging = [](const QString &name) {
        return name.startsWith(u"config.json."_s) && name.endsWith(u".tmp.bak"_s) && name.size() == 12 + 36 + 8;
    };
    EXPECT_TRUE(std::any_of(created.begin(), created.end(), isStaging)) << created.join(u", "_s).toStdString();
    EXPECT_EQ(QFileInfo(LocalConfigStorageProvider::stagingPath(target, QUuid::createUuid())).absolutePath(),
        QFileInfo(target).absolutePath());
}

// Blocks first the backup and then the file itself with a folder, and checks the message, the
// surviving content and the absence of staged files for each.
TEST_F(LocalConfigStorageProviderTest, FailedSavesReportTheStepAndCleanUp)
{
    const QString target = at(u".config/pellix/config.json"_s);
    LocalConfigStorageProvider provider(m_defaults);
    const QString folder = QFileInfo(target).absolutePath();

    // The backup cannot be replaced: the save fails and the file keeps its content, so a failure
    // always means the file does not hold the new data.
    ASSERT_TRUE(provider.write("first").isOk());
    QFile::remove(target + u".bak"_s);
    // Creating a file below config.json.bak turns that name into a folder with something in it,
    // which a rename of a regular file cannot replace. The old backup had to be removed first to
    // free the name.
    writeFile(target + u".bak/keep"_s, "x");
    const StorageResult replaced = provider.write("second");
    ASSERT_FALSE(replaced.isOk());
    // Only the start is compared, since the system's own reason follows the colon.
    EXPECT_TRUE(replaced.error().description().startsWith(u"Could not replace the backup "_s + target + u".bak: "_s))
        << replaced.error().description().toStdString();
    EXPECT_EQ(readFile(target), "first");
    // The backup entry listed here is the blocking folder; the point is that no staged copy stands
    // next to it.
    EXPECT_EQ(entries(folder), (QStringList { u"config.json"_s, u"config.json.bak"_s }));

    // A folder in its place: nothing is written.
    QDir(folder).removeRecursively();
    // The same trick for the configuration path: config.json itself becomes a folder, and the save
    // has to refuse before staging anything.
    writeFile(target + u"/inner"_s, "x");
    const StorageResult copied = provider.write("third");
    ASSERT_FALSE(copied.isOk());
    EXPECT_EQ(copied.error().description(), u"Could not write "_s + target + u": it is not a regular file"_s);
    EXPECT_EQ(entries(folder), (QStringList { u"config.json"_s }));
}

// Renaming a new file over a link would replace the link and cut the configuration off from the
// dotfiles folder, so a save must follow the chain to its end and replace the file there.
TEST_F(LocalConfigStorageProviderTest, ALinkedConfigurationStaysALinkAndItsTargetIsReplaced)
{
    // A dotfile setup: the configured path links into another folder, relative and through a chain.
    const QString folder = at(u".config/pellix"_s);
    const QString target = at(u"dotfiles/pellix/config.json"_s);
    QDir().mkpath(folder);
    QDir().mkpath(QFileInfo(target).absolutePath());
    // A relative link is resolved from the folder that holds it: from .config/pellix, two steps up
    // lead to the home and then into dotfiles/pellix. The second link points at this one, which
    // makes the chain two links long.
    ASSERT_TRUE(QFile::link(u"../../dotfiles/pellix/config.json"_s, folder + u"/middle.json"_s));
    ASSERT_TRUE(QFile::link(u"middle.json"_s, folder + u"/config.json"_s));
    const QString configured = folder + u"/config.json"_s;
    LocalConfigStorageProvider provider(m_defaults);
    ASSERT_EQ(provider.configPath(), configured);

    EXPECT_FALSE(provider.fileExists(configured)) << "a dangling link is a missing file";
    // The target does not exist yet, so this save has to create it through the dangling chain.
    ASSERT_TRUE(provider.write("first").isOk());
    EXPECT_TRUE(provider.fileExists(configured));
    ASSERT_TRUE(provider.write("second").isOk());

    EXPECT_TRUE(QFileInfo(configured).isSymLink());
    EXPECT_TRUE(QFileInfo(folder + u"/middle.json"_s).isSymLink());
    EXPECT_EQ(readFile(target), "second");
    EXPECT_EQ(readFile(configured + u".bak"_s), "first") << "the backup stays beside the configured path";
    EXPECT_FALSE(QFileInfo(configured + u".bak"_s).isSymLink());
    EXPECT_EQ(entries(folder), (QStringList { u"config.json"_s, u"config.json.bak"_s, u"middle.json"_s }));
    // The target's folder gets neither a backup nor a leftover staged file.
    EXPECT_EQ(entries(QFileInfo(target).absolutePath()), QStringList { u"config.json"_s });
}

// Makes a chosen write fail as on a full disk and checks that the reason reaches the caller while
// file and backup both keep their content.
TEST_F(LocalConfigStorageProviderTest, AFailedWriteNamesTheSystemsReasonAndKeepsTheFile)
{
    const QString target = at(u".config/pellix/config.json"_s);
    int failingWrites = 0;
    // Only the write function is replaced; the other operations keep their defaults. The counter
    // is captured by reference, so the test can let two saves pass and arm the failure afterwards.
    LocalConfigStorageProvider provider(m_defaults, std::nullopt, std::nullopt,
        { .write = [&failingWrites](int fd, const char *data, size_t size) -> ssize_t {
            if (failingWrites == 0)
                return ::write(fd, data, size);
            --failingWrites;
            // The error number must be set before returning -1, as the system call would do,
            // because the provider's message and errorNumber are derived from it.
            errno = ENOSPC;
            return -1;
        } });
    ASSERT_TRUE(provider.write("first").isOk());
    ASSERT_TRUE(provider.write("second").isOk());

    failingWrites = 1;
    const StorageResult full = provider.write("third");
    ASSERT_FALSE(full.isOk());
    EXPECT_EQ(full.error().description(), u"Could not write "_s + target + u": No space left on device"_s);
    EXPECT_EQ(full.error().errorNumber, ENOSPC);
    EXPECT_EQ(readFile(target), "second");
    // The backup is still one version behind: a save that fails here must not push "second" into
    // it, or the older version would be lost for nothing.
    EXPECT_EQ(readFile(target + u".bak"_s), "first");
    EXPECT_EQ(entries(QFileInfo(target).absolutePath()), (QStringList { u"config.json"_s, u"config.json.bak"_s }));
}

// Linux shows each open descriptor as a link to its file under /proc/self/fd. A sync callback
// receives only a number, and this tells it whether a file or a folder is being synced, and which.
QString descriptorPath(int fd)
{
    return QFileInfo(u"/proc/self/fd/"_s + QString::number(fd)).symLinkTarget();
}

// Without a sync before the rename, a crash could leave the new name with incomplete content;
// without one on the folder, the rename itself might not survive. The test records every sync and
// derives the order from what the target held at that moment.
TEST_F(LocalConfigStorageProviderTest, NewContentIsSyncedBeforeItsRenameAndItsFolderAfter)
{
    const QString target = at(u".config/pellix/config.json"_s);
    const QString folder = QFileInfo(target).absolutePath();
    struct Sync
    {
        QString path;
        // The configuration file's content when the sync was requested. Old content means the
        // rename had not happened yet, new content means it had.
        QByteArray targetThen;
    };
    std::vector<Sync> syncs;
    int failingSyncs = 0;
    LocalConfigStorageProvider provider(m_defaults, std::nullopt, std::nullopt,
        { .sync = [&](int fd) {
            syncs.push_back({ descriptorPath(fd), readFile(target) });
            // Only syncs of regular files are made to fail; a folder sync passes through and does
            // not use up the counter.
            if (failingSyncs > 0 && QFileInfo(syncs.back().path).isFile()) {
                --failingSyncs;
                errno = EIO;
                return -1;
            }
            return ::fsync(fd);
        } });

    // The first write of the file, then a replacement of it.
    for (const QByteArray &content : { QByteArray("first"), QByteArray("second") }) {
        SCOPED_TRACE(content.constData());
        // "<missing>" in the first round and "first" in the second, so the same check serves both
        // creating and replacing.
        const QByteArray before = readFile(target);
        syncs.clear();
        ASSERT_TRUE(provider.write(content).isOk());
        // The new content's staged file, "config.json.<UUID>.tmp" beside the file.
        const auto staged = std::find_if(syncs.begin(), syncs.end(), [&](const Sync &sync) {
            return sync.path.startsWith(target + u'.') && sync.path.endsWith(u".tmp"_s);
        });
        ASSERT_NE(staged, syncs.end());
        EXPECT_EQ(staged->targetThen, before) << "synced before it took the file's place";
        const auto folderSync
            = std::find_if(syncs.rbegin(), syncs.rend(), [&](const Sync &sync) { return sync.path == folder; });
        ASSERT_NE(folderSync, syncs.rend());
        // The search ran backwards, so this is the last sync of the folder; an earlier one, from
        // before the rename, would not prove anything.
        EXPECT_EQ(folderSync->targetThen, content) << "the folder is synced after the rename";
    }

    // A failing sync fails the save: the file keeps its content, and nothing is left beside it.
    failingSyncs = 1;
    const StorageResult failed = provider.write("third");
    ASSERT_FALSE(failed.isOk());
    EXPECT_EQ(failed.error().description(), u"Could not write "_s + target + u": "_s + QString::fromLocal8Bit(std::strerror(EIO)));
    EXPECT_EQ(readFile(target), "second");
    EXPECT_EQ(readFile(target + u".bak"_s), "first");
    EXPECT_EQ(entries(folder), (QStringList { u"config.json"_s, u"config.json.bak"_s }));

    // The same for a file the save creates.
    QFile::remove(target);
    QFile::remove(target + u".bak"_s);
    failingSyncs = 1;
    // There is no earlier version to fall back on here, so a failed save must leave the folder
    // completely empty, not a partial file or a lone backup.
    ASSERT_FALSE(provider.write("fourth").isOk());
    EXPECT_TRUE(entries(folder).isEmpty()) << entries(folder).join(u' ').toStdString();
}

// A save clears up after crashed ones, but must spare files another process may still need. Name,
// age and lock decide, and each is covered by a leftover below.
TEST_F(LocalConfigStorageProviderTest, ASaveRemovesOnlyLeftoversNoProcessIsWriting)
{
    const QString target = at(u".config/pellix/config.json"_s);
    LocalConfigStorageProvider provider(m_defaults);
    ASSERT_TRUE(provider.write("first").isOk());
    const QString folder = QFileInfo(target).absolutePath();
    // Creates a file next to the target and sets its modification time back by the given number of
    // seconds. It is reopened for reading and writing because changing the time needs an open
    // file, and that mode does not truncate.
    const auto leftover = [&target](const QString &suffix, int ageSeconds) {
        const QString path = target + suffix;
        writeFile(path, "left behind");
        const QDateTime when = QDateTime::currentDateTime().addSecs(-ageSeconds);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        EXPECT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
        return path;
    };
    // The first three carry a UUID in the staged name forms, are two minutes old and unlocked, so
    // they are expected to go. The fourth is just as old but has "notes" where the UUID belongs,
    // so it stays.
    leftover(u".0F8FAD5B-D9CB-469F-A165-70867728950E.tmp.bak"_s, 120);
    leftover(u".7C9E6679-7425-40DE-944B-E07FC1F90AE7.tmp"_s, 120);
    leftover(u".bak.16FD2706-8BAF-433B-82EB-8C7FADA847DA.tmp"_s, 120);
    leftover(u".notes.tmp.bak"_s, 120);
    // Just made by a save that has not locked it yet, and one another process is writing.
    leftover(u".886313E1-3B8A-5372-9B90-0C9AEE199E5D.tmp"_s, 0);
    // At ten minutes it is the oldest of all, which leaves the lock as the only reason to keep it.
    const QString inUse = leftover(u".A8098C1A-F86E-11DA-BD1A-00112444BE1E.tmp"_s, 600);
    const int lockHolder = ::open(QFile::encodeName(inUse).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lockHolder, 0);
    const auto closeLock = qScopeGuard([lockHolder] { ::close(lockHolder); });
    // A flock lock belongs to the open file, not to the process. The provider's own open of the
    // same path therefore conflicts with it, and this test can stand in for a second process.
    // Closing the descriptor releases the lock.
    ASSERT_EQ(::flock(lockHolder, LOCK_EX), 0);

    ASSERT_TRUE(provider.write("second").isOk());
    EXPECT_EQ(entries(folder),
        (QStringList { u"config.json"_s, u"config.json.886313E1-3B8A-5372-9B90-0C9AEE199E5D.tmp"_s,
            u"config.json.A8098C1A-F86E-11DA-BD1A-00112444BE1E.tmp"_s, u"config.json.bak"_s,
            u"config.json.notes.tmp.bak"_s }));
}

// Two pellix processes (one per display, one HOME) saving the same file at once. Each writer is
// this test program again, started with the file and a name in its environment.
TEST_F(LocalConfigStorageProviderTest, TwoProcessesSavingOnePathNeverBreakEachOthersSaves)
{
    // The same test body serves both sides: with this variable set it is a writer, without it the
    // parent that starts two writers and judges the result.
    const QByteArray role = qgetenv("PELLIX_TEST_WRITER");
    if (!role.isEmpty()) {
        const QString path = qEnvironmentVariable("PELLIX_TEST_WRITER_PATH");
        // Each writer has its own in-memory defaults, so the explicit path is what makes both save
        // to the same file.
        LocalConfigStorageProvider provider(m_defaults, path);
        int failures = 0;
        for (int i = 0; i < 150; ++i) {
            const StorageResult written = provider.write(role + ' ' + QByteArray::number(i));
            if (!written) {
                ++failures;
                std::fprintf(stderr, "save %d failed: %s\n", i, qPrintable(written.error().description()));
            }
        }
        // Leaves the process at once, so a writer never reaches the parent's part below and starts
        // further writers. The exit code tells the parent whether any save failed.
        std::exit(failures == 0 ? 0 : 1);
    }

    const QString target = at(u".config/pellix/config.json"_s);
    LocalConfigStorageProvider(m_defaults, target).write("start");
    const QString self = QCoreApplication::applicationFilePath();
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    // Restricts the child to this one test. The name is taken from the running test, so renaming
    // it does not break the restart.
    const QString filter = u"--gtest_filter="_s + QString::fromUtf8(test->test_suite_name()) + u'.'
        + QString::fromUtf8(test->name());
    std::vector<std::unique_ptr<QProcess>> writers;
    for (const char *name : { "one", "two" }) {
        // A QProcess can be neither copied nor moved, so the vector holds pointers.
        auto writer = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"PELLIX_TEST_WRITER"_s, QString::fromLatin1(name));
        environment.insert(u"PELLIX_TEST_WRITER_PATH"_s, target);
        writer->setProcessEnvironment(environment);
        writer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Both writers are started before either is waited for; waiting inside this loop would run
        // them one after the other and no saves would overlap.
        writer->start(self, { filter });
        writers.push_back(std::move(writer));
    }
    for (const auto &writer : writers) {
        ASSERT_TRUE(writer->waitForFinished(90000));
        EXPECT_EQ(writer->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(writer->exitCode(), 0) << "a save failed in one of the processes";
    }
    const QByteArray last = readFile(target);
    // Either writer may finish last, but the file must then hold one complete final save: i runs
    // from 0 to 149, so "one 149" or "two 149", never a mix or an older number.
    EXPECT_TRUE(last == "one 149" || last == "two 149") << last.toStdString();
    EXPECT_EQ(entries(QFileInfo(target).absolutePath()), (QStringList { u"config.json"_s, u"config.json.bak"_s }))
        << "no staging file is left behind";
}

// A caller passes the version it read, and the save goes through only if that would not overwrite
// somebody else's content.
TEST_F(LocalConfigStorageProviderTest, AGuardedWriteNeverReplacesAnotherVersion)
{
    const QString target = at(u".config/pellix/config.json"_s);
    const QString folder = QFileInfo(target).absolutePath();
    LocalConfigStorageProvider provider(m_defaults);
    const struct
    {
        const char *name;
        // A null array means no file is created for the row, which differs from a file with empty
        // content.
        QByteArray onDisk;
        // Three meanings: a version made from content, missing() for "there was no file", and
        // nullopt for a save without any check.
        std::optional<ConfigFileVersion> expected;
        bool written;
    } rows[] = {
        { "the version read", "read", ConfigFileVersion::of("read"), true },
        { "changed since", "edited", ConfigFileVersion::of("read"), false },
        { "same size, same second", "reae", ConfigFileVersion::of("read"), false },
        { "created where none was", "created", ConfigFileVersion::missing(), false },
        { "none, as expected", {}, ConfigFileVersion::missing(), true },
        { "deleted since: nothing to keep", {}, ConfigFileVersion::of("read"), true },
        { "unguarded", "edited", std::nullopt, true },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts without a file or a backup from the row before, since the exact folder
        // listing is checked below.
        QDir(folder).removeRecursively();
        if (!row.onDisk.isNull())
            writeFile(target, row.onDisk);
        const StorageResult result = provider.write("new", row.expected);
        // "reae" against the version of "read" has the same four bytes of length and still must be
        // refused, so size and time are not enough to compare. A file deleted since the read is no
        // obstacle, as nothing would be overwritten.
        EXPECT_EQ(result.isOk(), row.written);
        if (row.written) {
            EXPECT_EQ(readFile(target), "new");
        } else {
            EXPECT_EQ(result.error().kind, ConfigStorageProviderError::Kind::ChangedOnDisk);
            EXPECT_EQ(result.error().description(),
                u"The configuration file changed on disk since it was read: "_s + target);
            EXPECT_EQ(readFile(target), row.onDisk);
            // A refused save must not have touched the backup or left a staged file either.
            EXPECT_EQ(entries(folder), QStringList { u"config.json"_s });
        }
    }
}

// Creating a file refuses an occupied path and, unlike setConfigPath(), leaves the active path and
// the remembered choice alone.
TEST_F(LocalConfigStorageProviderTest, CreateNewNeverReplacesAFile)
{
    LocalConfigStorageProvider provider(m_defaults);
    const QString active = provider.configPath();
    const QString existing = at(u"configs/existing.json"_s);
    writeFile(existing, "keep me");

    const StorageResult refused = provider.createNew("new", existing);
    ASSERT_FALSE(refused.isOk());
    EXPECT_EQ(refused.error().kind, ConfigStorageProviderError::Kind::FileAlreadyExists);
    EXPECT_EQ(refused.error().description(),
        u"A file already exists at "_s + existing + u". Open it instead of creating it."_s);
    EXPECT_EQ(readFile(existing), "keep me");
    EXPECT_EQ(entries(at(u"configs"_s)), QStringList { u"existing.json"_s });

    const QString fresh = at(u"configs/new/fresh.json"_s);
    // The folder configs/new does not exist yet, so creating the file includes creating its
    // parent.
    ASSERT_TRUE(provider.createNew("new", fresh).isOk());
    EXPECT_EQ(readFile(fresh), "new");
    EXPECT_EQ(entries(at(u"configs/new"_s)), QStringList { u"fresh.json"_s }) << "no backup, no temporary file";
    EXPECT_EQ(provider.configPath(), active);
    EXPECT_FALSE(customPath().has_value());
}

// Both functions take encoded names and return 0 or an error number. A plain rename would silently
// replace the destination, which is what they have to prevent.
TEST_F(LocalConfigStorageProviderTest, ExclusiveRenameAndItsLinkFallback)
{
    const QString from = at(u"from"_s);
    const QString to = at(u"to"_s);
    const QByteArray fromName = QFile::encodeName(from);
    const QByteArray toName = QFile::encodeName(to);

    using Rename = int (*)(const QByteArray &, const QByteArray &);
    // The fallback is called directly, so it is tested even where renameat2 works. Both must meet
    // the same contract.
    for (const auto &[name, rename] : { std::pair<const char *, Rename> { "renameat2", renameWithoutReplacing },
             std::pair<const char *, Rename> { "link and unlink", linkThenUnlink } }) {
        SCOPED_TRACE(name);
        QFile::remove(to);
        writeFile(from, "new");
        writeFile(to, "old");
        EXPECT_EQ(rename(fromName, toName), EEXIST);
        EXPECT_EQ(readFile(to), "old");
        // A refusal must leave the source in place as well, or the new content would be lost.
        EXPECT_EQ(readFile(from), "new");

        QFile::remove(to);
        EXPECT_EQ(rename(fromName, toName), 0);
        EXPECT_EQ(readFile(to), "new");
        // Matters most for link and unlink: after the link step both names exist, and only the
        // unlink completes the move.
        EXPECT_FALSE(QFileInfo::exists(from));
    }
}

TEST_F(LocalConfigStorageProviderTest, SetConfigPathRemembersTheChoice)
{
    LocalConfigStorageProvider provider(m_defaults);
    EXPECT_EQ(provider.identifier(), u"local"_s);
    EXPECT_EQ(provider.displayName(), u"Local"_s);
    const QString chosen = at(u"chosen/folder/config.json"_s);
    provider.setConfigPath(chosen);
    EXPECT_EQ(provider.configPath(), chosen);
    // The choice goes into the same key that path resolution reads, so a provider built later can
    // find it.
    EXPECT_EQ(customPath().value_or(QString()), chosen);
    EXPECT_TRUE(QDir(at(u"chosen/folder"_s)).exists());
}

// Copies of a broken configuration are made back to back, so their names must differ even when
// hardly any time passes; otherwise the second would overwrite or fail on the first.
TEST_F(LocalConfigStorageProviderTest, PreservedCopiesNeverCollide)
{
    LocalConfigStorageProvider provider(m_defaults);
    writeFile(provider.configPath(), "broken {");
    const auto first = provider.preserveCopyOfConfig();
    const auto second = provider.preserveCopyOfConfig();
    ASSERT_TRUE(first.isOk());
    ASSERT_TRUE(second.isOk());
    EXPECT_NE(first.value(), second.value());
    EXPECT_TRUE(first.value().startsWith(provider.configPath() + u".invalid-"_s));
    EXPECT_EQ(readFile(first.value()), "broken {");
    EXPECT_EQ(readFile(second.value()), "broken {");
}

} // namespace
} // namespace pellix
