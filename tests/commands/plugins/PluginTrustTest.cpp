/*
 * Checks when a user's plugin package may run, first by comparing records with descriptors in
 * memory and then with real packages in temporary folders under a PluginManager. A trust record
 * ties an identifier to a path, a version and a package hash. Records are stored as one JSON array
 * in the user defaults; pluginTrustRecords reads them back and isPluginTrusted compares them with
 * a descriptor. The manager takes up records and packages when it is built and at reload(), so the
 * tests reload after each change. The package scripts leave a marker file, which shows whether a
 * program really ran.
 */
#include "PluginTestPackages.h"

#include "commands/plugins/PluginPackageHash.h"
#include "commands/plugins/PluginTrust.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

using test::manifestJson;
using test::PluginFolders;
using test::writeFile;

// The record tests only compare this text and hash no package. Its lower-case letters and its
// first character matter, since two rows make a different hash from it by changing it to upper
// case and by replacing the leading 9 with 0.
const QString kHash = u"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"_s;

QByteArray recordsJson(const QList<PluginTrustRecord> &records)
{
    QJsonArray array;
    for (const PluginTrustRecord &record : records) {
        QJsonObject object { { u"pluginID"_s, record.pluginID }, { u"path"_s, record.path },
            { u"version"_s, record.version } };
        // A missing hash leaves the member out instead of writing a null, which is what the rows
        // named "record without bundleHash" rely on.
        if (record.bundleHash)
            object.insert(u"bundleHash"_s, *record.bundleHash);
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Writes the complete list under one key, so a call replaces the earlier records and does not add
// to them.
void storeRecords(UserDefaults &defaults, const QList<PluginTrustRecord> &records)
{
    defaults.setValue(PluginManager::kTrustRecordsKey, recordsJson(records));
}

// Has to agree with matchingRecord() in identifier, path, version and hash, because the rows start
// from a matching pair. It is filled in by hand, with no package behind the path.
PluginDescriptor userDescriptor()
{
    PluginDescriptor descriptor;
    descriptor.manifest.id = u"user.tool"_s;
    descriptor.manifest.version = u"1.2"_s;
    descriptor.sourceKind = PluginSourceKind::User;
    descriptor.pluginPath = u"/home/u/.config/pellix/plugins/tool"_s;
    descriptor.bundleHash = kHash;
    return descriptor;
}

PluginTrustRecord matchingRecord()
{
    return PluginTrustRecord { u"user.tool"_s, u"/home/u/.config/pellix/plugins/tool"_s, u"1.2"_s, kHash };
}

TEST(PluginTrustTest, RecordMustMatchIdentifierPathVersionAndHash)
{
    struct Row
    {
        const char *name;
        // Gets both sides as fresh copies, so a row can alter either the record or the descriptor
        // without affecting the next row.
        std::function<void(PluginTrustRecord &, PluginDescriptor &)> change;
        bool trusted;
    };
    // The first row is the control: the unchanged pair matches, so each later mismatch comes from
    // that row's single change. Comparison is by exact text, so "1.2.0" is not "1.2" and a path
    // with an added slash is another path. A hash that is absent on either side does not match.
    const Row rows[] = {
        { "matching record", [](PluginTrustRecord &, PluginDescriptor &) {}, true },
        { "package moved elsewhere",
            [](PluginTrustRecord &, PluginDescriptor &d) { d.pluginPath = u"/home/u/elsewhere/tool"_s; }, false },
        { "record for an older version", [](PluginTrustRecord &r, PluginDescriptor &) { r.version = u"1.1"_s; },
            false },
        { "version compared as exact text", [](PluginTrustRecord &r, PluginDescriptor &) { r.version = u"1.2.0"_s; },
            false },
        { "record without bundleHash", [](PluginTrustRecord &r, PluginDescriptor &) { r.bundleHash.reset(); }, false },
        { "record with another hash",
            [](PluginTrustRecord &r, PluginDescriptor &) { r.bundleHash = QString(kHash).replace(0, 1, u"0"_s); },
            false },
        { "hash compared as exact text",
            [](PluginTrustRecord &r, PluginDescriptor &) { r.bundleHash = kHash.toUpper(); }, false },
        { "descriptor without hash", [](PluginTrustRecord &, PluginDescriptor &d) { d.bundleHash.reset(); }, false },
        { "record for another identifier",
            [](PluginTrustRecord &r, PluginDescriptor &) { r.pluginID = u"user.other"_s; }, false },
        { "path with a trailing slash", [](PluginTrustRecord &r, PluginDescriptor &) { r.path += u"/"_s; }, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        PluginTrustRecord record = matchingRecord();
        PluginDescriptor descriptor = userDescriptor();
        row.change(record, descriptor);
        test::InMemoryUserDefaults defaults;
        // The record goes through the store and back before it is compared, so its JSON form is
        // tested along with the comparison.
        storeRecords(defaults, { record });
        EXPECT_EQ(
            isPluginTrusted(descriptor, pluginTrustRecords(defaults, PluginManager::kTrustRecordsKey)), row.trusted);
    }
}

TEST(PluginTrustTest, UnreadableStoreTrustsNothingAndDuplicatesDoNotStopIt)
{
    struct Row
    {
        const char *name;
        // An empty optional leaves the key unset in the defaults.
        std::optional<UserDefaultValue> stored;
        qsizetype expectedCount;
    };
    const QByteArray good = recordsJson({ matchingRecord() });
    PluginTrustRecord newer = matchingRecord();
    newer.version = u"2.0"_s;
    // Reading is all or nothing: the element without a version costs the good record beside it
    // too, giving 0 and not 1. The replace works because the good JSON has a single "]", its last
    // character, so [{...}] becomes [{...},{...}]. A missing bundleHash does not stop a record
    // from being read; it only keeps it from matching. The two records of the last row differ in
    // version alone and share one entry.
    const Row rows[] = {
        { "absent", std::nullopt, 0 },
        { "one record", good, 1 },
        { "invalid JSON", QByteArray("[{\"pluginID\":"), 0 },
        { "not an array", QByteArray("{}"), 0 },
        { "text instead of data", QString::fromUtf8(good), 0 },
        { "one record lacks its version", QByteArray(good).replace("]", ",{\"pluginID\":\"a\",\"path\":\"/p\"}]"), 0 },
        { "record without bundleHash", recordsJson({ { u"a"_s, u"/p"_s, u"1"_s, std::nullopt } }), 1 },
        { "two records for one package", recordsJson({ matchingRecord(), newer }), 1 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        test::InMemoryUserDefaults defaults;
        if (row.stored)
            defaults.setValue(PluginManager::kTrustRecordsKey, *row.stored);
        EXPECT_EQ(pluginTrustRecords(defaults, PluginManager::kTrustRecordsKey).size(), row.expectedCount);
    }

    // Of two records for one package the later one counts.
    test::InMemoryUserDefaults defaults;
    storeRecords(defaults, { matchingRecord(), newer });
    const QHash<QString, PluginTrustRecord> records = pluginTrustRecords(defaults, PluginManager::kTrustRecordsKey);
    EXPECT_EQ(records.value(matchingRecord().id()).version, u"2.0"_s);
    // The later record for 2.0 has displaced the one for 1.2, so the descriptor is refused
    // although a matching record is still in the store.
    EXPECT_FALSE(isPluginTrusted(userDescriptor(), records));
}

// A package whose program leaves a marker file and answers with a message naming the package.
QByteArray markingScript(const QString &marker, const QString &message)
{
    // Both texts are pasted in without escaping, the message into JSON within a single-quoted
    // shell word. Callers must therefore pass texts without quotes or backslashes.
    return "touch '" + marker.toUtf8() + "'\necho '{\"success\":true,\"message\":\"" + message.toUtf8() + "\"}'\n";
}

ConfigAction actionOf(const QString &pluginID)
{
    return ConfigAction { pluginID, u"act"_s, {} };
}

// Hashes the package as it is on disk at the time of the call, so its files must be written first.
// The version is the "1.0" that manifestJson() puts into each manifest. If hashing fails, the test
// is marked as failed and the record carries no hash.
PluginTrustRecord recordFor(const QString &pluginID, const QString &path)
{
    const Result<QString, PluginPackageHashError> hash = packageHash(path);
    EXPECT_TRUE(hash);
    return PluginTrustRecord { pluginID, path, u"1.0"_s, hash ? std::optional(hash.value()) : std::nullopt };
}

TEST(PluginTrustEndToEndTest, UserPackageRunsOnlyWhileItsTrustRecordMatches)
{
    PluginFolders folders;
    const QString marker = folders.root() + u"/ran"_s;
    const QString package = folders.addPackage(
        folders.user(), u"tool"_s, manifestJson(u"user.tool"_s, u"Tool"_s), markingScript(marker, u"tool ran"_s));
    // Neither the manifest nor the program refers to this file. It exists before the hash is
    // taken, so that changing it later changes the package.
    writeFile(package + u"/notes.txt"_s, "a");
    PluginManager manager(folders.dependencies());
    const PluginActionResult unavailable { false, u"Plugin 'user.tool' is unavailable."_s };

    // No record is stored yet. The absent marker shows that the program was not started at all,
    // not merely that its answer was dropped.
    EXPECT_EQ(manager.executeAction(actionOf(u"user.tool"_s), u"/c.json"_s, {}), unavailable);
    EXPECT_FALSE(QFileInfo::exists(marker));

    storeRecords(folders.defaults(), { recordFor(u"user.tool"_s, package) });
    manager.reload();
    ASSERT_EQ(manager.descriptors().size(), 1);
    EXPECT_EQ(manager.descriptors().first().status, PluginStatus::active());
    EXPECT_EQ(manager.descriptors().first().bundleHash, packageHash(package).value());
    EXPECT_EQ(manager.executeAction(actionOf(u"user.tool"_s), u"/c.json"_s, {}),
        (PluginActionResult { true, u"tool ran"_s }));
    // Removing the marker confirms that the program ran and clears the way for the later checks
    // that it did not.
    EXPECT_TRUE(QFile::remove(marker));

    // The records are read at every reload: a record for another version revokes the trust.
    PluginTrustRecord other = recordFor(u"user.tool"_s, package);
    other.version = u"0.9"_s;
    storeRecords(folders.defaults(), { other });
    manager.reload();
    EXPECT_EQ(manager.executeAction(actionOf(u"user.tool"_s), u"/c.json"_s, {}), unavailable);
    // Back to a matching record, so that the refusal further down can only come from the changed
    // file.
    storeRecords(folders.defaults(), { recordFor(u"user.tool"_s, package) });
    manager.reload();
    EXPECT_EQ(manager.descriptors().first().status, PluginStatus::active());

    // One byte of a file that is not even the program; nothing watches the folder, so the
    // catalogue notices at its next reload.
    writeFile(package + u"/notes.txt"_s, "b");
    // The run still succeeds because the status from the last reload holds; executeAction() does
    // not compare the changed file with the record.
    EXPECT_TRUE(manager.executeAction(actionOf(u"user.tool"_s), u"/c.json"_s, {}).success);
    EXPECT_TRUE(QFile::remove(marker));
    // Now the package is hashed again, the result differs from the recorded hash and the status
    // drops to untrusted.
    manager.reload();
    EXPECT_EQ(manager.descriptors().first().status, PluginStatus::untrusted());
    EXPECT_FALSE(manager.descriptors().first().isEnabled);
    EXPECT_EQ(manager.executeAction(actionOf(u"user.tool"_s), u"/c.json"_s, {}), unavailable);
    EXPECT_FALSE(QFileInfo::exists(marker));
}

// Whatever a user's program does at its start would happen for a sequence that then never runs it.
TEST(PluginTrustEndToEndTest, ATrustedUserPackageIsNeverStartedAheadOfItsRun)
{
    PluginFolders folders;
    const QString marker = folders.root() + u"/ran"_s;
    const QString package = folders.addPackage(
        folders.user(), u"tool"_s, manifestJson(u"user.tool"_s, u"Tool"_s), markingScript(marker, u"tool ran"_s));
    storeRecords(folders.defaults(), { recordFor(u"user.tool"_s, package) });
    PluginManager manager(folders.dependencies());
    ASSERT_EQ(manager.descriptors().first().status, PluginStatus::active());

    manager.prepareAction(actionOf(u"user.tool"_s));
    // Anything started ahead would be a child of this process by now.
    QByteArray children;
    // On Linux, each thread's "children" file lists the processes started by that thread. All
    // threads are read, since a program could have been started from a thread other than this one.
    for (const QFileInfo &task : QDir(u"/proc/self/task"_s).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(task.filePath() + u"/children"_s);
        if (file.open(QIODevice::ReadOnly))
            children += file.readAll().trimmed();
    }
    EXPECT_TRUE(children.isEmpty()) << children.constData();
    // The action must still work when nothing was started beforehand.
    EXPECT_EQ(manager.executeAction(actionOf(u"user.tool"_s), u"/c.json"_s, {}), (PluginActionResult { true, u"tool ran"_s }));
}

TEST(PluginTrustEndToEndTest, UserPackageWithAProtectedIdentifierRunsOnlyWhenTheBundledOneIsInvalid)
{
    PluginFolders folders;
    const QString bundledMarker = folders.root() + u"/bundled-ran"_s;
    const QString userMarker = folders.root() + u"/user-ran"_s;
    const QString bundled = folders.addPackage(folders.bundled(), u"running-apps"_s,
        manifestJson(u"core.running-apps"_s, u"Running"_s), markingScript(bundledMarker, u"bundled"_s));
    const QString user = folders.addPackage(folders.user(), u"my-running-apps"_s,
        manifestJson(u"core.running-apps"_s, u"Mine"_s), markingScript(userMarker, u"user"_s));
    // Only the user's package gets a record. The bundled one becomes active without any.
    storeRecords(folders.defaults(), { recordFor(u"core.running-apps"_s, user) });
    PluginManager manager(folders.dependencies());

    // Both packages declare the same identifier, so only the path tells them apart. The "not
    // found" status equals none of the expected ones, so a package absent from the catalogue fails
    // the comparison.
    const auto statusOf = [&manager](const QString &path) {
        for (const PluginDescriptor &descriptor : manager.descriptors())
            if (descriptor.pluginPath == path)
                return descriptor.status;
        return PluginStatus::invalid(u"not found"_s);
    };
    EXPECT_EQ(statusOf(bundled), PluginStatus::active());
    EXPECT_EQ(statusOf(user), PluginStatus::shadowed(u"Another capability with the same ID is active."_s));
    EXPECT_EQ(manager.executeAction(actionOf(u"core.running-apps"_s), u"/c.json"_s, {}),
        (PluginActionResult { true, u"bundled"_s }));
    EXPECT_FALSE(QFileInfo::exists(userMarker));

    // The bundled package loses its program: it is invalid and the user's copy takes over.
    ASSERT_TRUE(QFile::remove(bundled + u"/run.sh"_s));
    // The user's package and its record are unchanged. It moves from shadowed to active only
    // because the bundled package no longer holds the identifier.
    manager.reload();
    EXPECT_EQ(statusOf(bundled), PluginStatus::invalid(u"The executable does not exist."_s));
    EXPECT_EQ(statusOf(user), PluginStatus::active());
    EXPECT_EQ(manager.executeAction(actionOf(u"core.running-apps"_s), u"/c.json"_s, {}),
        (PluginActionResult { true, u"user"_s }));
    EXPECT_TRUE(QFileInfo::exists(userMarker));
}

TEST(PluginTrustEndToEndTest, HashErrorsMakeUserPackagesInvalidPlaceholders)
{
    PluginFolders folders;
    const QString package = folders.addPackage(folders.user(), u"linked"_s, manifestJson(u"user.l"_s, u"L"_s));
    // The link points to a file inside the same package, and even that makes hashing fail.
    QFile::link(package + u"/run.sh"_s, package + u"/start"_s);
    // recordFor() would fail here, as the package cannot be hashed, so the record is written by
    // hand with a fixed hash.
    storeRecords(folders.defaults(), { PluginTrustRecord { u"user.l"_s, package, u"1.0"_s, kHash } });

    PluginManager manager(folders.dependencies());

    ASSERT_EQ(manager.descriptors().size(), 1);
    const PluginDescriptor descriptor = manager.descriptors().first();
    // The manifest itself says "user.l" and "1.0". The placeholder takes its identifier from the
    // folder name and gets the version "0.0.0" instead.
    EXPECT_EQ(descriptor.manifest.id, u"linked"_s);
    EXPECT_EQ(descriptor.manifest.version, u"0.0.0"_s);
    EXPECT_FALSE(descriptor.bundleHash);
    EXPECT_FALSE(descriptor.isTrusted);
    EXPECT_EQ(descriptor.status, PluginStatus::invalid(u"Plugin package contains a symbolic link: start."_s));
    // The placeholder is listed with the reason for its status, but it does not become an active
    // plugin.
    EXPECT_TRUE(manager.registry().activePluginsByID.isEmpty());
}

} // namespace
} // namespace pellix
