/*
 * Runs ConfigFileSettings over a real ConfigManager working on disk files, and checks its actions
 * (use the default, open, create) by the reported message, the active path and the file contents.
 * Open and create are asynchronous: the fake panels hold a request until the test answers it, and
 * the work happens in that answer. A failed or cancelled action must leave the active
 * configuration as it was. The shortening of paths for display is checked separately, as a static
 * function over strings.
 */
#include "config/ConfigManager.h"
#include "config/LocalConfigStorageProvider.h"
#include "fakes/FakeConfigFilePanels.h"
#include "fakes/InMemoryUserDefaults.h"
#include "fakes/ManualExecutor.h"
#include "ui/settings/ConfigFileSettings.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace pellix::test {
namespace {

using namespace Qt::StringLiterals;

// A file that cannot be opened gives the same empty array as an empty file, so a caller has to
// rule that case out itself.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the parent folders first, since QFile does not create them. The ASSERT needs a void
// function and leaves only this helper, so after a failure the calling test runs on.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

/// A real store on the local disk of the test's own home folder, starting on "start.json" (the
/// default file is left alone), with fake panels; reported messages are collected.
class ConfigFileSettingsTest : public testing::Test
{
protected:
    ConfigFileSettingsTest()
        : startPath(QDir::home().filePath(u"start.json"_s))
        , defaultPath(QDir::home().filePath(u".config/pellix/config.json"_s))
    {
        ConfigManagerDependencies dependencies;
        // The provider gets the same in-memory defaults that the tests hold, so the path stored on
        // a switch can be read back from them.
        dependencies.storageProvider = std::make_unique<LocalConfigStorageProvider>(defaults, startPath);
        dependencies.mainExecutor = &executor;
        manager = std::make_unique<ConfigManager>(std::move(dependencies));
        settings = std::make_unique<ConfigFileSettings>(
            *manager, panels, [this](const QString &message) { messages.append(message); });
    }

    // The order of these members matters. They are destroyed in reverse, so the settings object
    // goes before the manager it was given, and the manager before the executor and the defaults.
    InMemoryUserDefaults defaults;
    // None of these tests drains it, so what they check has been done by the time the call or the
    // panel's answer returns.
    ManualExecutor executor;
    FakeConfigFilePanels panels;
    const QString startPath;
    const QString defaultPath;
    std::unique_ptr<ConfigManager> manager;
    std::unique_ptr<ConfigFileSettings> settings;
    QStringList messages;
};

TEST_F(ConfigFileSettingsTest, UseDefaultOpensAnExistingDefaultAndCreatesAMissingOne)
{
    ASSERT_EQ(manager->currentConfigPath(), startPath);
    ASSERT_FALSE(manager->rootItems().isEmpty()); // the starter configuration of a first launch
    // The default file has to be absent here, or the first call would open it instead of creating
    // it.
    ASSERT_FALSE(QFile::exists(defaultPath));

    settings->useDefaultConfig();
    EXPECT_EQ(messages, QStringList { u"The default configuration is now active."_s });
    EXPECT_EQ(manager->currentConfigPath(), defaultPath);
    EXPECT_TRUE(manager->rootItems().isEmpty()) << "an empty configuration, not the starter one";
    // Even the default path is stored as an explicit choice under this key, rather than by
    // removing the key.
    EXPECT_EQ(defaults.stringValue(u"customConfigPath"_s), std::optional<QString>(defaultPath));
    // Kept for comparison after the second call. Being non-empty shows that the file exists and
    // was written.
    const QByteArray created = readFile(defaultPath);
    EXPECT_FALSE(created.isEmpty());

    // Already active and present: opened again, same text, file untouched.
    settings->useDefaultConfig();
    EXPECT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.last(), u"The default configuration is now active."_s);
    EXPECT_EQ(readFile(defaultPath), created);
}

TEST_F(ConfigFileSettingsTest, AnInvalidDefaultFileIsReportedAndTheActiveFileStays)
{
    writeFile(defaultPath, "{ not json");
    // Taken before the failing call, to show that the loaded items survive it and not just the
    // path.
    const auto items = manager->rootItems();

    settings->useDefaultConfig();

    EXPECT_EQ(messages,
        QStringList { u"An error occurred while opening the default configuration: "
                      "The selected file is not a valid Pellix! configuration: "_s
            + defaultPath });
    EXPECT_EQ(manager->currentConfigPath(), startPath);
    EXPECT_EQ(manager->rootItems(), items);
    // A broken default file is kept byte for byte; it is not replaced by an empty configuration,
    // as a missing one would be.
    EXPECT_EQ(readFile(defaultPath), QByteArray("{ not json"));
}

TEST_F(ConfigFileSettingsTest, OpenAndCreateGoThroughTheirPanels)
{
    const QString chosen = QDir::home().filePath(u"chosen.json"_s);
    writeFile(chosen, R"({"items": [], "pluginSettings": {}})");

    settings->openConfigFile();
    ASSERT_EQ(panels.requests.size(), 1);
    EXPECT_EQ(panels.requests[0].kind, ConfigFilePanelRequest::Kind::open);
    EXPECT_EQ(panels.requests[0].title, u"Open a Configuration File"_s);
    EXPECT_TRUE(messages.isEmpty()) << "nothing happens before the panel answers";
    panels.answer(chosen);
    EXPECT_EQ(messages, QStringList { u"The selected configuration was loaded."_s });
    EXPECT_EQ(manager->currentConfigPath(), chosen);

    // Nothing in the test makes the folder "made", so the file can exist at the end only if
    // creating the configuration also creates its parent folder.
    const QString fresh = QDir::home().filePath(u"made/new.json"_s);
    settings->createNewConfig();
    ASSERT_EQ(panels.requests.size(), 2);
    EXPECT_EQ(panels.requests[1].kind, ConfigFilePanelRequest::Kind::create);
    EXPECT_EQ(panels.requests[1].suggestedName, u"config.json"_s);
    panels.answer(fresh);
    EXPECT_EQ(messages.last(), u"A new empty configuration was created."_s);
    EXPECT_EQ(manager->currentConfigPath(), fresh);
    EXPECT_TRUE(QFile::exists(fresh));
}

TEST_F(ConfigFileSettingsTest, FailuresNameTheActionAndTheStoreReason)
{
    const QString missing = QDir::home().filePath(u"gone.json"_s);
    settings->openConfigFile();
    panels.answer(missing);
    // The message has two parts: what the user was doing, then the reason given by the store with
    // the path in it.
    EXPECT_EQ(messages.last(),
        u"An error occurred while opening the selected configuration: Config file not found at "_s + missing);

    // The save panel let the user confirm the replacement, but the store never overwrites.
    const QString existing = QDir::home().filePath(u"existing.json"_s);
    writeFile(existing, "keep me");
    settings->createNewConfig();
    panels.answer(existing);
    EXPECT_EQ(messages.last(),
        u"An error occurred while creating the configuration: A file already exists at "_s + existing
            + u". Open it instead of creating it."_s);
    EXPECT_EQ(readFile(existing), QByteArray("keep me"));
    // Checked once for both failures: neither the missing file nor the refused creation has moved
    // the store off its starting file.
    EXPECT_EQ(manager->currentConfigPath(), startPath);
}

TEST_F(ConfigFileSettingsTest, ACancelledPanelShowsNothingAndChangesNothing)
{
    settings->openConfigFile();
    panels.answer(std::nullopt);
    settings->createNewConfig();
    panels.answer(u""_s);

    // Cancelling is not a failure, so unlike the failing actions it must not report anything.
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(manager->currentConfigPath(), startPath);
}

TEST_F(ConfigFileSettingsTest, APanelAnsweredAfterTheSectionIsGoneDoesNothing)
{
    const QString chosen = QDir::home().filePath(u"late.json"_s);
    writeFile(chosen, R"({"items": [], "pluginSettings": {}})");
    settings->openConfigFile();
    // The request is still pending when the section is destroyed, so its callback must notice that
    // the object is gone. The manager lives on and the chosen file is loadable, so an answer that
    // was acted on would show as a changed path.
    settings.reset();

    panels.answer(chosen);

    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(manager->currentConfigPath(), startPath);
}

TEST(ConfigFileSettingsPathTest, AbbreviatesOnlyALeadingHomeFolder)
{
    struct Row
    {
        const char *path;
        const char *home;
        const char *shown;
    };
    // A trailing slash on the home folder makes no difference, and the home folder itself becomes
    // "~". With "/" as home nothing is shortened, although the path does start with it; otherwise
    // "/home/ann/c.json" would be shown as "~/home/ann/c.json".
    const Row rows[] = {
        { "/home/ann/.config/pellix/config.json", "/home/ann", "~/.config/pellix/config.json" },
        { "/home/ann/.config/pellix/config.json", "/home/ann/", "~/.config/pellix/config.json" },
        { "/home/ann", "/home/ann", "~" },
        // A sibling folder whose name merely starts with the home folder's name.
        { "/home/anna/c.json", "/home/ann", "/home/anna/c.json" },
        // The home folder's path again further on is part of the file's own path.
        { "/home/ann/backup/home/ann/c.json", "/home/ann", "~/backup/home/ann/c.json" },
        { "/tmp/c.json", "/home/ann", "/tmp/c.json" },
        { "/srv/home/ann/c.json", "/home/ann", "/srv/home/ann/c.json" },
        { "/home/ann/c.json", "", "/home/ann/c.json" },
        { "/home/ann/c.json", "/", "/home/ann/c.json" },
    };
    for (const Row &row : rows) {
        // The std::string in the middle is needed, because two char pointers cannot be added.
        SCOPED_TRACE(row.path + std::string(" with home ") + row.home);
        EXPECT_EQ(ConfigFileSettings::abbreviatedPath(QString::fromUtf8(row.path), QString::fromUtf8(row.home)),
            QString::fromUtf8(row.shown));
    }
}

} // namespace
} // namespace pellix::test
