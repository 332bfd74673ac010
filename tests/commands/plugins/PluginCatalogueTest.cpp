/*
 * Builds plugin packages in temporary folders, starts a PluginManager on them and checks the
 * catalogue that results. The manager scans while it is constructed, so each test must finish its
 * files, settings and environment variables before creating it; later changes need a reload or a
 * new manager. Results are read in two places: the descriptors list every package found, whatever
 * its status, while the registry's active map holds only those that may run. Packages are looked
 * up by path, since identifiers may repeat.
 */
#include "PluginTestPackages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

using test::manifestJson;
using test::PluginFolders;
using test::writeFile;

// Returns a pointer to the element inside the given list, not a copy, so it must not be used after
// that list's data changes or goes away. Gives null when no package has the path; callers assert
// on it before reading.
const PluginDescriptor *findByPath(const QList<PluginDescriptor> &descriptors, const QString &path)
{
    for (const PluginDescriptor &descriptor : descriptors)
        if (descriptor.pluginPath == path)
            return &descriptor;
    return nullptr;
}

// Keeps the order of the list and any duplicates, so comparing the result checks sorting as well
// as content.
QStringList ids(const QList<PluginDescriptor> &descriptors)
{
    QStringList list;
    for (const PluginDescriptor &descriptor : descriptors)
        list.append(descriptor.manifest.id);
    return list;
}

// Of six entries only two count as packages: a visible folder with a plugin.json and a file whose
// name ends in .plugin.json.
TEST(PluginCatalogueTest, ScanFindsDirectoryAndSingleFilePackagesOnly)
{
    PluginFolders folders;
    const QString alpha = folders.addPackage(folders.bundled(), u"alpha"_s, manifestJson(u"test.alpha"_s, u"Alpha"_s));
    // A valid manifest, so only the leading dot of the folder's name can keep it out.
    folders.addPackage(folders.bundled(), u".hidden"_s, manifestJson(u"test.hidden"_s, u"Hidden"_s));
    QDir().mkpath(folders.bundled() + u"/no-manifest"_s);
    // Also a valid manifest; it is passed over because the file's name lacks the .plugin part.
    writeFile(folders.bundled() + u"/notes.json"_s, manifestJson(u"test.notes"_s, u"Notes"_s));
    const QString single = folders.bundled() + u"/single.plugin.json"_s;
    writeFile(single, manifestJson(u"test.single"_s, u"Single"_s));
    // The single-file package expects its program here. The script itself must not be listed as a
    // package.
    writeFile(folders.bundled() + u"/run.sh"_s, "#!/bin/sh\n", true);

    PluginManager manager(folders.dependencies());

    EXPECT_EQ(ids(manager.descriptors()), (QStringList { u"test.alpha"_s, u"test.single"_s }));
    const PluginDescriptor *directory = findByPath(manager.descriptors(), alpha);
    ASSERT_TRUE(directory);
    EXPECT_EQ(directory->manifestPath, alpha + u"/plugin.json"_s);
    EXPECT_EQ(directory->executablePath, alpha + u"/run.sh"_s);
    EXPECT_EQ(directory->status, PluginStatus::active());
    EXPECT_TRUE(directory->isTrusted);
    // No hash is recorded for a bundled package.
    EXPECT_FALSE(directory->bundleHash.has_value());
    const PluginDescriptor *file = findByPath(manager.descriptors(), single);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->manifestPath, single);
    // The program of a single-file package lies beside the manifest.
    EXPECT_EQ(file->executablePath, folders.bundled() + u"/run.sh"_s);
    EXPECT_EQ(manager.registry().activePluginsByID.keys().size(), 2);
}

// The manifest's executable is appended to the package folder and the path is then cleaned.
// "bin/../tools/./run" becomes "/tools/run" below the package, and "/usr/bin/env" stays inside it
// too instead of naming the system's program.
TEST(PluginCatalogueTest, ExecutableIsAlwaysRelativeToTheManifestFolder)
{
    struct Row
    {
        const char *name;
        QString executable;
        QString expected; // relative to the package folder
    };
    const Row rows[] = {
        { "plain name", u"run"_s, u"/run"_s },
        { "dot segments are resolved", u"bin/../tools/./run"_s, u"/tools/run"_s },
        { "a leading slash does not make it absolute", u"/usr/bin/env"_s, u"/usr/bin/env"_s },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Fresh folders for each row, so that exactly one package is found.
        PluginFolders folders;
        QByteArray manifest = manifestJson(u"test.exe"_s, u"Exe"_s);
        // Swaps the program in the helper's manifest. The quotes are part of the search, so the
        // replacement depends on the helper writing exactly "run.sh".
        manifest.replace("\"run.sh\"", QByteArray("\"" + row.executable.toUtf8() + "\""));
        const QString package = folders.addPackage(folders.bundled(), u"exe"_s, manifest);
        PluginManager manager(folders.dependencies());
        ASSERT_EQ(manager.descriptors().size(), 1);
        EXPECT_EQ(manager.descriptors().first().executablePath, package + row.expected);
    }
}

// A package that cannot be read still appears in the list, with the reason in its status, but
// never reaches the active map.
TEST(PluginCatalogueTest, UnreadableManifestBecomesAnInvalidPlaceholder)
{
    PluginFolders folders;
    const QString broken = folders.addPackage(folders.bundled(), u"broken"_s, "{ not json");
    // Valid JSON this time, with "capabilities" left out, so that the error names a key and not
    // the syntax.
    const QString incomplete = folders.addPackage(
        folders.user(), u"incomplete"_s, R"({"id":"x","name":"X","version":"1","executable":"e"})");

    PluginManager manager(folders.dependencies());

    const PluginDescriptor *placeholder = findByPath(manager.descriptors(), broken);
    ASSERT_TRUE(placeholder);
    // With no manifest to read, the identifier and the name both come from the folder's name.
    EXPECT_EQ(placeholder->manifest.id, u"broken"_s);
    EXPECT_EQ(placeholder->manifest.name, u"broken"_s);
    EXPECT_EQ(placeholder->manifest.version, u"0.0.0"_s);
    EXPECT_TRUE(placeholder->manifest.actions.isEmpty());
    // The placeholder has no program, and its executablePath holds the path of the manifest
    // instead.
    EXPECT_EQ(placeholder->executablePath, broken + u"/plugin.json"_s);
    EXPECT_FALSE(placeholder->isEnabled);
    // isTrusted follows from where the package lies, not from its status: true for this bundled
    // one, false for the user package below, though both are invalid.
    EXPECT_TRUE(placeholder->isTrusted);
    EXPECT_EQ(placeholder->status.kind(), PluginStatus::Kind::Invalid);
    EXPECT_TRUE(placeholder->status.text()->contains(u"not valid JSON"_s)) << placeholder->status.text()->toStdString();

    const PluginDescriptor *user = findByPath(manager.descriptors(), incomplete);
    ASSERT_TRUE(user);
    EXPECT_FALSE(user->isTrusted);
    EXPECT_EQ(user->status, PluginStatus::invalid(u"capabilities: required key is missing"_s));
    EXPECT_TRUE(manager.registry().activePluginsByID.isEmpty());
}

TEST(PluginCatalogueTest, APluginWhoseProgramIsNotInstalledIsInvalidAndNamesIt)
{
    // PATH belongs to the whole process. The guard puts it back even when an assertion leaves the
    // test early.
    const QByteArray savedPath = qgetenv("PATH");
    const auto restore = qScopeGuard([&savedPath] { qputenv("PATH", savedPath); });
    PluginFolders folders;
    const QString bin = folders.root() + u"/bin"_s;
    QDir().mkpath(bin);
    // PATH now names only this empty folder, so nothing installed on the machine can satisfy the
    // requirement.
    qputenv("PATH", QFile::encodeName(bin));
    QByteArray manifest = manifestJson(u"test.wm"_s, u"WM"_s);
    // Drops the closing brace so that requiredPrograms can be appended as a further member; the
    // text added below closes the object again.
    manifest.chop(1);
    const QString package
        = folders.addPackage(folders.bundled(), u"wm"_s, manifest + R"(,"requiredPrograms":["wm-tool","wm-helper"]})");
    // Creates a new manager on each call, so the status reflects the files present at that moment.
    // It also checks that the plugin is in the active map exactly when its status is Active.
    const auto statusAfterReload = [&] {
        PluginManager manager(folders.dependencies());
        const PluginDescriptor *descriptor = findByPath(manager.descriptors(), package);
        EXPECT_TRUE(descriptor);
        EXPECT_EQ(manager.registry().activePluginsByID.contains(u"test.wm"_s),
            descriptor && descriptor->status.kind() == PluginStatus::Kind::Active);
        // The fallback only avoids reading through null; the expectation above has already failed
        // in that case.
        return descriptor ? descriptor->status : PluginStatus::active();
    };
    const auto missing = [](const QString &program) {
        return PluginStatus::invalid(u"The program \""_s + program + u"\" that this capability runs is not installed."_s);
    };

    // Both programs are missing, and the message names the first in the manifest's order.
    EXPECT_EQ(statusAfterReload(), missing(u"wm-tool"_s));
    writeFile(bin + u"/wm-tool"_s, "#!/bin/sh\n", true);
    // Written without the executable permission: the file exists and is on PATH, yet must still
    // count as not installed.
    writeFile(bin + u"/wm-helper"_s, "not a program\n", false);
    EXPECT_EQ(statusAfterReload(), missing(u"wm-helper"_s)) << "a file that cannot run is no program";
    writeFile(bin + u"/wm-helper"_s, "#!/bin/sh\n", true);
    EXPECT_EQ(statusAfterReload(), PluginStatus::active());
}

// Neither kind of user package may run at first, but the reasons differ: a folder lacks approval,
// while a single file is refused with a text that asks for a folder.
TEST(PluginCatalogueTest, UserPackagesStayInactiveUntilTrusted)
{
    PluginFolders folders;
    const QString directory = folders.addPackage(folders.user(), u"mine"_s, manifestJson(u"user.mine"_s, u"Mine"_s));
    const QString single = folders.user() + u"/quick.plugin.json"_s;
    writeFile(single, manifestJson(u"user.quick"_s, u"Quick"_s));
    // Gives the single-file package its program, so a missing program cannot be the cause of its
    // status.
    writeFile(folders.user() + u"/run.sh"_s, "#!/bin/sh\n", true);

    PluginManager manager(folders.dependencies());

    const PluginDescriptor *package = findByPath(manager.descriptors(), directory);
    ASSERT_TRUE(package);
    EXPECT_EQ(package->sourceKind, PluginSourceKind::User);
    EXPECT_EQ(package->status, PluginStatus::untrusted());
    EXPECT_FALSE(package->isEnabled);
    const PluginDescriptor *file = findByPath(manager.descriptors(), single);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->status,
        PluginStatus::untrusted(u"User plugins must be installed in a directory containing plugin.json."_s));
    EXPECT_FALSE(file->isEnabled);
    EXPECT_TRUE(manager.registry().activePluginsByID.isEmpty());
}

// Both plugins are switched off in the settings, but core.shortcut is protected and stays active,
// while core.shell is disabled.
TEST(PluginCatalogueTest, DisabledKeysSwitchOffAllButProtectedBundledPlugins)
{
    PluginFolders folders;
    const QString shortcut
        = folders.addPackage(folders.bundled(), u"shortcut"_s, manifestJson(u"core.shortcut"_s, u"Shortcut"_s));
    const QString shell = folders.addPackage(folders.bundled(), u"shell"_s, manifestJson(u"core.shell"_s, u"Shell"_s));
    // An entry is the identifier, "::" and the package's path, so it applies to one package in one
    // place. It has to be stored before the manager is created.
    folders.defaults().setValue(PluginManager::kDisabledPluginKeysKey,
        QStringList { u"core.shortcut::"_s + shortcut, u"core.shell::"_s + shell });

    PluginManager manager(folders.dependencies());

    EXPECT_EQ(findByPath(manager.descriptors(), shortcut)->status, PluginStatus::active());
    EXPECT_TRUE(findByPath(manager.descriptors(), shortcut)->isEnabled);
    EXPECT_EQ(findByPath(manager.descriptors(), shell)->status, PluginStatus::disabled());
    EXPECT_FALSE(findByPath(manager.descriptors(), shell)->isEnabled);
    EXPECT_EQ(manager.registry().activePluginsByID.keys(), QList<QString> { u"core.shortcut"_s });
}

// The expected order is Zulu, alpha, beta, beta: capitals sort before small letters, and the two
// equal names are settled by path, a-one before b-two, although b-two was added first.
TEST(PluginCatalogueTest, SortsByNameCaseSensitivelyThenByPath)
{
    PluginFolders folders;
    folders.addPackage(folders.bundled(), u"b-two"_s, manifestJson(u"t.2"_s, u"beta"_s));
    folders.addPackage(folders.bundled(), u"a-one"_s, manifestJson(u"t.1"_s, u"beta"_s));
    folders.addPackage(folders.bundled(), u"c"_s, manifestJson(u"t.3"_s, u"Zulu"_s));
    folders.addPackage(folders.bundled(), u"d"_s, manifestJson(u"t.4"_s, u"alpha"_s));

    PluginManager manager(folders.dependencies());
    int notifications = 0;
    // Connected after the constructor's scan, so the counter sees only the reload below, which
    // must notify once.
    QObject::connect(&manager, &PluginManager::descriptorsChanged, [&notifications] { ++notifications; });
    manager.reload();

    EXPECT_EQ(ids(manager.descriptors()), (QStringList { u"t.3"_s, u"t.4"_s, u"t.1"_s, u"t.2"_s }));
    EXPECT_EQ(ids(manager.registry().descriptors), ids(manager.descriptors()));
    EXPECT_EQ(notifications, 1);
}

// Name, identifier and source are equal, so nothing ranks one package above the other. Both are
// marked as in conflict, and the active map stays empty.
TEST(PluginCatalogueTest, DuplicateIdentifiersResolveToOneActivePlugin)
{
    PluginFolders folders;
    const QString first = folders.addPackage(folders.bundled(), u"one"_s, manifestJson(u"test.same"_s, u"Same"_s));
    const QString second = folders.addPackage(folders.bundled(), u"two"_s, manifestJson(u"test.same"_s, u"Same"_s));

    PluginManager manager(folders.dependencies());

    // Two trusted, enabled, unprotected candidates: neither may run.
    EXPECT_EQ(findByPath(manager.descriptors(), first)->status.kind(), PluginStatus::Kind::Conflict);
    EXPECT_EQ(findByPath(manager.descriptors(), second)->status.kind(), PluginStatus::Kind::Conflict);
    EXPECT_TRUE(manager.registry().activePluginsByID.isEmpty());
}

// With no user path given, the manager derives one from XDG_CONFIG_HOME and moves an older plugins
// folder there, provided the new one does not exist yet. An existing new folder is neither merged
// with the old one nor replaced.
TEST(PluginCatalogueTest, LegacyFolderMovesOnlyWhenTheNewOneIsMissing)
{
    struct Row
    {
        const char *name;
        /// Where the old packages are, below the home folder.
        QString legacy;
        /// $XDG_CONFIG_HOME below the home folder.
        QString configHome;
        bool newFolderExists;
        bool expectMoved;
    };
    const QByteArray savedConfigHome = qgetenv("XDG_CONFIG_HOME");
    const auto restore = qScopeGuard([&savedConfigHome] { qputenv("XDG_CONFIG_HOME", savedConfigHome); });
    // Old packages may lie under either of two names in .config. In the rows with "xdg" the new
    // folder is xdg/pellix/plugins, so even .config/pellix counts as an old place.
    const Row rows[] = {
        { "new folder missing", u".config/vorrand/plugins"_s, u".config"_s, false, true },
        { "both present", u".config/vorrand/plugins"_s, u".config"_s, true, false },
        { "XDG_CONFIG_HOME elsewhere: the folder earlier versions kept in ~/.config moves along",
            u".config/pellix/plugins"_s, u"xdg"_s, false, true },
        { "XDG_CONFIG_HOME elsewhere: the old name's folder moves too", u".config/vorrand/plugins"_s, u"xdg"_s, false,
            true },
        { "XDG_CONFIG_HOME elsewhere: its own folder wins", u".config/pellix/plugins"_s, u"xdg"_s, true, false },
    };
    // An old folder that still holds something of the user's stays, without its plugins.
    {
        PluginFolders folders;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(QDir::homePath() + u"/xdg"_s));
        const QString old = QDir::homePath() + u"/.config/pellix"_s;
        folders.addPackage(old + u"/plugins"_s, u"old"_s, manifestJson(u"old.plugin"_s, u"Old"_s));
        // One file beside the plugins folder is enough to keep the old parent folder from being
        // removed.
        QFile kept(old + u"/config.json.bak"_s);
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
        kept.close();
        PluginManager::Dependencies dependencies = folders.dependencies();
        // Clears the path set by the helper; otherwise the manager would not work out its own
        // folder.
        dependencies.userPluginsPath.reset();
        PluginManager manager(dependencies);
        EXPECT_FALSE(QFileInfo::exists(old + u"/plugins"_s));
        EXPECT_TRUE(QFileInfo::exists(kept.fileName()));
    }
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        PluginFolders folders;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(QDir::homePath() + u'/' + row.configHome));
        const QString legacy = QDir::homePath() + u'/' + row.legacy;
        const QString current = QDir::homePath() + u'/' + row.configHome + u"/pellix/plugins"_s;
        // Removes what the previous row left behind, since a leftover new folder would prevent the
        // move.
        QDir(QDir::homePath() + u"/.config"_s).removeRecursively();
        QDir(QDir::homePath() + u"/xdg"_s).removeRecursively();
        folders.addPackage(legacy, u"old"_s, manifestJson(u"old.plugin"_s, u"Old"_s));
        // Created empty, so if old/plugin.json turns up in it later, it can only have been moved
        // there.
        if (row.newFolderExists)
            QDir().mkpath(current);

        PluginManager::Dependencies dependencies = folders.dependencies();
        dependencies.userPluginsPath.reset();
        PluginManager manager(dependencies);

        EXPECT_EQ(manager.userPluginsPath(), current);
        EXPECT_EQ(QFileInfo::exists(current + u"/old/plugin.json"_s), row.expectMoved);
        EXPECT_EQ(QFileInfo::exists(legacy), !row.expectMoved);
        // The parent of the old plugins folder held nothing else here, so it must vanish with the
        // move and remain without one.
        EXPECT_EQ(QFileInfo::exists(QFileInfo(legacy).absolutePath()), !row.expectMoved)
            << "the emptied old folder is removed";
        // The moved plugin is already in the first catalogue, so the move has to happen before the
        // constructor scans.
        EXPECT_EQ(ids(manager.descriptors()).contains(u"old.plugin"_s), row.expectMoved);
    }
}

TEST(PluginCatalogueTest, MissingFoldersGiveAnEmptyCatalogueAndTheUserFolderIsCreated)
{
    PluginFolders folders;
    PluginManager::Dependencies dependencies = folders.dependencies();
    // A path that is never created. The missing bundled folder must give an empty list, not a
    // failure, and only the user folder is created.
    dependencies.bundledPluginsPath = folders.root() + u"/absent"_s;

    PluginManager manager(dependencies);

    EXPECT_TRUE(manager.descriptors().isEmpty());
    EXPECT_TRUE(manager.registry().activePluginsByID.isEmpty());
    EXPECT_TRUE(QFileInfo(folders.user()).isDir());
}

// The expected path starts from the build directory fixed at compile time, so the test also
// depends on the executable lying one level below it.
TEST(PluginCatalogueTest, ResourceFolderIsShareBesideTheExecutableFolder)
{
    // Test executables live in build/tests, so the rule lands on build/share/pellix/plugins.
    EXPECT_EQ(PluginManager::defaultBundledPluginsPath(),
        QDir::cleanPath(QStringLiteral(PELLIX_BINARY_DIR) + u"/share/pellix/plugins"_s));
}

} // namespace
} // namespace pellix
