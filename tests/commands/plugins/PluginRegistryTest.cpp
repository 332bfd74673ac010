/*
 * Checks how packages that share an identifier are settled into statuses and at most one active
 * package, and how switching a package on or off is stored. The table test builds descriptors in
 * memory and hands them to resolveRegistry, so it touches no files. The fixture tests write real
 * packages into a folder and drive a PluginManager over a settings file, then read that file back
 * through a second store. There, each change is followed along its whole path: the stored set, the
 * reload signal and the statuses after it.
 */
#include "PluginTestPackages.h"

#include "config/SettingsUserDefaults.h"

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

using test::manifestJson;
using test::PluginFolders;

const QString kReason = u"User plugins must be installed in a directory containing plugin.json."_s;
// The scan helper below can't produce these two statuses, so a row that expects one proves that
// the resolution set it. The reason above differs: it goes in with a member and has to come out
// unchanged.
const PluginStatus kShadowed = PluginStatus::shadowed(u"Another capability with the same ID is active."_s);
const PluginStatus kConflict = PluginStatus::conflict(u"More than one trusted capability shares the same ID."_s);

// One package as the scan leaves it, before the resolution.
struct Member
{
    PluginSourceKind kind;
    bool trusted;
    bool enabled;
    std::optional<PluginStatus> invalidOrReason; // an invalid status, or an untrusted one with its reason
};

const Member kBundled { PluginSourceKind::Bundled, true, true, std::nullopt };
const Member kBundledOff { PluginSourceKind::Bundled, true, false, std::nullopt };
// Trusted and switched on, so its status alone keeps it from becoming active.
const Member kBundledInvalid { PluginSourceKind::Bundled, true, true, PluginStatus::invalid(u"broken"_s) };
const Member kUserTrusted { PluginSourceKind::User, true, true, std::nullopt };
const Member kUserTrustedOff { PluginSourceKind::User, true, false, std::nullopt };
const Member kUserUntrusted { PluginSourceKind::User, false, false, std::nullopt };
const Member kUserSingleFile { PluginSourceKind::User, false, false, PluginStatus::untrusted(kReason) };

// Picks the status in a fixed order: a given one wins, then missing trust, then the switch. So
// kUserUntrusted, which is also switched off, comes out as untrusted and not as disabled. The
// index becomes the path, for example "/p/1", by which the test later recognises the package.
PluginDescriptor scanned(const QString &id, const Member &member, int index)
{
    PluginDescriptor descriptor;
    descriptor.manifest.id = id;
    descriptor.sourceKind = member.kind;
    descriptor.pluginPath = u"/p/"_s + QString::number(index);
    descriptor.isTrusted = member.trusted;
    descriptor.isEnabled = member.enabled;
    if (member.invalidOrReason)
        descriptor.status = *member.invalidOrReason;
    else if (!member.trusted)
        descriptor.status = PluginStatus::untrusted();
    else
        descriptor.status = member.enabled ? PluginStatus::active() : PluginStatus::disabled();
    return descriptor;
}

TEST(PluginRegistryTest, OutcomesPerIdentifier)
{
    struct Row
    {
        const char *name;
        QString id;
        QList<Member> members;
        // One status for each member, in the order of the members.
        QList<PluginStatus> expected;
        std::optional<int> active; // index of the active member
    };
    // core.application and core.shortcut serve as protected identifiers, core.aerospace as an
    // unprotected one. The first two rows have the same members and differ only in this: the
    // protected bundled package stays active and shadows the user copy, while the unprotected pair
    // ends in conflict and neither runs.
    const Row rows[] = {
        { "protected bundled wins over a trusted user copy", u"core.application"_s, { kBundled, kUserTrusted },
            { PluginStatus::active(), kShadowed }, 0 },
        { "unprotected bundled and trusted user copy conflict", u"core.aerospace"_s, { kBundled, kUserTrusted },
            { kConflict, kConflict }, std::nullopt },
        { "user copy runs while the bundled one is switched off", u"core.aerospace"_s, { kBundledOff, kUserTrusted },
            { PluginStatus::disabled(), PluginStatus::active() }, 1 },
        { "untrusted user copy", u"core.shell"_s, { kBundled, kUserUntrusted },
            { PluginStatus::active(), PluginStatus::untrusted() }, 0 },
        { "untrusted copy of a protected plugin", u"core.shortcut"_s, { kBundled, kUserUntrusted },
            { PluginStatus::active(), PluginStatus::untrusted() }, 0 },
        { "switched off and untrusted: nothing runs", u"core.aerospace"_s, { kBundledOff, kUserUntrusted },
            { PluginStatus::disabled(), PluginStatus::untrusted() }, std::nullopt },
        { "two trusted user packages conflict", u"user.x"_s, { kUserTrusted, kUserTrusted }, { kConflict, kConflict },
            std::nullopt },
        { "disabling one of them makes the other active", u"user.x"_s, { kUserTrustedOff, kUserTrusted },
            { PluginStatus::disabled(), PluginStatus::active() }, 1 },
        { "user copy of a protected plugin runs while the bundled one is invalid", u"core.application"_s,
            { kBundledInvalid, kUserTrusted }, { PluginStatus::invalid(u"broken"_s), PluginStatus::active() }, 1 },
        { "a user package with a protected identifier is not protected", u"core.application"_s,
            { kUserTrusted, kUserTrusted }, { kConflict, kConflict }, std::nullopt },
        { "conflict leaves the others' statuses", u"user.x"_s,
            { kUserTrusted, kUserTrusted, kUserTrustedOff, kUserUntrusted, kBundledInvalid },
            { kConflict, kConflict, PluginStatus::disabled(), PluginStatus::untrusted(),
                PluginStatus::invalid(u"broken"_s) },
            std::nullopt },
        { "two untrusted user packages keep their reasons", u"user.y"_s, { kUserSingleFile, kUserUntrusted },
            { PluginStatus::untrusted(kReason), PluginStatus::untrusted() }, std::nullopt },
        { "two protected bundled candidates conflict", u"core.shortcut"_s, { kBundled, kBundled, kUserTrusted },
            { kConflict, kConflict, kConflict }, std::nullopt },
        { "a lone invalid package", u"user.z"_s, { kBundledInvalid }, { PluginStatus::invalid(u"broken"_s) },
            std::nullopt },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The size before an append is the member's index, so the paths run "/p/0", "/p/1" and so
        // on. Each row has at least one member, which keeps position 1 valid for the unrelated
        // package: two members give /p/0, /p/99, /p/1, a lone one gives /p/0, /p/99.
        QList<PluginDescriptor> descriptors;
        for (const Member &member : row.members)
            descriptors.append(scanned(row.id, member, int(descriptors.size())));
        // An unrelated identifier in between must not matter.
        descriptors.insert(1, scanned(u"other"_s, kBundled, 99));

        const PluginRegistry registry = resolveRegistry(descriptors);

        // Must stop the test on a mismatch, because the loop reads both lists with the same index.
        ASSERT_EQ(registry.descriptors.size(), descriptors.size());
        QList<PluginStatus> statuses;
        for (qsizetype i = 0; i < registry.descriptors.size(); ++i) {
            const PluginDescriptor &result = registry.descriptors[i];
            // Order, trust and enablement are kept.
            EXPECT_EQ(result.pluginPath, descriptors[i].pluginPath);
            EXPECT_EQ(result.isTrusted, descriptors[i].isTrusted);
            EXPECT_EQ(result.isEnabled, descriptors[i].isEnabled);
            // Leaves out the unrelated package, so that the collected statuses line up with the
            // expected ones.
            if (result.manifest.id == row.id)
                statuses.append(result.status);
        }
        EXPECT_EQ(statuses, row.expected);
        EXPECT_EQ(registry.activePluginsByID.value(u"other"_s).pluginPath, u"/p/99"_s);
        if (row.active)
            EXPECT_EQ(registry.activePluginsByID.value(row.id).pluginPath, u"/p/"_s + QString::number(*row.active));
        else
            EXPECT_FALSE(registry.activePluginsByID.contains(row.id));
    }
}

// Provides three bundled packages, of which only core.shortcut is protected, and a settings file
// beside them. Packages are looked up by the path that addPackage returned.
class EnablementTest : public testing::Test
{
protected:
    EnablementTest()
        : m_defaultsPath(m_folders.root() + u"/state/defaults.json"_s)
        , m_defaults(std::make_unique<SettingsUserDefaults>(m_defaultsPath))
    {
        m_shortcut
            = m_folders.addPackage(m_folders.bundled(), u"shortcut"_s, manifestJson(u"core.shortcut"_s, u"Shortcut"_s));
        m_shell = m_folders.addPackage(m_folders.bundled(), u"shell"_s, manifestJson(u"core.shell"_s, u"Shell"_s));
        m_window = m_folders.addPackage(m_folders.bundled(), u"window"_s, manifestJson(u"core.window"_s, u"Window"_s));
    }

    std::unique_ptr<PluginManager> makeManager()
    {
        PluginManager::Dependencies dependencies = m_folders.dependencies();
        dependencies.userDefaults = m_defaults.get();
        auto manager = std::make_unique<PluginManager>(dependencies);
        // Connected after construction, so a signal sent by the constructor is not counted.
        QObject::connect(manager.get(), &PluginManager::descriptorsChanged, [this] { ++m_reloads; });
        return manager;
    }

    // Returns a copy, which stays as it was when later calls reload the manager. A missing package
    // is recorded as a failure and the test goes on with an empty descriptor; a fatal assertion
    // can't be used in a function that returns a value.
    static PluginDescriptor find(const PluginManager &manager, const QString &path)
    {
        for (const PluginDescriptor &descriptor : manager.descriptors())
            if (descriptor.pluginPath == path)
                return descriptor;
        ADD_FAILURE() << "no package at " << path.toStdString();
        return {};
    }

    // What a fresh store over the same file reads back.
    std::optional<UserDefaultValue> storedKeys() const
    {
        // No value means the key was never written; the tests tell this apart from a stored empty
        // list.
        return SettingsUserDefaults(m_defaultsPath).value(PluginManager::kDisabledPluginKeysKey);
    }

    // The order of these three matters: the path is derived from the folders and the store from
    // the path, and members are initialised in the order of their declaration.
    PluginFolders m_folders;
    QString m_defaultsPath;
    std::unique_ptr<SettingsUserDefaults> m_defaults;
    QString m_shortcut;
    QString m_shell;
    QString m_window;
    // Counts for every manager the fixture makes and is never reset, so later checks compare with
    // a saved value.
    int m_reloads = 0;
};

TEST_F(EnablementTest, SetEnabledWritesASortedSetAndReloads)
{
    const auto manager = makeManager();
    // A stored key is the identifier, "::" and the package path, so copies with the same
    // identifier are switched separately.
    const QString shellKey = u"core.shell::"_s + m_shell;
    const QString windowKey = u"core.window::"_s + m_window;

    // Window goes first on purpose: in order of insertion its key would lead, but the sorted set
    // must start with core.shell.
    manager->setEnabled(find(*manager, m_window), false);
    manager->setEnabled(find(*manager, m_shell), false);

    EXPECT_EQ(m_reloads, 2);
    EXPECT_EQ(storedKeys(), UserDefaultValue(QStringList { shellKey, windowKey }));
    EXPECT_EQ(find(*manager, m_shell).status, PluginStatus::disabled());
    EXPECT_FALSE(find(*manager, m_shell).isEnabled);
    EXPECT_FALSE(manager->registry().activePluginsByID.contains(u"core.shell"_s));

    // A new catalogue over the same store sees the same set.
    m_defaults = std::make_unique<SettingsUserDefaults>(m_defaultsPath);
    const auto reopened = makeManager();
    EXPECT_EQ(find(*reopened, m_window).status, PluginStatus::disabled());

    reopened->setEnabled(find(*reopened, m_shell), true);
    EXPECT_EQ(storedKeys(), UserDefaultValue(QStringList { windowKey }));
    EXPECT_EQ(find(*reopened, m_shell).status, PluginStatus::active());

    // Enabling what is not stored still writes the set, sorted, and reloads.
    m_defaults->setValue(PluginManager::kDisabledPluginKeysKey, QStringList { u"z::/z"_s, u"a::/a"_s });
    const int reloads = m_reloads;
    // The stored list has z before a and no key for core.shell, so nothing is there to remove, and
    // the sorted list read back can only come from this call. It also shows that keys without a
    // matching package are kept.
    reopened->setEnabled(find(*reopened, m_shell), true);
    EXPECT_EQ(m_reloads, reloads + 1);
    EXPECT_EQ(storedKeys(), UserDefaultValue(QStringList { u"a::/a"_s, u"z::/z"_s }));
}

TEST_F(EnablementTest, ProtectedBundledPluginsAreAlwaysEnabledWhileValid)
{
    const auto manager = makeManager();
    const PluginDescriptor shortcut = find(*manager, m_shortcut);
    EXPECT_TRUE(PluginManager::isAlwaysEnabled(shortcut));
    EXPECT_FALSE(PluginManager::isAlwaysEnabled(find(*manager, m_shell)));
    const int reloads = m_reloads;

    manager->setEnabled(shortcut, false);

    // The refused call leaves no trace: no reload, and no key in the file, not even an empty list.
    EXPECT_EQ(m_reloads, reloads);
    EXPECT_EQ(storedKeys(), std::nullopt);
    EXPECT_EQ(find(*manager, m_shortcut).status, PluginStatus::active());

    // Enabling one still writes and reloads.
    manager->setEnabled(shortcut, true);
    EXPECT_EQ(m_reloads, reloads + 1);
    EXPECT_EQ(storedKeys(), UserDefaultValue(QStringList()));

    // An invalid protected plugin may be switched off; its key is kept even while it is valid again.
    ASSERT_TRUE(QFile::remove(m_shortcut + u"/run.sh"_s));
    manager->reload();
    // Fetched anew because isAlwaysEnabled judges the descriptor it is given, and the earlier copy
    // still carries its valid status. Protection ends once the package is invalid, so this time
    // the switch takes effect.
    const PluginDescriptor broken = find(*manager, m_shortcut);
    EXPECT_EQ(broken.status.kind(), PluginStatus::Kind::Invalid);
    EXPECT_FALSE(PluginManager::isAlwaysEnabled(broken));
    manager->setEnabled(broken, false);
    EXPECT_EQ(storedKeys(), UserDefaultValue(QStringList { u"core.shortcut::"_s + m_shortcut }));
    EXPECT_FALSE(find(*manager, m_shortcut).isEnabled);
    test::writeFile(m_shortcut + u"/run.sh"_s, "#!/bin/sh\n", true);
    manager->reload();
    // Nothing here has switched the plugin on again; being valid once more is enough to overrule
    // the stored key.
    EXPECT_EQ(find(*manager, m_shortcut).status, PluginStatus::active());
    EXPECT_TRUE(find(*manager, m_shortcut).isEnabled);
}

} // namespace
} // namespace pellix
