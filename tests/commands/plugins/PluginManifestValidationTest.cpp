/*
 * These tests fix which problems manifest validation reports, in what wording and in what order.
 * Small builders make fields, forms and actions, and a fixture supplies a package on disk that
 * passes, so each case changes just what it is about. The first tests call validateManifest
 * directly and compare the complete message list, which also catches extra messages. The later
 * ones build a PluginManager over package folders and check how the messages end up in a
 * descriptor's status, along with trust and activation.
 */
#include "PluginTestPackages.h"

#include "commands/plugins/PluginManifestValidation.h"

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

using test::manifestJson;
using test::PluginFolders;
using test::StandInProgramOnPath;
using test::writeFile;

// The key doubles as the title, so two calls with the same key give fields that collide.
PluginFieldSchema field(const QString &key)
{
    PluginFieldSchema schema;
    schema.key = key;
    schema.title = key;
    return schema;
}

// Leaving out `mainElementKey` differs from passing a blank one: an absent key draws no message, a
// blank one is reported as empty.
PluginActionFormSchema form(const QString &id, const QString &title, QList<PluginFieldSchema> fields = {},
    std::optional<QString> mainElementKey = std::nullopt)
{
    PluginActionFormSchema schema;
    schema.id = id;
    schema.title = title;
    schema.parametersSchema = std::move(fields);
    schema.mainElementKey = std::move(mainElementKey);
    return schema;
}

// The defaults give an action without problems of its own, so a message about it comes from what
// the test changed.
PluginActionDescriptor action(const QString &id, const QString &name = u"Name"_s)
{
    PluginActionDescriptor descriptor;
    descriptor.id = id;
    descriptor.name = name;
    descriptor.description = u"Does it."_s;
    return descriptor;
}

// Valid as it stands, with its program at "<package>/run".
struct ValidPackage
{
    // Writes the program to disk before a test runs, since validation checks that it exists.
    ValidPackage()
    {
        package = folder.filePath(u"pkg"_s);
        executable = package + u"/run"_s;
        writeFile(executable, "#!/bin/sh\n", true);
        manifest.id = u"test.valid"_s;
        manifest.name = u"Valid"_s;
        manifest.version = u"1"_s;
        manifest.executable = u"run"_s;
    }

    // The resolved program path is passed separately from the manifest's own "executable" text.
    // Changing one does not change the other: tests about location edit `executable`, while the
    // "must specify an executable" message comes from the manifest member.
    QStringList validate() const { return validateManifest(manifest, executable, package); }

    // Owns everything on disk and deletes it on destruction, so the paths below are valid only
    // while this object lives.
    QTemporaryDir folder;
    QString package;
    QString executable;
    PluginManifest manifest;
};

// Packs as many problems as possible into one manifest. The expected list shows that validation
// does not stop at the first one and that the order is fixed: manifest members, the program, the
// uniqueness of action IDs, then action by action.
TEST(PluginManifestValidationTest, EveryProblemIsReportedInOrder)
{
    ValidPackage f;
    // Strings of nothing but white space count as empty, for the ID as well as for the name.
    f.manifest.id = u"  "_s;
    f.manifest.name = u"\n\t"_s;
    f.manifest.executable = QString();
    // This path neither exists nor lies in the package, so it draws two messages.
    f.executable = f.folder.filePath(u"elsewhere/run"_s);

    PluginActionDescriptor first = action(u"a"_s, u" "_s);
    first.itemName = PluginItemNameSchema { u" "_s, std::nullopt, true, std::nullopt, std::nullopt };
    // Both forms have the ID "f", which gives the duplicate message. The first adds a missing
    // title and a blank main key, the second a main key that no field has and two fields with the
    // same key.
    first.forms = QList<PluginActionFormSchema> {
        form(u"f"_s, u""_s, {}, u" "_s),
        form(u"f"_s, u"Second"_s, { field(u"k"_s), field(u"k"_s) }, u"missing"_s),
    };
    // Ignored: the action has forms.
    first.mainElementKey = u" "_s;
    // These duplicates are ignored as well, because the forms replace the action's own parameters.
    // No message about fields in action 'a' is expected.
    first.parametersSchema = { field(u"x"_s), field(u"x"_s) };
    // Shares the ID of the first action, so the messages for both read "Action 'a'". The one about
    // an empty mainElementKey comes from here.
    PluginActionDescriptor second = action(u"a"_s);
    second.mainElementKey = u""_s;
    PluginActionDescriptor third = action(u"b"_s);
    third.mainElementKey = u"missing"_s;
    third.parametersSchema = { field(u"y"_s), field(u"y"_s) };
    f.manifest.actions = { first, second, third };

    // The message "Action form 'a' must have a name" carries the ID of the action, not that of the
    // form.
    EXPECT_EQ(f.validate(),
        (QStringList {
            u"The manifest must include a non-empty ID."_s,
            u"The manifest must include a capability name."_s,
            u"The manifest must specify an executable."_s,
            u"The executable does not exist."_s,
            u"The executable must be inside the capability package."_s,
            u"Action IDs must be unique."_s,
            u"Action 'a' must have a name."_s,
            u"Action 'a' has an empty item name title."_s,
            u"Action 'a' has duplicate forms."_s,
            u"Action form 'a' must have a name."_s,
            u"Form 'f' in action 'a' has an empty mainElementKey."_s,
            u"Form 'f' in action 'a' references a missing mainElementKey."_s,
            u"Fields in form 'f' for action 'a' must have unique keys."_s,
            u"Action 'a' has an empty mainElementKey."_s,
            u"Action 'b' references a missing mainElementKey."_s,
            u"Fields in action 'b' must have unique keys."_s,
        }));
}

TEST(PluginManifestValidationTest, EdgeCases)
{
    struct Row
    {
        const char *name;
        // Edits a fresh valid package in place, on disk or in memory.
        std::function<void(ValidPackage &)> change;
        QStringList expected;
    };
    const Row rows[] = {
        { "valid manifest", [](ValidPackage &) {}, {} },
        { "program is a folder",
            [](ValidPackage &f) {
                // Existence is all that is asked of the program here; a folder passes.
                f.executable = f.package + u"/bin"_s;
                QDir().mkpath(f.executable);
            },
            {} },
        { "program climbs out of the package",
            [](ValidPackage &f) {
                // The file really exists next to the package, so the boundary message is the only
                // one expected.
                writeFile(f.folder.filePath(u"tool"_s), "#!/bin/sh\n", true);
                f.executable = f.folder.filePath(u"tool"_s);
            },
            { u"The executable must be inside the capability package."_s } },
        { "sibling folder sharing the package name as a prefix",
            [](ValidPackage &f) {
                // The path ".../pkg-other/run" starts with the text ".../pkg", so a plain prefix
                // comparison would wrongly accept it. The boundary has to fall on a path
                // separator.
                f.executable = f.folder.filePath(u"pkg-other/run"_s);
                writeFile(f.executable, "#!/bin/sh\n", true);
            },
            { u"The executable must be inside the capability package."_s } },
        { "package root itself as program", [](ValidPackage &f) { f.executable = f.package; },
            { u"The executable must be inside the capability package."_s } },
        { "dangling link as program",
            [](ValidPackage &f) {
                // The link itself lies in the package, but its target is missing. The existence
                // check follows the link and so reports the program as absent.
                f.executable = f.package + u"/gone"_s;
                QFile::link(f.package + u"/nothing"_s, f.executable);
            },
            { u"The executable does not exist."_s } },
        { "two blank form titles",
            [](ValidPackage &f) {
                PluginActionDescriptor a = action(u"act"_s);
                // The same message is expected twice: it names only the action, and equal messages
                // are not merged.
                a.forms = QList<PluginActionFormSchema> { form(u"one"_s, u" "_s), form(u"two"_s, QString()) };
                f.manifest.actions = { a };
            },
            { u"Action form 'act' must have a name."_s, u"Action form 'act' must have a name."_s } },
        { "main element key is trimmed, field keys are not",
            [](ValidPackage &f) {
                // The main key " key " is trimmed to "key" and finds its field. In the second
                // action the field key " key " is compared as written, so "key" does not match it.
                PluginActionDescriptor trimmed = action(u"trimmed"_s);
                trimmed.mainElementKey = u" key "_s;
                trimmed.parametersSchema = { field(u"key"_s) };
                PluginActionDescriptor padded = action(u"padded"_s);
                padded.mainElementKey = u"key"_s;
                padded.parametersSchema = { field(u" key "_s) };
                f.manifest.actions = { trimmed, padded };
            },
            { u"Action 'padded' references a missing mainElementKey."_s } },
        { "an empty form list counts as no forms",
            [](ValidPackage &f) {
                PluginActionDescriptor a = action(u"act"_s);
                // The optional holds an empty list here. The action's own fields are still
                // checked, so their duplicate key is reported.
                a.forms = QList<PluginActionFormSchema>();
                a.parametersSchema = { field(u"k"_s), field(u"k"_s) };
                f.manifest.actions = { a };
            },
            { u"Fields in action 'act' must have unique keys."_s } },
        { "duplicate action ids are reported once",
            [](ValidPackage &f) {
                f.manifest.actions = { action(u"x"_s), action(u"x"_s), action(u"x"_s) };
            },
            { u"Action IDs must be unique."_s } },
        { "identifiers inserted as written",
            [](ValidPackage &f) {
                // The ID contains "%1", the placeholder of QString::arg. A message filled in by
                // chained arg() calls could replace it, so this pins that the ID, spaces included,
                // comes through unchanged.
                PluginActionDescriptor a = action(u" Sp%1 "_s, QString());
                f.manifest.actions = { a };
            },
            { u"Action ' Sp%1 ' must have a name."_s } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new package for each row keeps the changes of one from leaking into the next.
        ValidPackage package;
        row.change(package);
        EXPECT_EQ(package.validate(), row.expected);
    }
}

TEST(PluginManifestValidationTest, SingleFilePackageHasNoPackageBoundary)
{
    QTemporaryDir folder;
    const QString program = folder.filePath(u"tools/run"_s);
    writeFile(program, "#!/bin/sh\n", true);
    PluginManifest manifest;
    manifest.id = u"t"_s;
    manifest.name = u"T"_s;
    // The text climbs upwards, which is accepted as long as no package folder is given.
    manifest.executable = u"../tools/run"_s;

    EXPECT_EQ(validateManifest(manifest, program, std::nullopt), QStringList());
    // The same program with a package folder is rejected. That folder is never created, so the
    // boundary check works on a path that does not exist.
    EXPECT_EQ(validateManifest(manifest, program, folder.filePath(u"pkg"_s)),
        QStringList { u"The executable must be inside the capability package."_s });
}

TEST(PluginManifestValidationTest, CatalogueJoinsTheMessagesWithOneSpace)
{
    PluginFolders folders;
    QByteArray manifest = manifestJson(u"   "_s, u"Blank"_s);
    // The replacement does nothing if the quoted text is not found, so it relies on manifestJson
    // writing the program as "run.sh" in quotes.
    manifest.replace("\"run.sh\"", "\"missing\"");
    const QString package = folders.addPackage(folders.bundled(), u"blank"_s, manifest);
    // Climbs out of the user package to a program that exists.
    QByteArray escaping = manifestJson(u"user.escape"_s, u"Escape"_s);
    escaping.replace("\"run.sh\"", "\"../outside/run.sh\"");
    // Without this file the status would also say that the executable does not exist.
    writeFile(folders.user() + u"/outside/run.sh"_s, "#!/bin/sh\n", true);
    const QString user = folders.addPackage(folders.user(), u"escape"_s, escaping);

    PluginManager manager(folders.dependencies());

    ASSERT_EQ(manager.descriptors().size(), 2);
    // Descriptors are told apart by path, so the test does not depend on their order.
    for (const PluginDescriptor &descriptor : manager.descriptors()) {
        if (descriptor.pluginPath == package) {
            EXPECT_EQ(descriptor.status,
                PluginStatus::invalid(u"The manifest must include a non-empty ID. The executable does not exist."_s));
            // Trust is separate from validity: the bundled package counts as trusted although it
            // is invalid, the user package does not.
            EXPECT_TRUE(descriptor.isTrusted);
        } else {
            EXPECT_EQ(descriptor.pluginPath, user);
            EXPECT_EQ(
                descriptor.status, PluginStatus::invalid(u"The executable must be inside the capability package."_s));
            EXPECT_FALSE(descriptor.isTrusted);
        }
    }
    EXPECT_TRUE(manager.registry().activePluginsByID.isEmpty());
}

TEST(PluginManifestValidationTest, BundledPackagesOfTheBuildAreValid)
{
    const QString folder = QStringLiteral(PELLIX_BINARY_DIR) + u"/share/pellix/plugins"_s;
    if (!QFileInfo(folder).isDir())
        GTEST_SKIP() << "the bundled packages are not built";
    PluginFolders folders;
    PluginManager::Dependencies dependencies = folders.dependencies();
    dependencies.bundledPluginsPath = folder;
    {
        const StandInProgramOnPath aerospace(u"aerospace"_s);
        PluginManager manager(dependencies);
        // An empty catalogue would let the loop below pass without checking anything.
        EXPECT_FALSE(manager.descriptors().isEmpty());
        for (const PluginDescriptor &descriptor : manager.descriptors()) {
            SCOPED_TRACE(descriptor.pluginPath.toStdString());
            EXPECT_EQ(descriptor.status, PluginStatus::active());
        }
    }
    // Without its command-line tool the window-manager plugin says so instead of running.
    const QByteArray savedPath = qgetenv("PATH");
    // PATH now holds just the test's root folder, so a copy of the tool installed on the machine
    // cannot be found.
    qputenv("PATH", QFile::encodeName(folders.root()));
    PluginManager manager(dependencies);
    // PATH belongs to the whole process, so it is restored before any check. The statuses read
    // below were settled while the manager was being constructed.
    qputenv("PATH", savedPath);
    for (const PluginDescriptor &descriptor : manager.descriptors()) {
        SCOPED_TRACE(descriptor.pluginPath.toStdString());
        EXPECT_EQ(descriptor.status,
            descriptor.manifest.id == u"core.aerospace"
                ? PluginStatus::invalid(u"The program \"aerospace\" that this capability runs is not installed."_s)
                : PluginStatus::active());
    }
}

} // namespace
} // namespace pellix
