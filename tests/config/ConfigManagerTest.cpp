/*
 * Drives ConfigManager through first start, load, save, open, create, watched reload and failure,
 * and checks published items, files, log lines and hook calls. The ConfigManagerTest fixture wires
 * a manager to fakes it can still reach, so a test can fire a file event, run queued work or
 * answer an editor by hand. Threads and time are simulated: a watcher event waits 0.5 s on the
 * executor's clock, is read on the serial queue and is applied on the main one. A watched reload
 * therefore happens only after enough drain() or advance() calls.
 */
#include "config/ConfigManager.h"
#include "config/LocalConfigStorageProvider.h"

#include "fakes/FakeConfigFileMonitor.h"
#include "fakes/FakeConfigStorageProvider.h"
#include "fakes/InMemoryUserDefaults.h"
#include "fakes/ManualExecutor.h"
#include "fakes/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>

#include <QDeadlineTimer>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// Stores copies of the path and the settings, so a recorded call keeps what was passed even after
// the manager's state has moved on.
class RecordingReloadHook final : public ConfigReloadHook
{
public:
    void configDidReload(const QString &configPath, const PluginSettings &pluginSettings) override
    {
        calls.append({ configPath, pluginSettings });
    }

    QList<std::pair<QString, PluginSettings>> calls;
};

// Opens nothing. It notes the path and holds the completion back, so the test decides when an open
// is answered and with what. The manager owns the opener, while the noted paths go to a list of
// the fixture.
class FakeEditorOpener final : public ConfigEditorOpener
{
public:
    explicit FakeEditorOpener(QStringList &opened)
        : m_opened(opened)
    { }
    void open(const QString &path, Completion done) override
    {
        m_opened.append(path);
        pending.append(std::move(done));
    }

    /// The completions of the opens so far, to be answered by the test.
    QList<Completion> pending;

private:
    // Belongs to the fixture, so the paths can still be read after the manager has destroyed the
    // opener.
    QStringList &m_opened;
};

/// Counts emissions of one signal while alive.
class EmissionCounter
{
public:
    // Takes any signal of the manager: Qt lets a functor slot accept fewer arguments than the
    // signal carries, so one lambda without parameters serves them all. The manager is also the
    // context object, which ends the connection when it is destroyed.
    template <typename Signal> EmissionCounter(ConfigManager *manager, Signal signal)
    {
        m_connection = QObject::connect(manager, signal, manager, [this] { ++m_count; });
    }
    // The lambda holds a pointer to this counter, so the connection must not outlive it.
    ~EmissionCounter() { QObject::disconnect(m_connection); }
    int count() const { return m_count; }

private:
    QMetaObject::Connection m_connection;
    int m_count = 0;
};

/// Sets the test-runner variable for one scope.
class TestRunnerEnvironment
{
public:
    // Has to exist before the manager is made, because loading and watching begin in its
    // constructor.
    TestRunnerEnvironment() { setenv("XCTestConfigurationFilePath", "/tmp/runner.xctestconfiguration", 1); }
    // Removes the variable, so that later tests in this process get file watching and the reload
    // hook again.
    ~TestRunnerEnvironment() { unsetenv("XCTestConfigurationFilePath"); }
};

// Root states an id and Term has none; the race tests rely on that and on the positions 0 and 1.
// The two plugins let a test change the settings of one and see that the other's survive.
constexpr const char *kTwoItems = R"({
    "items": [
        {"id": "0E7C4A57-3B5D-4C9B-9F6A-1A2B3C4D5E6F", "name": "Root", "keys": ["ctrl+j"], "type": "group"},
        {"name": "Term", "keys": ["ctrl+j", "t"], "type": "action",
         "action": {"pluginID": "core.application", "actionID": "open", "params": {"path": "/usr/bin/xterm"}}}
    ],
    "pluginSettings": {"core.shell": {"terminal": "xterm"}, "core.window": {"gap": 4}}
})";

// Gives each test its own fakes and builds managers on them. The fakes are members and the
// managers are locals of the tests, so a manager is destroyed before the executor, hook and log it
// uses.
class ConfigManagerTest : public testing::Test
{
protected:
    // The tests write, delete and recursively remove files at this path, so they have to run with
    // a home folder set aside for them. The path also assumes that XDG_CONFIG_HOME does not lead
    // elsewhere.
    QString defaultPath() const { return QDir::home().filePath(u".config/pellix/config.json"_s); }

    // Creates missing folders and truncates an existing file. The QFile closes when the helper
    // returns, so the content is on disk before the next statement of the test. A failed assertion
    // leaves the helper but does not stop the calling test.
    static void writeFile(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        // The marker is no valid JSON, so a missing file fails both a decode and a comparison with
        // real content, which an empty array could hide.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Without a provider the manager works on real files below the home folder. The constructor
    // already loads, so a test has to put its file in place first. The load queue is a part of
    // m_executor, hence a shared pointer whose deleter does nothing. Each call points m_monitor
    // and m_editor at the newest manager's fakes.
    std::unique_ptr<ConfigManager> makeManager(
        std::unique_ptr<ConfigStorageProvider> provider = nullptr, DefaultApplicationResolver resolver = {})
    {
        ConfigManagerDependencies dependencies;
        dependencies.defaultApplicationResolver = std::move(resolver);
        dependencies.storageProvider
            = provider ? std::move(provider) : std::make_unique<LocalConfigStorageProvider>(m_defaults);
        dependencies.mainExecutor = &m_executor;
        dependencies.reloadHook = &m_hook;
        auto monitor = std::make_unique<test::FakeConfigFileMonitor>();
        // Ownership moves to the manager on the next line. The raw pointer stays valid as long as
        // that manager lives and must not be used after it.
        m_monitor = monitor.get();
        dependencies.fileMonitor = std::move(monitor);
        auto editor = std::make_unique<FakeEditorOpener>(m_opened);
        m_editor = editor.get();
        dependencies.editorOpener = std::move(editor);
        // The watcher's reloads are read on the executor's serial queue, as the application reads them
        // on a thread of their own.
        dependencies.loadQueue = std::shared_ptr<SerialExecutor>(&m_executor.serial(), [](SerialExecutor *) {});
        return std::make_unique<ConfigManager>(std::move(dependencies));
    }

    static QStringList names(const QList<ConfigItem> &items)
    {
        QStringList result;
        for (const ConfigItem &item : items)
            result.append(item.name);
        return result;
    }

    // Shared by the managers a test makes one after another, so a path that openConfig() or
    // createConfig() stores here is still there for the next one.
    test::InMemoryUserDefaults m_defaults;
    // Runs nothing by itself: queued work waits for drain() or advance(), and timers wait for
    // advance() to move the clock.
    test::ManualExecutor m_executor;
    // lines() holds the plain status lines and messages(u"Config") the warnings of that category.
    // The two are separate, so a count of lines is not raised by a warning about the same failure.
    test::RecordingLogSink m_log;
    RecordingReloadHook m_hook;
    // Null until makeManager() has run; after that it is the way to simulate a change of the file.
    test::FakeConfigFileMonitor *m_monitor = nullptr;
    QStringList m_opened;
    FakeEditorOpener *m_editor = nullptr;
};

// Without a resolver there is nobody to ask, so the constructor writes and publishes the default
// at once and the test needs no drain().
TEST_F(ConfigManagerTest, FirstStartWritesAndPublishesTheDefaultConfiguration)
{
    auto manager = makeManager();

    EXPECT_EQ(m_log.lines(), QStringList { u"Config file not found at "_s + defaultPath() + u", creating default"_s });
    EXPECT_EQ(manager->currentConfigPath(), defaultPath());

    struct Expected
    {
        const char *name;
        QStringList keys;
        ItemType type;
        // Null for the groups, which have no action.
        const char *path;
    };
    const std::vector<Expected> expected {
        { "Chrome", { u"ctrl+j"_s, u"w"_s, u"g"_s }, ItemType::Action, "/Applications/Google Chrome.app" },
        { "Work", { u"ctrl+j"_s, u"w"_s }, ItemType::Group, nullptr },
        { "Finder", { u"ctrl+j"_s, u"s"_s, u"f"_s }, ItemType::Action, "/System/Library/CoreServices/Finder.app" },
        { "Terminal", { u"ctrl+j"_s, u"s"_s, u"t"_s }, ItemType::Action,
            "/System/Applications/Utilities/Terminal.app" },
        { "System", { u"ctrl+j"_s, u"s"_s }, ItemType::Group, nullptr },
        { "Rezuze Vuz", { u"ctrl+j"_s }, ItemType::Group, nullptr },
    };
    const QList<ConfigItem> items = manager->rootItems();
    // Fatal, because the loop indexes the expected table with the item's position.
    ASSERT_EQ(items.size(), qsizetype(expected.size()));
    for (qsizetype i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        const ConfigItem &item = items.at(i);
        EXPECT_EQ(item.name, QString::fromUtf8(expected[i].name));
        EXPECT_EQ(item.keys, expected[i].keys);
        EXPECT_EQ(item.type, expected[i].type);
        EXPECT_TRUE(item.isEnabled);
        EXPECT_FALSE(item.allowsPassthroughPrefix.has_value());
        // The ids are generated, so the table can't list them; it is enough that there is one.
        EXPECT_FALSE(item.id.isNull());
        if (expected[i].path) {
            ASSERT_TRUE(item.action.has_value());
            EXPECT_EQ(item.action->pluginID, u"core.application"_s);
            EXPECT_EQ(item.action->actionID, u"open"_s);
            EXPECT_EQ(item.action->params, (JSONObject { { u"path"_s, QString::fromUtf8(expected[i].path) } }));
        } else {
            EXPECT_FALSE(item.action.has_value());
        }
    }
    EXPECT_TRUE(manager->pluginSettings().isEmpty());

    const auto onDisk = ConfigFileDocument::decode(readFile(defaultPath()));
    ASSERT_TRUE(onDisk.isOk());
    EXPECT_EQ(onDisk.value().items, items);
    // The id is checked by itself, so that one lost or made anew on the way to the file shows
    // whatever the comparison of items covers.
    EXPECT_EQ(onDisk.value().items.at(0).id, items.at(0).id);
    // There is no earlier version to back up, so the backup starts as a copy of the file itself.
    EXPECT_EQ(readFile(defaultPath() + u".bak"_s), readFile(defaultPath()));
    EXPECT_TRUE(m_hook.calls.isEmpty()) << "a default written at first start is published without the hook";
}

TEST_F(ConfigManagerTest, FirstStartPutsInstalledApplicationsInPlaceOfTheDefaultPaths)
{
    QStringList asked;
    // The answer has three parts: path, name and a reason for trouble. A path with an empty reason
    // replaces the example, and no answer at all keeps the example as it is.
    auto manager = makeManager(nullptr, [&asked](const QString &path) -> std::optional<DefaultApplication> {
        asked.append(path);
        if (path == u"/Applications/Google Chrome.app")
            return DefaultApplication { u"/usr/share/applications/firefox-esr.desktop"_s, u"Firefox ESR"_s, QString() };
        if (path == u"/System/Applications/Utilities/Terminal.app")
            return DefaultApplication { u"/usr/share/applications/xterm.desktop"_s, u"XTerm"_s, QString() };
        return std::nullopt;
    });
    // The resolver asks the desktop, which may take seconds: it runs on the load queue, and nothing
    // is published before it answered.
    EXPECT_TRUE(asked.isEmpty());
    // The default depends on the answers, so neither the items nor the file may appear before the
    // load queue has run.
    EXPECT_TRUE(manager->rootItems().isEmpty());
    EXPECT_FALSE(QFile::exists(defaultPath()));
    m_executor.drain();

    // Only the three action items are asked about, in file order; groups have no path to resolve.
    EXPECT_EQ(asked,
        (QStringList { u"/Applications/Google Chrome.app"_s, u"/System/Library/CoreServices/Finder.app"_s,
            u"/System/Applications/Utilities/Terminal.app"_s }));
    const QList<ConfigItem> items = manager->rootItems();
    // A found application replaces the name along with the path: the Chrome item becomes "Firefox
    // ESR". Finder got no answer and keeps both.
    EXPECT_EQ(names(items),
        (QStringList { u"Firefox ESR"_s, u"Work"_s, u"Finder"_s, u"XTerm"_s, u"System"_s, u"Rezuze Vuz"_s }));
    // Reads the action without checking for one, so it may be used only for the positions of
    // action items, here 0, 2 and 3.
    const auto pathOf = [&items](qsizetype index) { return items.at(index).action->params.value(u"path"_s); };
    EXPECT_EQ(pathOf(0), JSONValue(u"/usr/share/applications/firefox-esr.desktop"_s));
    EXPECT_EQ(pathOf(2), JSONValue(u"/System/Library/CoreServices/Finder.app"_s)) << "an unknown path: kept";
    EXPECT_EQ(pathOf(3), JSONValue(u"/usr/share/applications/xterm.desktop"_s));
    // The trigger stays that of the example, whatever application takes its place.
    EXPECT_EQ(items.at(3).keys, (QStringList { u"ctrl+j"_s, u"s"_s, u"t"_s }));
    const auto onDisk = ConfigFileDocument::decode(readFile(defaultPath()));
    ASSERT_TRUE(onDisk.isOk());
    EXPECT_EQ(onDisk.value().items, items);
    EXPECT_EQ(m_log.lines().size(), 1) << "installed applications need no word";
}

// The three parts of an answer decide what happens: an empty path with a reason leaves the item
// out, a path with a reason keeps the item and logs the reason, and a path without a reason is
// silent.
TEST_F(ConfigManagerTest, FirstStartLeavesOutWhatNothingHereOpensAndSaysWhich)
{
    struct Row
    {
        const char *name;
        /// What the resolver answers for the browser, the file manager and the terminal.
        std::optional<DefaultApplication> browser, files, terminal;
        // Names expected in the published list, in file order after the removals.
        QStringList names;
        // Lines expected after "creating default". Removed or limited items come first, in file
        // order, and emptied groups follow: Work stands before Finder in the table, yet its line
        // comes after Finder's, because its emptiness is known only once its member is gone.
        QStringList lines;
    };
    const DefaultApplication noBrowser { QString(), u"Web Browser"_s, u"no web browser is installed"_s };
    const DefaultApplication home { u"/home/me"_s, u"Home Folder"_s, u"no file manager is installed"_s };
    const DefaultApplication noTerminal { QString(), u"Terminal"_s, u"no terminal is installed"_s };
    const DefaultApplication xterm { u"/usr/share/applications/xterm.desktop"_s, u"XTerm"_s, QString() };
    const DefaultApplication firefox { u"/usr/share/applications/firefox.desktop"_s, u"Firefox"_s, QString() };
    // Appears in each row, because the file manager's answer is the same in all of them.
    const QString homeLine = u"Example \"Home Folder\" (ctrl+j s f) opens /home/me: no file manager is installed"_s;
    const std::vector<Row> rows {
        { "no browser: its item and the group it leaves empty go", noBrowser, home, xterm,
            { u"Home Folder"_s, u"XTerm"_s, u"System"_s, u"Rezuze Vuz"_s },
            { u"Example \"Web Browser\" (ctrl+j w g) left out: no web browser is installed"_s, homeLine,
                u"Example \"Work\" (ctrl+j w) left out: nothing is left in it"_s } },
        { "no terminal: System keeps the file manager's stand-in", firefox, home, noTerminal,
            { u"Firefox"_s, u"Work"_s, u"Home Folder"_s, u"System"_s, u"Rezuze Vuz"_s },
            { homeLine, u"Example \"Terminal\" (ctrl+j s t) left out: no terminal is installed"_s } },
        { "nothing at all but the home folder", noBrowser, home, noTerminal,
            { u"Home Folder"_s, u"System"_s, u"Rezuze Vuz"_s },
            { u"Example \"Web Browser\" (ctrl+j w g) left out: no web browser is installed"_s, homeLine,
                u"Example \"Terminal\" (ctrl+j s t) left out: no terminal is installed"_s,
                u"Example \"Work\" (ctrl+j w) left out: nothing is left in it"_s } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Makes the row a first start again; with the file of the row before, the manager would
        // load that and ask nothing.
        QFile::remove(defaultPath());
        // The log is not cleared between rows, so the comparison below starts at this position.
        const qsizetype earlierLines = m_log.lines().size();
        auto manager = makeManager(nullptr, [&row](const QString &path) -> std::optional<DefaultApplication> {
            if (path == u"/Applications/Google Chrome.app")
                return row.browser;
            if (path == u"/System/Library/CoreServices/Finder.app")
                return row.files;
            // The remaining question is the one about the terminal, as the defaults have three
            // application paths.
            return row.terminal;
        });
        m_executor.drain();
        EXPECT_EQ(names(manager->rootItems()), row.names);
        for (const ConfigItem &item : manager->rootItems()) {
            // Each of the three questions got an answer, so no path of the original examples may
            // be left.
            if (item.action)
                EXPECT_FALSE(item.action->params.value(u"path"_s).toString().contains(u".app"_s));
        }
        EXPECT_EQ(m_log.lines().mid(earlierLines),
            QStringList { u"Config file not found at "_s + defaultPath() + u", creating default"_s } + row.lines);
    }
}

// Two things can happen between the question to the desktop and its answer: another load and a
// save. The first must not ask again, and the second must win over the examples.
TEST_F(ConfigManagerTest, FirstStartExamplesNeverGoOverAFileThatCameWhileTheDesktopWasAsked)
{
    int asked = 0;
    const DefaultApplicationResolver resolver = [&asked](const QString &) -> std::optional<DefaultApplication> {
        ++asked;
        return std::nullopt;
    };

    // The list's reload while the desktop is asked asks it no second time.
    auto manager = makeManager(nullptr, resolver);
    // The argument true asks for the default when the file is missing, as the list's Reload does.
    // It arrives while the constructor's question still waits on the load queue.
    manager->loadConfig(true);
    m_executor.drain();
    // Three application paths give three questions; asking again for the second load would make
    // six.
    EXPECT_EQ(asked, 3) << "one question per example path";
    EXPECT_EQ(manager->rootItems().size(), 6);

    // An item added in the window before the desktop answered is the file, and stays the file.
    QFile::remove(defaultPath());
    // The backup goes too, so the second manager finds nothing of the first one's.
    QFile::remove(defaultPath() + u".bak"_s);
    auto second = makeManager(nullptr, resolver);
    // Borrows the last default, a plain group on ctrl+j, as a valid item and renames it so that it
    // can be told from the examples.
    ConfigItem mine = ConfigManager::defaultItems().last();
    mine.name = u"Mine"_s;
    ASSERT_TRUE(second->saveConfig({ mine }, {}));
    const QByteArray saved = readFile(defaultPath());
    m_executor.drain();
    // The drain delivered the late answers. Neither the file, compared byte for byte, nor the
    // published list may have been replaced by the examples.
    EXPECT_EQ(readFile(defaultPath()), saved);
    EXPECT_EQ(names(second->rootItems()), QStringList { u"Mine"_s });
}

// A step is compared with typed keys in one fixed form: modifiers in the order cmd, ctrl, alt,
// shift, then the key's own name. Steps in another form are reported with the form that works, per
// item and step, and the file is left alone.
TEST_F(ConfigManagerTest, StepsThatNoTypedKeyMatchesAreNamedOnceWithTheFormThatWorks)
{
    // The last digit of each id is its number in the expected messages. "CTRL+J" and " s " are
    // here to show that case and surrounding spaces are accepted, and "Off" to show that a
    // disabled item is not reported although its modifiers are out of order.
    const QByteArray content = R"({"items": [
        {"id": "00000000-0000-4000-8000-000000000001", "name": "Hyper", "keys": ["ctrl+shift+alt+cmd+F13"],
         "type": "group"},
        {"id": "00000000-0000-4000-8000-000000000002", "name": "Run", "keys": ["ctrl+shift+alt+cmd+F13", "cmd+enter"],
         "type": "group"},
        {"id": "00000000-0000-4000-8000-000000000003", "name": "Upper", "keys": ["CTRL+J", " s "], "type": "group"},
        {"id": "00000000-0000-4000-8000-000000000004", "name": "Tap", "keys": ["cmd", "cmd+"], "type": "group"},
        {"id": "00000000-0000-4000-8000-000000000005", "name": "Typo", "keys": ["ctrl+jj"], "type": "group"},
        {"id": "00000000-0000-4000-8000-000000000006", "name": "Off", "keys": ["alt+ctrl+x"], "type": "group",
         "isEnabled": false}
    ], "pluginSettings": {}})";
    writeFile(defaultPath(), content);
    auto manager = makeManager();
    // Two further loads of the same content, each of which would repeat the warnings if they
    // weren't remembered. The list below still expects each of them once.
    manager->loadConfig(false);
    manager->loadConfig(true);

    // The placeholders are the name, the last digit of the id and the step. The remedy is appended
    // per case: "cmd+enter" becomes "cmd+return", "cmd+" becomes "cmd", and "ctrl+jj" has no
    // suggestion, since it names no known key.
    const QString prefix = u"Item \"%1\" (00000000-0000-4000-8000-00000000000%2): the step \"%3\" never matches a typed key"_s;
    EXPECT_EQ(m_log.messages(u"Config"_s),
        (QStringList {
            prefix.arg(u"Hyper"_s, u"1"_s, u"ctrl+shift+alt+cmd+F13"_s) + u"; write it as \"cmd+ctrl+alt+shift+f13\""_s,
            prefix.arg(u"Run"_s, u"2"_s, u"ctrl+shift+alt+cmd+F13"_s) + u"; write it as \"cmd+ctrl+alt+shift+f13\""_s,
            prefix.arg(u"Run"_s, u"2"_s, u"cmd+enter"_s) + u"; write it as \"cmd+return\""_s,
            prefix.arg(u"Tap"_s, u"4"_s, u"cmd+"_s) + u"; write it as \"cmd\""_s,
            prefix.arg(u"Typo"_s, u"5"_s, u"ctrl+jj"_s) + u": it names no single known key"_s,
        }));
    for (const auto &entry : m_log.entries()) {
        if (entry.category == u"Config") {
            EXPECT_EQ(entry.level, LogLevel::Warning);
        }
    }
    EXPECT_EQ(readFile(defaultPath()), content) << "the file is never rewritten for it";
    EXPECT_FALSE(QFile::exists(defaultPath() + u".bak"_s));
}

// At the start, a link without a file behind it counts as a missing file, so the default is
// written to where the link points.
TEST_F(ConfigManagerTest, ADanglingLinkIsAMissingFileAndTheDefaultIsWrittenThroughIt)
{
    QDir().mkpath(QFileInfo(defaultPath()).absolutePath());
    // The test creates neither this file nor its folder; writing the default has to make both.
    const QString target = QDir::home().filePath(u"dotfiles/pellix.json"_s);
    ASSERT_TRUE(QFile::link(target, defaultPath()));
    auto manager = makeManager();

    EXPECT_EQ(m_log.lines(), QStringList { u"Config file not found at "_s + defaultPath() + u", creating default"_s });
    EXPECT_EQ(manager->rootItems().size(), 6);
    // A save that put a new file in place of the path would turn the link into a regular file, and
    // the folder it points to would no longer get the changes.
    EXPECT_TRUE(QFileInfo(defaultPath()).isSymLink());
    EXPECT_EQ(readFile(target), readFile(defaultPath()));
    EXPECT_TRUE(ConfigFileDocument::decode(readFile(target)).isOk());
}

// A file that exists is applied within the constructor, so the items, the hook call and the watch
// are there without a drain().
TEST_F(ConfigManagerTest, LoadingAnExistingFileAppliesItAndTellsTheHook)
{
    writeFile(defaultPath(), kTwoItems);
    auto manager = makeManager();

    EXPECT_EQ(m_log.lines(), QStringList { u"Loaded 2 root items from config"_s });
    EXPECT_EQ(names(manager->rootItems()), (QStringList { u"Root"_s, u"Term"_s }));
    EXPECT_EQ(manager->pluginSettings().value(u"core.window"_s).value(u"gap"_s), JSONValue(4));
    // The start counts as a reload for the hook when a file was read, unlike the first start,
    // where the default is written.
    ASSERT_EQ(m_hook.calls.size(), 1);
    EXPECT_EQ(m_hook.calls.at(0).first, defaultPath());
    EXPECT_EQ(m_hook.calls.at(0).second, manager->pluginSettings());
    EXPECT_EQ(m_monitor->startedPaths, QStringList { defaultPath() });
}

// A file may hold just the array of items. It loads with empty plugin settings, and the first save
// turns it into an object with both keys.
TEST_F(ConfigManagerTest, ABareListLoadsAndIsSavedBackAsADocument)
{
    writeFile(defaultPath(), R"([{"name": "Root", "keys": ["ctrl+j"], "type": "group"}])");
    auto manager = makeManager();
    EXPECT_EQ(m_log.lines(), QStringList { u"Loaded 1 root items from config"_s });
    EXPECT_TRUE(manager->pluginSettings().isEmpty());

    // Saves the state unchanged, so the difference in the file comes from the format alone.
    ASSERT_TRUE(manager->saveConfig(manager->rootItems(), manager->pluginSettings()).isOk());
    const QJsonObject saved = QJsonDocument::fromJson(readFile(defaultPath())).object();
    EXPECT_EQ(saved.keys(), (QStringList { u"items"_s, u"pluginSettings"_s }));
    EXPECT_EQ(saved.value(u"items"_s).toArray().size(), 1);
}

struct BrokenRow
{
    const char *name;
    QByteArray content;
    // The start of the expected line; the decoder may add detail after it. The column is counted
    // from 1: the content of the first row has 11 characters, so the error is at column 12, just
    // past its end.
    QString printed;
};

// A failed load must not touch what is in use, and what the user wrote must survive the saves that
// follow, although the first save goes over the broken file.
TEST_F(ConfigManagerTest, ABrokenFileKeepsThePublishedStateAndSurvivesLaterSaves)
{
    const std::vector<BrokenRow> rows {
        { "not JSON", "{\"items\": [", u"Error loading config: line 1, column 12: not valid JSON"_s },
        { "document without pluginSettings", R"({"items": []})",
            u"Error loading config: pluginSettings: required key is missing"_s },
        { "item without a type", R"({"items": [{"name": "x", "keys": ["a"]}], "pluginSettings": {}})",
            u"Error loading config: items[0].type: required key is missing"_s },
        { "bare list with a bad item", R"([{"name": "x", "keys": "a", "type": "group"}])",
            u"Error loading config: [0].keys: expected an array of strings, found a string"_s },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the file, its backup and any kept copy, so a row can't find the leftovers of the
        // one before.
        QDir(QFileInfo(defaultPath()).absolutePath()).removeRecursively();
        writeFile(defaultPath(), kTwoItems);
        auto manager = makeManager();
        const QList<ConfigItem> published = manager->rootItems();
        m_log.clear();

        writeFile(defaultPath(), row.content);
        // Created after the start and before the failing load, so it counts that load's emissions
        // alone.
        EmissionCounter itemsChanged(manager.get(), &ConfigManager::rootItemsChanged);
        manager->loadConfig(false);
        ASSERT_EQ(m_log.lines().size(), 1);
        EXPECT_TRUE(m_log.lines().at(0).startsWith(row.printed)) << m_log.lines().at(0).toStdString();
        EXPECT_EQ(manager->rootItems(), published);
        EXPECT_EQ(itemsChanged.count(), 0);

        // Two saves later the unreadable content must still exist somewhere.
        m_log.clear();
        ASSERT_TRUE(manager->saveConfig(published, {}).isOk());
        // One backup holds one version. This second save replaces it with the result of the first,
        // so without a separate copy the broken content would be gone now.
        ASSERT_TRUE(manager->saveConfig(published.mid(1), {}).isOk());
        const QStringList lines = m_log.lines();
        // One line for two saves: the copy is made before the first, and by the second the file is
        // readable.
        ASSERT_EQ(lines.size(), 1) << lines.join(u" | "_s).toStdString();
        const QString prefix = u"Kept a copy of the unreadable config at "_s;
        ASSERT_TRUE(lines.at(0).startsWith(prefix));
        // The name of the copy is the manager's choice, so the test takes it from the message.
        const QString copy = lines.at(0).mid(prefix.size());
        EXPECT_EQ(QFileInfo(copy).absolutePath(), QFileInfo(defaultPath()).absolutePath());
        EXPECT_EQ(readFile(copy), row.content);
        EXPECT_NE(readFile(defaultPath() + u".bak"_s), row.content);
        // The second save left out the first of the two items, so Term alone remains.
        EXPECT_EQ(names(manager->rootItems()), QStringList { u"Term"_s });
    }
}

// The write comes before the publishing. If it fails, the items, the signals and the file all stay
// as they were, and the caller gets the reason.
TEST_F(ConfigManagerTest, AFailingSaveLeavesThePublishedStateUnchanged)
{
    writeFile(defaultPath(), kTwoItems);
    auto provider = std::make_unique<test::FakeConfigStorageProvider>(defaultPath());
    provider->files.insert(defaultPath(), kTwoItems);
    // The manager takes ownership below; this pointer is kept to set errors and look at the stored
    // files while the manager lives.
    test::FakeConfigStorageProvider *storage = provider.get();
    auto manager = makeManager(std::move(provider));
    const QList<ConfigItem> published = manager->rootItems();
    ASSERT_EQ(published.size(), 2);
    m_log.clear();

    // From here on writes fail. The parts are joined as action, path and reason, which gives the
    // single sentence compared below.
    storage->writeError = ConfigStorageProviderError::fileSystem(u"Could not write"_s, defaultPath(), u"Disk full"_s);
    EmissionCounter itemsChanged(manager.get(), &ConfigManager::rootItemsChanged);
    const ConfigResult saved = manager->saveConfig(published.mid(1), {});
    ASSERT_FALSE(saved.isOk());
    EXPECT_EQ(saved.error().description, u"Could not write "_s + defaultPath() + u": Disk full"_s);
    EXPECT_EQ(
        m_log.lines(), QStringList { u"Error saving config: Could not write "_s + defaultPath() + u": Disk full"_s });
    EXPECT_EQ(manager->rootItems(), published);
    // No emission either: listeners must not see an item list that was not stored.
    EXPECT_EQ(itemsChanged.count(), 0);
}

// An unreadable file is replaced only after a copy of it exists. When the copy can't be made, the
// save is refused before it writes.
TEST_F(ConfigManagerTest, NoSaveGoesOverAnUnreadableFileThatCouldNotBeKept)
{
    writeFile(defaultPath(), "{ broken");
    auto provider = std::make_unique<test::FakeConfigStorageProvider>(defaultPath());
    provider->files.insert(defaultPath(), "{ broken");
    test::FakeConfigStorageProvider *storage = provider.get();
    auto manager = makeManager(std::move(provider));
    // Nothing was loaded before the broken content, so there is no earlier state to stay in use.
    ASSERT_TRUE(manager->rootItems().isEmpty());
    m_log.clear();

    // Makes only the copying fail; a write would still succeed, so an empty list of writes shows
    // that none was tried.
    storage->preserveError = ConfigStorageProviderError::fileSystem(
        u"Could not keep a copy of"_s, defaultPath(), u"No space left on device"_s);
    const ConfigResult saved = manager->saveConfig(ConfigManager::defaultItems(), {});
    ASSERT_FALSE(saved.isOk());
    EXPECT_EQ(m_log.lines(),
        QStringList {
            u"Error saving config: Could not keep a copy of "_s + defaultPath() + u": No space left on device"_s });
    EXPECT_TRUE(storage->writes.isEmpty());
    EXPECT_TRUE(manager->rootItems().isEmpty());

    // Once the copy can be made, it is made once, before the first write only.
    storage->preserveError.reset();
    ASSERT_TRUE(manager->saveConfig(ConfigManager::defaultItems(), {}).isOk());
    ASSERT_TRUE(manager->saveConfig(ConfigManager::defaultItems(), {}).isOk());
    // Two saves but one copy, and the copy holds the broken text rather than the result of the
    // first save.
    EXPECT_EQ(storage->preservedCopies.size(), 1);
    EXPECT_EQ(storage->files.value(storage->preservedCopies.value(0)), QByteArray("{ broken"));
    EXPECT_EQ(storage->writes.size(), 2);
}

// The memory of a failed load has to end when its file is gone; otherwise a later save would keep
// a good file as an unreadable one.
TEST_F(ConfigManagerTest, AFileRemovedAfterAFailedLoadLeavesNothingToKeep)
{
    writeFile(defaultPath(), "{ broken");
    auto provider = std::make_unique<test::FakeConfigStorageProvider>(defaultPath());
    provider->files.insert(defaultPath(), "{ broken");
    test::FakeConfigStorageProvider *storage = provider.get();
    auto manager = makeManager(std::move(provider));
    // Taken away behind the manager's back, so the manager still remembers the failed load when
    // the first save comes.
    storage->files.remove(defaultPath());
    m_log.clear();

    // The first save writes a readable file; the second must not keep that one as "unreadable".
    ASSERT_TRUE(manager->saveConfig(ConfigManager::defaultItems(), {}).isOk());
    ASSERT_TRUE(manager->saveConfig(ConfigManager::defaultItems().mid(1), {}).isOk());
    EXPECT_TRUE(storage->preservedCopies.isEmpty());
    // No "Kept a copy" line and no error: these are two ordinary saves.
    EXPECT_TRUE(m_log.lines().isEmpty()) << m_log.lines().join(u" | "_s).toStdString();
}

// Goes through the same save as items do, so the file and the published state have to agree
// afterwards on both plugins and on the untouched items.
TEST_F(ConfigManagerTest, SetPluginSettingsReplacesOnlyThatPlugin)
{
    writeFile(defaultPath(), kTwoItems);
    auto manager = makeManager();
    ASSERT_TRUE(manager->setPluginSettings(u"core.shell"_s, { { u"terminal"_s, u"kitty"_s } }).isOk());

    const PluginSettings expected {
        { u"core.shell"_s, { { u"terminal"_s, u"kitty"_s } } },
        { u"core.window"_s, { { u"gap"_s, 4 } } },
    };
    EXPECT_EQ(manager->pluginSettings(), expected);
    const auto onDisk = ConfigFileDocument::decode(readFile(defaultPath()));
    ASSERT_TRUE(onDisk.isOk());
    EXPECT_EQ(onDisk.value().pluginSettings, expected);
    EXPECT_EQ(onDisk.value().items, manager->rootItems());
}

// With the test-runner variable set, loading and saving work as usual, but the file is not watched
// and the hook stays silent.
TEST_F(ConfigManagerTest, UnderATestRunnerNothingIsWatchedAndNoHookFires)
{
    // Declared before the manager, so the variable is set while the manager starts and is removed
    // only after the manager has been destroyed.
    TestRunnerEnvironment runner;
    writeFile(defaultPath(), kTwoItems);
    auto manager = makeManager();
    EXPECT_EQ(manager->rootItems().size(), 2);
    EXPECT_FALSE(manager->isFileWatchingEnabled());
    EXPECT_TRUE(m_monitor->startedPaths.isEmpty());
    EXPECT_TRUE(m_hook.calls.isEmpty());
    // Saving does not depend on the watch or the hook.
    ASSERT_TRUE(manager->saveConfig(manager->rootItems().mid(1), {}).isOk());
    EXPECT_EQ(manager->rootItems().size(), 1);
}

// The chosen file is read and checked before the switch. A refusal leaves the path, the items and
// the hook alone; a success moves the path, the stored choice and the watch together.
TEST_F(ConfigManagerTest, OpeningSwitchesOnlyToAValidConfiguration)
{
    writeFile(defaultPath(), kTwoItems);
    auto manager = makeManager();
    m_log.clear();
    m_hook.calls.clear();

    const QString invalid = QDir::home().filePath(u"other/invalid.json"_s);
    // Valid JSON with the wrong type for "items", so the refusal comes from the structure and not
    // from the parser.
    writeFile(invalid, R"({"items": "nope", "pluginSettings": {}})");
    const ConfigResult refused = manager->openConfig(invalid);
    ASSERT_FALSE(refused.isOk());
    EXPECT_EQ(refused.error().description, u"The selected file is not a valid Pellix! configuration: "_s + invalid);
    // The description names the file for the user, and the reason within the file is kept apart
    // from it.
    EXPECT_EQ(refused.error().failureReason, u"items: expected an array of items, found a string"_s);
    EXPECT_EQ(m_log.lines(), QStringList { u"Failed to open config: "_s + refused.error().description });

    const QString missing = QDir::home().filePath(u"other/missing.json"_s);
    EXPECT_EQ(manager->openConfig(missing).error().description, u"Config file not found at "_s + missing);
    EXPECT_EQ(manager->currentConfigPath(), defaultPath());
    // Covers both refusals above, the invalid file and the missing one.
    EXPECT_TRUE(m_hook.calls.isEmpty());

    const QString valid = QDir::home().filePath(u"other/valid.json"_s);
    writeFile(valid, R"([{"name": "Only", "keys": ["a"], "type": "group"}])");
    EmissionCounter pathChanged(manager.get(), &ConfigManager::currentConfigPathChanged);
    ASSERT_TRUE(manager->openConfig(valid).isOk());
    EXPECT_EQ(manager->currentConfigPath(), valid);
    EXPECT_EQ(pathChanged.count(), 1);
    EXPECT_EQ(names(manager->rootItems()), QStringList { u"Only"_s });
    // The choice is stored under this key. value_or() turns a missing entry into an empty string,
    // so the comparison fails instead of reading an empty optional.
    EXPECT_EQ(m_defaults.stringValue(u"customConfigPath"_s).value_or(QString()), valid);
    ASSERT_EQ(m_hook.calls.size(), 1);
    EXPECT_EQ(m_hook.calls.at(0).first, valid);
    // The watch has moved to the new file; last() is used because the list still holds the path
    // watched from the start.
    EXPECT_EQ(m_monitor->startedPaths.last(), valid);
}

// Creating must not overwrite, not even the file in use; a new path gets an empty document and
// becomes the active one.
TEST_F(ConfigManagerTest, CreatingRefusesAnExistingFileAndSwitchesToANewOne)
{
    writeFile(defaultPath(), kTwoItems);
    auto manager = makeManager();
    m_log.clear();

    const ConfigResult refused = manager->createConfig(defaultPath());
    ASSERT_FALSE(refused.isOk());
    const QString message = u"A file already exists at "_s + defaultPath() + u". Open it instead of creating it."_s;
    EXPECT_EQ(refused.error().description, message);
    EXPECT_EQ(m_log.lines(), QStringList { u"Failed to create config: "_s + message });
    EXPECT_EQ(manager->rootItems().size(), 2);

    // The test does not make this folder, so createConfig() has to.
    const QString fresh = QDir::home().filePath(u"new/config.json"_s);
    ASSERT_TRUE(manager->createConfig(fresh).isOk());
    const QJsonObject created = QJsonDocument::fromJson(readFile(fresh)).object();
    EXPECT_EQ(created.value(u"items"_s).toArray().size(), 0);
    // isObject() tells an empty object from a missing key; a document without pluginSettings would
    // be refused on the next load.
    EXPECT_TRUE(created.value(u"pluginSettings"_s).isObject());
    EXPECT_EQ(manager->currentConfigPath(), fresh);
    EXPECT_TRUE(manager->rootItems().isEmpty());
    EXPECT_EQ(m_defaults.stringValue(u"customConfigPath"_s).value_or(QString()), fresh);
    EXPECT_EQ(m_monitor->startedPaths.last(), fresh);
}

// Each event starts the wait of 0.5 s again, so a burst of writes leads to one reload after the
// last of them.
TEST_F(ConfigManagerTest, WatcherEventsAreDebouncedIntoOneReload)
{
    writeFile(defaultPath(), kTwoItems);
    auto manager = makeManager();
    m_log.clear();
    m_hook.calls.clear();

    for (int event = 0; event < 3; ++event) {
        // The events come at 0, 0.1 and 0.2 s, and the loop ends at 0.3 s. The reload is therefore
        // due at 0.7 s.
        m_monitor->fire();
        m_executor.drain();
        m_executor.advance(0.1);
    }
    EXPECT_TRUE(m_log.lines().isEmpty());
    // Brings the clock to 0.69 s, which is 0.49 s after the last event.
    m_executor.advance(0.39);
    EXPECT_TRUE(m_log.lines().isEmpty()) << "0.5 s after the last event has not passed yet";
    // Now 0.71 s, past the due time.
    m_executor.advance(0.02);
    EXPECT_EQ(m_log.lines(), QStringList { u"Loaded 2 root items from config"_s });
    EXPECT_EQ(m_hook.calls.size(), 1);
    EXPECT_TRUE(m_monitor->isWatching()) << "the reload re-arms the watch";

    // A missing file is waited for; the published state stays.
    QFile::remove(defaultPath());
    m_log.clear();
    // A watched reload does not write the default when the file is missing, unlike the start: an
    // editor may remove the file just before it puts the new one in place.
    m_monitor->fire();
    m_executor.drain();
    m_executor.advance(0.5);
    EXPECT_EQ(
        m_log.lines(), QStringList { u"Config file not found at "_s + defaultPath() + u", waiting for replacement"_s });
    EXPECT_EQ(manager->rootItems().size(), 2);

    // Switching files cancels a pending reload.
    m_monitor->fire();
    m_executor.drain();
    EXPECT_TRUE(manager->hasPendingReload());
    // A reload left over from the old file would apply to a path that is no longer active, so
    // switching has to drop it.
    const QString fresh = QDir::home().filePath(u"switch/config.json"_s);
    ASSERT_TRUE(manager->createConfig(fresh).isOk());
    EXPECT_FALSE(manager->hasPendingReload());
    m_log.clear();
    // Twice the waiting time, enough for the dropped reload to have shown itself.
    m_executor.advance(1.0);
    EXPECT_TRUE(m_log.lines().isEmpty());
}

// An editor saves the file; before the watcher's reload (0.5 s later) the user saves in the window.
struct RaceRow
{
    const char *name;
    /// The file as the editor leaves it, made from the file pellix read.
    std::function<QByteArray(QJsonObject)> edit;
    /// The in-app change, made on the published state.
    std::function<void(QList<ConfigItem> &, PluginSettings &)> change;
    /// Saved: the names in the file afterwards; empty for a refused save.
    QStringList savedNames;
    /// Refused: words of the reason given to the user.
    QString reason;
};

// Makes an item as it stands in the file. The steps are separated by a space: "ctrl+j t" gives the
// path ctrl+j, t. Without an id the entry has none, like one written by hand.
QJsonObject itemObject(const QString &name, const QString &keys, const QString &id = {})
{
    QJsonObject item { { u"name"_s, name }, { u"keys"_s, QJsonArray::fromStringList(keys.split(u' ')) },
        { u"type"_s, u"group"_s } };
    if (!id.isEmpty())
        item.insert(u"id"_s, id);
    return item;
}

// Works on its own copy of the document. value() returns a copy of the array too, so the edited
// array has to be put back before the text is made.
QByteArray withItems(QJsonObject document, const std::function<void(QJsonArray &)> &edit)
{
    QJsonArray items = document.value(u"items"_s).toArray();
    edit(items);
    document.insert(u"items"_s, items);
    return QJsonDocument(document).toJson();
}

// An item as the window adds one: unlike itemObject()'s default, it has an id of its own from the
// start.
ConfigItem groupItem(const QString &name, const QStringList &keys)
{
    ConfigItem item;
    item.id = QUuid::createUuid();
    item.name = name;
    item.keys = keys;
    item.type = ItemType::Group;
    return item;
}

// A save compares three states: what pellix last read, what the file holds now, and what the user
// wants. Changes to different items or plugins are combined. If both sides touched the same item,
// plugin or trigger, the save is refused and the file is left as it is.
TEST_F(ConfigManagerTest, ASaveNeverGoesOverAnEditMadeOutsideSinceTheLastRead)
{
    // These helpers return functions that the rows run later, so the returned lambdas capture the
    // texts by value.
    const auto renameItem = [](const QString &from, const QString &to) {
        return [from, to](QList<ConfigItem> &items, PluginSettings &) {
            for (ConfigItem &item : items)
                if (item.name == from)
                    item.name = to;
        };
    };
    const auto addItem = [](const QString &name, const QString &keys) {
        return [name, keys](QList<ConfigItem> &items, PluginSettings &) {
            items.append(groupItem(name, keys.split(u' ')));
        };
    };
    const auto addOnDisk = [](const QString &name, const QString &keys) {
        return [name, keys](QJsonObject document) {
            return withItems(document, [&](QJsonArray &items) { items.append(itemObject(name, keys)); });
        };
    };
    // The index is the position in kTwoItems: 0 is Root, which states an id, and 1 is Term, which
    // states none.
    const auto renameOnDisk = [](int index, const QString &to) {
        return [index, to](QJsonObject document) {
            return withItems(document, [&](QJsonArray &items) {
                QJsonObject item = items.at(index).toObject();
                // Replaces the name and leaves the other keys, an id included, so the entry still
                // counts as the same item.
                item.insert(u"name"_s, to);
                items.replace(index, item);
            });
        };
    };
    const auto giveIDOnDisk = [](int index, const QString &id) {
        return [index, id](QJsonObject document) {
            return withItems(document, [&](QJsonArray &items) {
                QJsonObject item = items.at(index).toObject();
                item.insert(u"id"_s, id);
                items.replace(index, item);
            });
        };
    };
    // A block copied in a text editor, its "id" kept.
    const auto copyOnDisk = [](int index, const QString &name, const QString &keys) {
        return [index, name, keys](QJsonObject document) {
            return withItems(document, [&](QJsonArray &items) {
                QJsonObject copy = items.at(index).toObject();
                copy.insert(u"name"_s, name);
                copy.insert(u"keys"_s, QJsonArray::fromStringList(keys.split(u' ')));
                items.append(copy);
            });
        };
    };
    // The combined list keeps the file's order and puts items added here at its end: Root renamed
    // to Apps outside and Web added here gives Apps, Term, Web.
    const std::vector<RaceRow> rows {
        { "an item added outside, the id-less one renamed here", addOnDisk(u"Mail"_s, u"ctrl+m"_s),
            renameItem(u"Term"_s, u"Terminal"_s), { u"Root"_s, u"Terminal"_s, u"Mail"_s }, {} },
        { "an item renamed outside, one added here", renameOnDisk(0, u"Apps"_s), addItem(u"Web"_s, u"ctrl+w"_s),
            { u"Apps"_s, u"Term"_s, u"Web"_s }, {} },
        { "plugin settings changed outside, an item deleted here",
            [](QJsonObject document) {
                // Replaces the whole settings object, so core.window is gone from the file as
                // well. Neither plugin was touched here, and the file's version is taken.
                document.insert(u"pluginSettings"_s, QJsonObject { { u"core.shell"_s, QJsonObject { { u"terminal"_s, u"kitty"_s } } } });
                return QJsonDocument(document).toJson();
            },
            [](QList<ConfigItem> &items, PluginSettings &) { items.removeFirst(); }, { u"Term"_s }, {} },
        { "the id-less item given an id outside, the other one renamed here",
            giveIDOnDisk(1, u"3F2504E0-4F89-41D3-9A0C-0305E82C3301"_s), renameItem(u"Root"_s, u"Start"_s),
            { u"Start"_s, u"Term"_s }, {} },
        { "an item copied outside with its id, the first one renamed here", copyOnDisk(0, u"Apps"_s, u"ctrl+a"_s),
            renameItem(u"Root"_s, u"Start"_s), { u"Start"_s, u"Term"_s, u"Apps"_s }, {} },
        { "an item copied outside with its id, the first one deleted here", copyOnDisk(0, u"Apps"_s, u"ctrl+a"_s),
            [](QList<ConfigItem> &items, PluginSettings &) { items.removeFirst(); }, { u"Term"_s, u"Apps"_s }, {} },
        { "only the layout changed outside", [](QJsonObject document) { return QJsonDocument(document).toJson(QJsonDocument::Compact); },
            addItem(u"Web"_s, u"ctrl+w"_s), { u"Root"_s, u"Term"_s, u"Web"_s }, {} },
        { "the same item renamed on both sides", renameOnDisk(0, u"Apps"_s), renameItem(u"Root"_s, u"Start"_s), {},
            u"\"Start\" was changed there as well"_s },
        { "an item changed outside is deleted here", renameOnDisk(0, u"Apps"_s),
            [](QList<ConfigItem> &items, PluginSettings &) { items.removeFirst(); }, {},
            u"\"Root\" was changed there, and your change deletes it"_s },
        { "an item deleted outside is renamed here",
            [](QJsonObject document) { return withItems(document, [](QJsonArray &items) { items.removeAt(1); }); },
            renameItem(u"Term"_s, u"Terminal"_s), {}, u"\"Term\" was deleted there"_s },
        { "both sides add the same trigger", addOnDisk(u"Mail"_s, u"ctrl+m"_s), addItem(u"Music"_s, u"ctrl+m"_s), {},
            u"the trigger ctrl+m of \"Music\" is now used there by \"Mail\""_s },
        { "a plugin's settings changed on both sides",
            [](QJsonObject document) {
                // The file now says gap 8 and the user's change says 2, where pellix had read 4.
                // There is no way to keep both, so the save is refused.
                document.insert(u"pluginSettings"_s, QJsonObject { { u"core.window"_s, QJsonObject { { u"gap"_s, 8 } } } });
                return QJsonDocument(document).toJson();
            },
            [](QList<ConfigItem> &, PluginSettings &settings) { settings.insert(u"core.window"_s, { { u"gap"_s, 2 } }); },
            {}, u"the settings of core.window were changed there as well"_s },
        { "the file is broken outside", [](QJsonObject) { return QByteArray("{\"items\": ["); },
            addItem(u"Web"_s, u"ctrl+w"_s), {}, u"is no valid configuration now"_s },
    };

    for (const RaceRow &row : rows) {
        SCOPED_TRACE(row.name);
        // A backup left by the row before would spoil the comparison of the .bak file below.
        QDir(QFileInfo(defaultPath()).absolutePath()).removeRecursively();
        writeFile(defaultPath(), kTwoItems);
        auto manager = makeManager();
        // Made from the text the manager has just read, so the difference between the two is
        // exactly the row's edit.
        const QByteArray edited = row.edit(QJsonDocument::fromJson(kTwoItems).object());

        // The editor's save is seen, but its reload is still 0.2 s away.
        writeFile(defaultPath(), edited);
        m_monitor->fire();
        m_executor.drain();
        // Leaves 0.2 s of the 0.5 s wait: the manager knows of an event but has not read the edit,
        // and that is the state in which the save arrives.
        m_executor.advance(0.3);
        m_log.clear();
        m_hook.calls.clear();

        // Still the state from before the edit, just as the window would show it.
        QList<ConfigItem> items = manager->rootItems();
        PluginSettings settings = manager->pluginSettings();
        row.change(items, settings);
        const ConfigResult saved = manager->saveConfig(items, settings);

        // Names after the save mean it was accepted; an empty list means it was refused, and the
        // reason is checked instead.
        if (!row.savedNames.isEmpty()) {
            ASSERT_TRUE(saved.isOk()) << saved.error().description.toStdString();
            const auto onDisk = decodeConfigData(readFile(defaultPath()));
            ASSERT_TRUE(onDisk.isOk());
            EXPECT_EQ(names(onDisk.value().items), row.savedNames);
            EXPECT_EQ(names(manager->rootItems()), row.savedNames);
            EXPECT_EQ(onDisk.value().pluginSettings, manager->pluginSettings());
            EXPECT_EQ(readFile(defaultPath() + u".bak"_s), edited) << "the edit is the previous version";
            // An id the file states stays the first item's with it, and each item has its own.
            QSet<QString> statedBefore;
            for (const QJsonValue &value : QJsonDocument::fromJson(edited).object().value(u"items"_s).toArray()) {
                const QJsonObject stated = value.toObject();
                const QString id = stated.value(u"id"_s).toString();
                // Items are matched by name, so one renamed here is not looked at in this loop.
                // The id in the file must equal the stated one exactly when no earlier entry
                // stated it. With Root copied to Apps, Root keeps the id and Apps must have
                // another, even when the change here deletes Root.
                for (const ConfigItem &item : onDisk.value().items)
                    if (!id.isEmpty() && item.name == stated.value(u"name"_s).toString())
                        EXPECT_EQ(uuidText(item.id) == id, !statedBefore.contains(id)) << item.name.toStdString();
                statedBefore.insert(id);
            }
            QSet<QUuid> ids;
            for (const ConfigItem &item : onDisk.value().items)
                ids.insert(item.id);
            // A set drops repeated ids, so equal sizes mean that no two items share one.
            EXPECT_EQ(ids.size(), onDisk.value().items.size());
        } else {
            ASSERT_FALSE(saved.isOk());
            EXPECT_EQ(saved.error().kind, ConfigError::Kind::ChangedOnDisk);
            EXPECT_TRUE(saved.error().description.contains(row.reason)) << saved.error().description.toStdString();
            EXPECT_TRUE(saved.error().description.contains(u"your change was not saved"_s));
            EXPECT_EQ(readFile(defaultPath()), edited) << "the user's file is kept as it is";
            // The row that breaks the file can't be decoded, so it is checked through loadError()
            // instead.
            const auto onDisk = decodeConfigData(edited);
            if (onDisk) {
                EXPECT_EQ(manager->rootItems(), onDisk.value().items) << "what pellix shows is the file";
                EXPECT_EQ(manager->pluginSettings(), onDisk.value().pluginSettings);
            } else {
                EXPECT_FALSE(manager->loadError().isEmpty());
            }
            // The refused save also reads the changed file, which may write lines of its own
            // first; hence the last line.
            EXPECT_EQ(m_log.lines().last(), u"Error saving config: "_s + saved.error().description);
        }

        // The watcher's reload then finds what was saved: nothing changes any more.
        const QList<ConfigItem> published = manager->rootItems();
        // More than the 0.2 s that were left, so the reload that was waiting has run by now.
        m_executor.advance(0.5);
        EXPECT_EQ(manager->rootItems(), published);
        EXPECT_FALSE(manager->hasPendingReload());
    }
}

TEST_F(ConfigManagerTest, OnlyItemsTheFileGivesNoIDTakeTheIDOfAnEqualItemReadBefore)
{
    // A hand-written file: ids only where the user wrote them. Each read gives the others fresh ids,
    // so an editor open on one of them would lose it at the next reload.
    writeFile(defaultPath(), R"({"items": [
        {"id": "0E7C4A57-3B5D-4C9B-9F6A-1A2B3C4D5E6F", "name": "Root", "keys": ["ctrl+j"], "type": "group"},
        {"name": "Term", "keys": ["ctrl+j", "t"], "type": "group"},
        {"name": "Mail", "keys": ["ctrl+j", "m"], "type": "group"}
    ], "pluginSettings": {}})");
    auto manager = makeManager();
    // Term and Mail have no id in the file; the ones seen here were given at this read and are
    // what the next read is compared with.
    const QList<ConfigItem> first = manager->rootItems();
    ASSERT_EQ(names(first), (QStringList { u"Root"_s, u"Term"_s, u"Mail"_s }));

    writeFile(defaultPath(), R"({"items": [
        {"id": "0E7C4A57-3B5D-4C9B-9F6A-1A2B3C4D5E6F", "name": "Root", "keys": ["ctrl+j"], "type": "group"},
        {"name": "Term", "keys": ["ctrl+j", "t"], "type": "group"},
        {"name": "Post", "keys": ["ctrl+j", "m"], "type": "group"},
        {"name": "Web", "keys": ["ctrl+j", "w"], "type": "group"}
    ], "pluginSettings": {}})");
    m_monitor->fire();
    m_executor.drain();
    m_executor.advance(0.5);
    const QList<ConfigItem> second = manager->rootItems();
    ASSERT_EQ(names(second), (QStringList { u"Root"_s, u"Term"_s, u"Post"_s, u"Web"_s }));
    // Stated in the file both times, so it does not depend on any matching.
    EXPECT_EQ(second.at(0).id, first.at(0).id);
    EXPECT_EQ(second.at(1).id, first.at(1).id) << "unchanged, so the same item";
    // Post has the keys Mail had, but equal keys are not enough: the name differs, so it gets a
    // new id.
    EXPECT_NE(second.at(2).id, first.at(2).id) << "edited outside: not taken for the item read before";
    // Mail's old id must not be handed to the newly added item either.
    EXPECT_NE(second.at(3).id, first.at(2).id);

    // Ids the file states are the items' own, though the items are as they were (a script that
    // writes the file anew gives new ones): the next save writes them, not the ones read before.
    writeFile(defaultPath(), R"({"items": [
        {"id": "3F2504E0-4F89-41D3-9A0C-0305E82C3301", "name": "Root", "keys": ["ctrl+j"], "type": "group"},
        {"id": "9B2D3C1E-6A7F-4E21-8C5B-2F1A0D9E8C7B", "name": "Term", "keys": ["ctrl+j", "t"], "type": "group"},
        {"name": "Post", "keys": ["ctrl+j", "m"], "type": "group"}
    ], "pluginSettings": {}})");
    m_monitor->fire();
    m_executor.drain();
    m_executor.advance(0.5);
    const QList<ConfigItem> third = manager->rootItems();
    ASSERT_EQ(names(third), (QStringList { u"Root"_s, u"Term"_s, u"Post"_s }));
    EXPECT_EQ(uuidText(third.at(0).id), u"3F2504E0-4F89-41D3-9A0C-0305E82C3301"_s);
    EXPECT_EQ(uuidText(third.at(1).id), u"9B2D3C1E-6A7F-4E21-8C5B-2F1A0D9E8C7B"_s);
    EXPECT_EQ(third.at(2).id, second.at(2).id) << "still without an id in the file: the same item";
    // The next save has to write the ids the file stated, so the saved text is searched for both
    // of them.
    ASSERT_TRUE(manager->saveConfig(third, manager->pluginSettings()).isOk());
    const QByteArray saved = readFile(defaultPath());
    EXPECT_TRUE(saved.contains("3F2504E0-4F89-41D3-9A0C-0305E82C3301")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("9B2D3C1E-6A7F-4E21-8C5B-2F1A0D9E8C7B")) << saved.toStdString();
    // Root's id from the first read was replaced by the one in the file and must not come back
    // through the save.
    EXPECT_FALSE(saved.contains(uuidText(first.at(0).id).toUtf8())) << saved.toStdString();
}

// A block copied in a text editor keeps its "id": however the file is read, the later item gets an
// id of its own, said once per read, the first keeps the id, and the next save writes the new one.
TEST_F(ConfigManagerTest, AnIDRepeatedInTheFileIsRenewedForTheLaterItem)
{
    const QString root = u"0E7C4A57-3B5D-4C9B-9F6A-1A2B3C4D5E6F"_s;
    const QString shared = u"3F2504E0-4F89-41D3-9A0C-0305E82C3301"_s;
    const QString other = u"9B2D3C1E-6A7F-4E21-8C5B-2F1A0D9E8C7B"_s;
    // The second marker appears twice, and arg() fills in both places, which gives the two entries
    // with the same id.
    const QByteArray twins = QStringLiteral(R"({"items": [
        {"id": "%1", "name": "Root", "keys": ["ctrl+j"], "type": "group"},
        {"id": "%2", "name": "Twin1", "keys": ["ctrl+j", "a"], "type": "group"},
        {"id": "%2", "name": "Twin2", "keys": ["ctrl+j", "b"], "type": "group"},
        {"id": "%3", "name": "Other", "keys": ["ctrl+j", "c"], "type": "group"}
    ], "pluginSettings": {}})")
                                 .arg(root, shared, other)
                                 .toUtf8();
    const QString twinsPath = QDir::home().filePath(u"twins/config.json"_s);
    // Reads m_monitor when it is called, so it works on the manager made last, also inside the
    // rows below.
    const auto reload = [this] {
        m_monitor->fire();
        m_executor.drain();
        m_executor.advance(0.5);
    };
    // Three ways a file can come in. The row that opens another file stands last, because
    // openConfig() stores its path in m_defaults, which the rows share.
    const struct
    {
        const char *name;
        std::function<std::unique_ptr<ConfigManager>()> read;
    } rows[] = {
        { "read at the start",
            [&] {
                writeFile(defaultPath(), twins);
                return makeManager();
            } },
        { "reloaded after an edit",
            [&] {
                // Starts with other content, so the repeated id arrives through the watcher's
                // reload and not at the start.
                writeFile(defaultPath(), kTwoItems);
                auto manager = makeManager();
                writeFile(defaultPath(), twins);
                reload();
                return manager;
            } },
        { "opened",
            [&] {
                auto manager = makeManager();
                writeFile(twinsPath, twins);
                EXPECT_TRUE(manager->openConfig(twinsPath).isOk());
                return manager;
            } },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QDir(QFileInfo(defaultPath()).absolutePath()).removeRecursively();
        // Both places are cleared, whichever of them the next row uses.
        QDir(QFileInfo(twinsPath).absolutePath()).removeRecursively();
        m_log.clear();
        auto manager = row.read();
        // The opened row works on another file than the default, so the rest of the loop asks the
        // manager for the path.
        const QString path = manager->currentConfigPath();
        const QList<ConfigItem> items = manager->rootItems();
        ASSERT_EQ(names(items), (QStringList { u"Root"_s, u"Twin1"_s, u"Twin2"_s, u"Other"_s }));
        EXPECT_EQ(items.at(1).keys, (QStringList { u"ctrl+j"_s, u"a"_s }));
        EXPECT_EQ(items.at(2).keys, (QStringList { u"ctrl+j"_s, u"b"_s }));
        // Plain text, so a failed comparison prints readable ids.
        const auto text = [](const QUuid &id) { return uuidText(id).toStdString(); };
        EXPECT_EQ(text(items.at(0).id), root.toStdString());
        EXPECT_EQ(text(items.at(1).id), shared.toStdString()) << "the first item with the id keeps it";
        EXPECT_EQ(text(items.at(3).id), other.toStdString());
        const QUuid renewed = items.at(2).id;
        EXPECT_FALSE(renewed.isNull());
        EXPECT_EQ(QSet<QUuid>({ items.at(0).id, items.at(1).id, renewed, items.at(3).id }).size(), 4) << text(renewed);
        // The message names the item, its trigger and both ids. The new id is random, so the line
        // is put together from what the manager published.
        const QString said
            = u"Renewed the ids of 1 item that repeated an earlier item's id in config: \"Twin2\" (ctrl+j b) "_s
            + shared + u" -> "_s + uuidText(renewed);
        const auto printed = [this] { return m_log.lines().join(u'\n').toStdString(); };
        EXPECT_EQ(m_log.lines().count(said), 1) << printed();

        // Read again before any save, the file still repeats the id: the later item is still the
        // item it was, so an editor open on it finds it.
        m_log.clear();
        writeFile(path, twins);
        reload();
        EXPECT_EQ(manager->rootItems().at(2).id, renewed);
        EXPECT_EQ(m_log.lines(), (QStringList { u"Loaded 4 root items from config"_s, said })) << printed();

        ASSERT_TRUE(manager->saveConfig(manager->rootItems(), manager->pluginSettings()).isOk());
        const QByteArray saved = readFile(path);
        // Once, for Twin1: the save has written the new id for Twin2, so the file no longer
        // repeats it.
        EXPECT_EQ(saved.count(shared.toUtf8()), 1) << saved.toStdString();
        EXPECT_TRUE(saved.contains(uuidText(renewed).toUtf8())) << saved.toStdString();
        m_log.clear();
        reload();
        EXPECT_EQ(manager->rootItems().at(2).id, renewed);
        // After the save the ids are distinct, so loading has nothing to renew and says nothing
        // about it.
        EXPECT_EQ(m_log.lines(), QStringList { u"Loaded 4 root items from config"_s }) << printed();
    }
}

// The read runs on the load queue and its result comes back through the main queue. Between the
// two, a save, a switch of files or the end of the manager can make the result out of date, and it
// must then be dropped.
TEST_F(ConfigManagerTest, AReloadIsReadOffTheMainThreadAndGivesWayToWhatChangedMeanwhile)
{
    writeFile(defaultPath(), kTwoItems);
    auto manager = makeManager();
    const QList<ConfigItem> loaded = manager->rootItems();
    m_log.clear();

    // An editor adds an item. The reload's read waits on the load queue; the main thread has
    // nothing left to do, and what it publishes stays as it was.
    m_executor.serial().stalled = true;
    const QJsonObject first = QJsonDocument::fromJson(kTwoItems).object();
    writeFile(
        defaultPath(), withItems(first, [](QJsonArray &items) { items.append(itemObject(u"Web"_s, u"ctrl+w"_s)); }));
    m_monitor->fire();
    m_executor.advance(0.5);
    EXPECT_TRUE(manager->hasPendingReload());
    // The 0.5 s have passed and the main thread has handed over the read; nothing has been read
    // yet.
    EXPECT_EQ(m_executor.serial().m_tasks.size(), 1U) << "the read waits on the load queue";
    EXPECT_EQ(manager->rootItems(), loaded);
    EXPECT_TRUE(m_log.lines().isEmpty());

    // The read is done; the main thread has not taken its result yet when the user saves. The save
    // takes the edit in (it checks the file), and the read from before it is not applied over it:
    // the file is read again.
    const Task read = std::move(m_executor.serial().m_tasks.front());
    m_executor.serial().m_tasks.pop_front();
    read();
    QList<ConfigItem> items = manager->rootItems();
    // The list doesn't contain Web, since that edit has not been applied; the save finds it in the
    // file.
    items.append(groupItem(u"Mail"_s, { u"ctrl+m"_s }));
    ASSERT_TRUE(manager->saveConfig(items, manager->pluginSettings()).isOk());
    const QStringList saved = names(decodeConfigData(readFile(defaultPath())).value().items);
    // Root and Term from before, Web from the editor and Mail from the user.
    ASSERT_EQ(saved.size(), 4);
    EXPECT_EQ(names(manager->rootItems()), saved);
    m_executor.serial().stalled = false;
    m_log.clear();
    // Delivers the old result, which holds three items. It must be discarded and the file read
    // once more.
    m_executor.drain();
    EXPECT_EQ(names(manager->rootItems()), saved) << "the read from before the save replaced it";
    // Exactly one load is logged, and it has four items, so the outdated read left no trace.
    EXPECT_EQ(m_log.lines(), QStringList { u"Loaded 4 root items from config"_s });
    EXPECT_FALSE(manager->hasPendingReload());
    // The version a save checks is the file's: the next save finds nothing changed outside.
    m_log.clear();
    ASSERT_TRUE(manager->saveConfig(manager->rootItems(), manager->pluginSettings()).isOk());
    EXPECT_TRUE(m_log.lines().isEmpty()) << m_log.lines().join(u'\n').toStdString();

    // A switch to another file drops the read of the one before; so does the store's end.
    m_executor.serial().stalled = true;
    m_monitor->fire();
    m_executor.advance(0.5);
    ASSERT_TRUE(manager->createConfig(QDir::home().filePath(u"other/config.json"_s)).isOk());
    EXPECT_FALSE(manager->hasPendingReload());
    m_executor.serial().stalled = false;
    m_executor.drain();
    // The new file is empty; the items of the old one would show up here if its read were applied.
    EXPECT_TRUE(manager->rootItems().isEmpty());
    m_executor.serial().stalled = true;
    m_monitor->fire();
    m_executor.advance(0.5);
    // The manager goes while a read is queued. The drain below runs what is left, which must not
    // touch the destroyed object.
    manager.reset();
    m_executor.serial().stalled = false;
    m_executor.drain();
}

// Cancelling has to reach a read that is already done and whose result merely waits on the main
// queue; stopping the timer or the task would come too late for it.
TEST_F(ConfigManagerTest, AWatcherReadCancelledAfterItWasDoneIsNeverApplied)
{
    writeFile(defaultPath(), kTwoItems);
    auto manager = makeManager();
    const QJsonObject first = QJsonDocument::fromJson(kTwoItems).object();

    // The watcher's read of an edit is done and its result waits on the main queue when the user
    // chooses Reload, after a second edit.
    m_executor.serial().stalled = true;
    writeFile(
        defaultPath(), withItems(first, [](QJsonArray &items) { items.append(itemObject(u"Web"_s, u"ctrl+w"_s)); }));
    m_monitor->fire();
    m_executor.advance(0.5);
    // Fatal, since front() on an empty queue is undefined.
    ASSERT_EQ(m_executor.serial().m_tasks.size(), 1U);
    const Task read = std::move(m_executor.serial().m_tasks.front());
    m_executor.serial().m_tasks.pop_front();
    read();
    // The file moves on once more, so the result in the queue has three items while the file has
    // four.
    writeFile(defaultPath(), withItems(first, [](QJsonArray &items) {
        items.append(itemObject(u"Web"_s, u"ctrl+w"_s));
        items.append(itemObject(u"Mail"_s, u"ctrl+m"_s));
    }));
    m_log.clear();
    // Cancel first, then load directly: the load reads the file as it is now, and the earlier
    // result must not follow it.
    manager->cancelPendingReload();
    manager->loadConfig(true);
    const QStringList loaded { u"Root"_s, u"Term"_s, u"Web"_s, u"Mail"_s };
    EXPECT_EQ(names(manager->rootItems()), loaded);

    m_executor.serial().stalled = false;
    // Delivers the cancelled result and gives a forgotten timer time to fire.
    m_executor.advance(1.0);
    EXPECT_EQ(names(manager->rootItems()), loaded);
    EXPECT_EQ(m_log.lines(), QStringList { u"Loaded 4 root items from config"_s }) << "the cancelled read came back";
    EXPECT_FALSE(manager->hasPendingReload());

    // The same with a further edit seen meanwhile: only the read that follows it is applied.
    m_executor.serial().stalled = true;
    // This read finds two items, and the edit after it has three, so the published names tell
    // which of the reads was applied.
    writeFile(defaultPath(), kTwoItems);
    m_monitor->fire();
    m_executor.advance(0.5);
    ASSERT_EQ(m_executor.serial().m_tasks.size(), 1U);
    const Task stale = std::move(m_executor.serial().m_tasks.front());
    m_executor.serial().m_tasks.pop_front();
    stale();
    writeFile(
        defaultPath(), withItems(first, [](QJsonArray &items) { items.append(itemObject(u"Web"_s, u"ctrl+w"_s)); }));
    m_log.clear();
    // Starts a new wait as an event of the watcher would, which makes the finished read out of
    // date.
    manager->scheduleReload();
    m_executor.serial().stalled = false;
    // The old result has been delivered by now, but the new wait has 0.1 s to go, so the list from
    // before must still be published.
    m_executor.advance(0.4);
    EXPECT_EQ(names(manager->rootItems()), loaded) << "the read of the edit before applied";
    // Completes the 0.5 s; the read that follows sees the latest file.
    m_executor.advance(0.1);
    EXPECT_EQ(names(manager->rootItems()), (QStringList { u"Root"_s, u"Term"_s, u"Web"_s }));
    EXPECT_EQ(m_log.lines(), QStringList { u"Loaded 3 root items from config"_s });
}

TEST_F(ConfigManagerTest, AFileDeletedOrCreatedOutsideBeforeASave)
{
    // Deleted since the last read: nothing of anybody's is left, the whole state is written.
    writeFile(defaultPath(), kTwoItems);
    auto manager = makeManager();
    // No event is fired, so the manager learns of the deletion only when the save looks at the
    // file.
    QFile::remove(defaultPath());
    QList<ConfigItem> items = manager->rootItems();
    items.append(groupItem(u"Web"_s, { u"ctrl+w"_s }));
    ASSERT_TRUE(manager->saveConfig(items, manager->pluginSettings()).isOk());
    EXPECT_EQ(names(decodeConfigData(readFile(defaultPath())).value().items),
        (QStringList { u"Root"_s, u"Term"_s, u"Web"_s }));

    // Missing at the last read, then written by someone else: it is not replaced.
    QFile::remove(defaultPath());
    // With false, a missing file is noted and no default is written. The items in use stay, but
    // the file last seen is now "none".
    manager->loadConfig(false);
    const QByteArray theirs = QJsonDocument(QJsonObject { { u"items"_s, QJsonArray { itemObject(u"Mine"_s, u"ctrl+y"_s) } },
                                                { u"pluginSettings"_s, QJsonObject() } })
                                  .toJson();
    writeFile(defaultPath(), theirs);
    items = manager->rootItems();
    items.append(groupItem(u"Docs"_s, { u"ctrl+d"_s }));
    // Docs was added here and is kept. Root, Term and Web were known to pellix and are not in the
    // new file, so they count as deleted there, and Mine comes from the file.
    ASSERT_TRUE(manager->saveConfig(items, manager->pluginSettings()).isOk());
    EXPECT_EQ(names(decodeConfigData(readFile(defaultPath())).value().items), (QStringList { u"Mine"_s, u"Docs"_s }))
        << "the items pellix had but the new file has not are the file's deletions";
}

// One failure is told in three ways: a line in the log, a warning for standard error, and
// loadError() for the window. The error text stays until a load succeeds.
TEST_F(ConfigManagerTest, ABrokenEditIsToldOnStandardErrorAndPublishedUntilAGoodLoad)
{
    writeFile(defaultPath(), kTwoItems);
    auto manager = makeManager();
    EXPECT_TRUE(manager->loadError().isEmpty());
    QStringList changes;
    QObject::connect(manager.get(), &ConfigManager::loadErrorChanged, manager.get(),
        [&changes](const QString &error) { changes.append(error); });

    writeFile(defaultPath(), "{\"items\": [");
    manager->loadConfig(false);
    const QString error = u"line 1, column 12: not valid JSON"_s;
    // Only the start is compared, since the message goes on with advice after the decoder's text.
    EXPECT_TRUE(manager->loadError().startsWith(defaultPath() + u": "_s + error)) << manager->loadError().toStdString();
    const QStringList warnings = m_log.messages(u"Config"_s);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.at(0).startsWith(u"The configuration file "_s + defaultPath()
        + u" was not loaded; the previous configuration stays in use until it loads: "_s + error))
        << warnings.at(0).toStdString();
    EXPECT_EQ(m_log.entries().back().level, LogLevel::Warning) << "warnings reach standard error";

    // A file that goes missing meanwhile is no good load.
    QFile::remove(defaultPath());
    // The file being gone proves nothing about its content, so the message stays.
    manager->loadConfig(false);
    EXPECT_FALSE(manager->loadError().isEmpty());

    writeFile(defaultPath(), kTwoItems);
    manager->loadConfig(false);
    EXPECT_TRUE(manager->loadError().isEmpty());
    // Once when the error appeared and once when it was cleared. The load of the missing file in
    // between changed nothing and emitted nothing.
    EXPECT_EQ(changes.size(), 2);
    EXPECT_TRUE(changes.last().isEmpty());
}

/// Unblocks an open() of the FIFO at `path` that is still waiting after a while, and tells whether
/// it had to: a load that waits for a writer would otherwise hold the test for good.
class FifoWatchdog
{
public:
    // Starts the thread in the initializer list, with the path already encoded and copied into the
    // lambda, so the thread does not depend on the caller's string.
    explicit FifoWatchdog(const QString &path)
        : m_thread([this, name = QFile::encodeName(path)] {
            // Three seconds of patience: a load that doesn't block ends long before, and then the
            // thread leaves the FIFO alone.
            const QDeadlineTimer patience(3000);
            while (!m_done.load()) {
                if (patience.hasExpired()) {
                    // Succeeds only while a reader waits in open().
                    const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    // Opening the write end lets the waiting reader's open() return. Closing it
                    // again gives that reader an end of file, so the stuck load can go on and the
                    // test can report it.
                    if (fd >= 0) {
                        m_hadToUnblock = true;
                        ::close(fd);
                    }
                }
                // Short, because finish() waits for the thread and so may have to sit out one such
                // pause.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        })
    { }
    // Covers a test that leaves early: destroying a std::thread that is still joinable ends the
    // process.
    ~FifoWatchdog() { finish(); }

    /// True when something waited on the FIFO.
    bool finish()
    {
        // The flag has to be set before the join, or the loop would not end. A second call, such
        // as the destructor's, finds nothing to join and returns the same answer.
        m_done = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_hadToUnblock.load();
    }

private:
    std::atomic<bool> m_done = false;
    std::atomic<bool> m_hadToUnblock = false;
    // Declared last on purpose: members are initialized in this order, and the thread reads both
    // flags as soon as it starts.
    std::thread m_thread;
};

// Opening a FIFO waits for a writer, and a device may give anything, so the kind of file is found
// out before opening. The same refusal applies to the first start, which must not put the default
// over such a thing, and to saves.
TEST_F(ConfigManagerTest, WhatIsNoRegularFileIsRefusedUnopenedAndWaitedFor)
{
    struct Row
    {
        const char *name;
        // Puts the thing at the given path, whose folder exists and is empty by then.
        std::function<void(const QString &path)> make;
        QString kind;
    };
    const Row rows[] = {
        { "FIFO", [](const QString &path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
            u"a named pipe (FIFO)"_s },
        { "socket",
            [](const QString &path) {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                ASSERT_GE(fd, 0);
                sockaddr_un address {};
                address.sun_family = AF_UNIX;
                const QByteArray name = QFile::encodeName(path);
                // sun_path is a small fixed array. The strict comparison keeps room for the
                // terminating zero, which is already there because the address was
                // zero-initialized.
                ASSERT_LT(size_t(name.size()), sizeof(address.sun_path));
                std::copy(name.begin(), name.end(), address.sun_path);
                // Binding creates the socket's entry in the folder, and it stays there after the
                // descriptor is closed.
                EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
                ::close(fd);
            },
            u"a socket"_s },
        { "device", [](const QString &path) { ASSERT_TRUE(QFile::link(u"/dev/null"_s, path)); }, u"a device"_s },
        { "folder", [](const QString &path) { ASSERT_TRUE(QDir().mkpath(path)); }, u"a folder"_s },
        // Each link names the other: no file at the end, yet something the user made is there.
        { "symbolic link loop",
            [](const QString &path) {
                const QString other = QFileInfo(path).dir().filePath(u"other.json"_s);
                ASSERT_TRUE(QFile::link(other, path));
                ASSERT_TRUE(QFile::link(path, other));
            },
            u"a symbolic link loop"_s },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString folder = QFileInfo(defaultPath()).absolutePath();
        QDir(folder).removeRecursively();
        // The folder has to be there, since mkfifo(), bind() and link() don't create parents.
        QDir().mkpath(folder);
        row.make(defaultPath());
        m_log.clear();
        // Started before the manager, whose constructor already loads and would be the one to
        // hang.
        FifoWatchdog watchdog(defaultPath());

        // First start: no default goes over it, and nothing waits on it.
        auto manager = makeManager();
        const QString reason = u"The configuration file "_s + defaultPath() + u" is "_s + row.kind
            + u", not a regular file; Pellix! waits for a file to take its place"_s;
        EXPECT_EQ(manager->loadError(), reason) << "the list's banner";
        EXPECT_TRUE(m_log.lines().contains(u"Error loading config: "_s + reason)) << m_log.lines().join(u'\n').toStdString();
        const QStringList warnings = m_log.messages(u"Config"_s);
        ASSERT_FALSE(warnings.isEmpty()) << "standard error";
        EXPECT_TRUE(warnings.at(0).endsWith(reason)) << warnings.at(0).toStdString();
        EXPECT_TRUE(manager->rootItems().isEmpty());
        EXPECT_FALSE(manager->saveConfig(ConfigManager::defaultItems(), {}).isOk()) << "a save refuses it as well";
        // Asked after the save, so it covers the load and the save alike.
        EXPECT_FALSE(watchdog.finish()) << "pellix waited on the FIFO";
        EXPECT_FALSE(QFileInfo(defaultPath()).isFile());
        // No backup means that no write got as far as replacing anything.
        EXPECT_FALSE(QFileInfo::exists(defaultPath() + u".bak"_s));

        // A file that takes its place is loaded by the watcher's reload.
        if (QFileInfo(defaultPath()).isDir())
            QDir(defaultPath()).removeRecursively();
        else
            QFile::remove(defaultPath());
        writeFile(defaultPath(), kTwoItems);
        m_monitor->fire();
        m_executor.drain();
        m_executor.advance(0.5);
        // The manager has kept watching, so a regular file in the same place loads without a
        // restart.
        EXPECT_EQ(manager->rootItems().size(), 2);
        EXPECT_TRUE(manager->loadError().isEmpty());
    }
}

// A symbolic link at the path whose file went away (a dotfiles folder moved, the file deleted
// there) is told in the window and the tray as what it is, while the items stay in use.
TEST_F(ConfigManagerTest, ALinkThatLeadsNowhereIsToldAsSuchUntilItsFileIsBack)
{
    struct Row
    {
        const char *name;
        /// Removes the file the link leads to; returns where the chain of links ends.
        std::function<QString(const QString &home)> breakLink;
        QString remedy;
    };
    // Used where the target's folder still exists. The row without the folder has another remedy,
    // which asks for Reload instead of promising that the file loads by itself.
    const QString loadsWhenBack = u"; Pellix! loads the file as soon as it is there or the link leads to another one"_s;
    const Row rows[] = {
        { "its file deleted",
            [](const QString &home) -> QString {
                EXPECT_TRUE(QFile::remove(home + u"/dotfiles/pellix.json"_s));
                return home + u"/dotfiles/pellix.json"_s;
            },
            loadsWhenBack },
        { "its folder gone",
            [](const QString &home) -> QString {
                EXPECT_TRUE(QDir(home + u"/dotfiles"_s).removeRecursively());
                return home + u"/dotfiles/pellix.json"_s;
            },
            u" nor its folder; put the file there and choose Reload in the main window, or point the link at "
            u"another file"_s },
        { "a chain of links ending nowhere",
            [](const QString &home) -> QString {
                EXPECT_TRUE(QFile::remove(home + u"/dotfiles/pellix.json"_s));
                // Puts a second link in the place of the file. The message has to name the end of
                // the chain, moved.json, and not the first stop.
                EXPECT_TRUE(QFile::link(home + u"/dotfiles/moved.json"_s, home + u"/dotfiles/pellix.json"_s));
                return home + u"/dotfiles/moved.json"_s;
            },
            loadsWhenBack },
    };
    const QString home = QDir::homePath();
    const QString target = home + u"/dotfiles/pellix.json"_s;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QDir(QFileInfo(defaultPath()).absolutePath()).removeRecursively();
        QDir(home + u"/dotfiles"_s).removeRecursively();
        writeFile(target, kTwoItems);
        QDir().mkpath(QFileInfo(defaultPath()).absolutePath());
        ASSERT_TRUE(QFile::link(target, defaultPath()));
        // Loads through the link while it still works, so there are items that have to stay in use
        // later.
        auto manager = makeManager();
        ASSERT_EQ(manager->rootItems().size(), 2);
        m_log.clear();

        const QString end = row.breakLink(home);
        m_monitor->fire();
        m_executor.drain();
        m_executor.advance(0.5);
        // The remedy continues the sentence, so a missing folder reads "where there is no file nor
        // its folder; ...".
        const QString message = u"The configuration file "_s + defaultPath() + u" is a symbolic link to "_s + end
            + u", where there is no file"_s + row.remedy;
        EXPECT_EQ(manager->loadError().toStdString(), message.toStdString()) << "the list's banner and the tray";
        EXPECT_EQ(m_log.lines(), QStringList { u"Error loading config: "_s + message }) << "standard output";
        const QStringList warnings = m_log.messages(u"Config"_s);
        ASSERT_EQ(warnings.size(), 1) << "standard error";
        EXPECT_TRUE(warnings.at(0).endsWith(message)) << warnings.at(0).toStdString();
        EXPECT_EQ(manager->rootItems().size(), 2) << "the items stay in use";
        EXPECT_TRUE(QFileInfo(defaultPath()).isSymLink()) << "nothing is written over the link";

        // The file back where the link leads: it loads, and the message goes.
        writeFile(end, kTwoItems);
        m_monitor->fire();
        m_executor.drain();
        m_executor.advance(0.5);
        EXPECT_TRUE(manager->loadError().isEmpty()) << manager->loadError().toStdString();
        EXPECT_EQ(manager->rootItems().size(), 2);
    }

    // A path that is simply missing is waited for as before, without a message in the window.
    QDir(home + u"/dotfiles"_s).removeRecursively();
    QDir(QFileInfo(defaultPath()).absolutePath()).removeRecursively();
    // A regular file this time, so its removal leaves nothing at the path, not even a link.
    writeFile(defaultPath(), kTwoItems);
    auto manager = makeManager();
    QFile::remove(defaultPath());
    m_monitor->fire();
    m_executor.drain();
    m_executor.advance(0.5);
    // An ordinary missing file may be the middle of an editor's save and is no error to show.
    EXPECT_TRUE(manager->loadError().isEmpty());
}

// Where there is no file, the default configuration is written: at the first start and at the
// list's Reload. When that write fails nothing is loaded, and the window and the tray say why.
TEST_F(ConfigManagerTest, AFailedWriteOfTheDefaultConfigurationIsToldWithWhatToDo)
{
    const QString folder = QFileInfo(defaultPath()).absolutePath();
    // A file where the configuration's folder belongs: nothing can be written below it.
    const auto blockFolder = [&folder] {
        QDir(folder).removeRecursively();
        QDir().mkpath(QFileInfo(folder).absolutePath());
        QFile blocker(folder);
        // Opening for writing creates an empty file with the folder's name. A path below it then
        // fails with ENOTDIR, for any user, which a permission bit would not achieve for root.
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    };
    // Run after each failed write. Its fatal checks leave only this lambda, and the test goes on
    // with its next line.
    const auto expectTold = [this](const ConfigManager &manager) {
        const QStringList lines = m_log.lines();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.last().startsWith(u"Error saving config: "_s)) << lines.last().toStdString();
        // Takes the text from strerror(), so it is in whatever language the process runs in.
        EXPECT_TRUE(lines.last().endsWith(QString::fromLocal8Bit(std::strerror(ENOTDIR)))) << lines.last().toStdString();
        // Cuts off the prefix of the log line; what is left is the reason that the window's
        // message and the warning have to repeat word for word.
        const QString saveError = lines.last().mid(QStringLiteral("Error saving config: ").size());
        EXPECT_EQ(manager.loadError().toStdString(),
            QString(u"Pellix! could not write the default configuration: "_s + saveError
                + u"\nOnce the file can be written, choose Reload in the main window."_s)
                .toStdString());
        const QStringList warnings = m_log.messages(u"Config"_s);
        ASSERT_FALSE(warnings.isEmpty()) << "standard error";
        EXPECT_TRUE(warnings.last().endsWith(saveError)) << warnings.last().toStdString();
    };

    {
        SCOPED_TRACE("first start");
        blockFolder();
        auto manager = makeManager();
        expectTold(*manager);
        EXPECT_TRUE(manager->rootItems().isEmpty());
        // Frees the name, so that the next part can create a real folder there.
        QFile::remove(folder);
    }
    {
        SCOPED_TRACE("Reload after the file went away");
        writeFile(defaultPath(), kTwoItems);
        auto manager = makeManager();
        ASSERT_TRUE(manager->loadError().isEmpty());
        m_log.clear();
        blockFolder();
        // The same order as the list's Reload: drop a waiting read, then load with true, which
        // tries to write the default because there is no file.
        manager->cancelPendingReload();
        manager->loadConfig(true);
        expectTold(*manager);
        EXPECT_EQ(manager->rootItems().size(), 2) << "the items stay in use";

        // Once the path can be written, Reload writes and loads it, and the message goes.
        QFile::remove(folder);
        // The failure is not remembered against the path: the next attempt writes, loads and
        // clears the message.
        manager->loadConfig(true);
        EXPECT_TRUE(manager->loadError().isEmpty()) << manager->loadError().toStdString();
        EXPECT_TRUE(QFileInfo(defaultPath()).isFile());
    }
}

// The banner and the tray name the file once and say what makes it load; a change of permissions
// alone is no save the watcher sees, so it asks for Reload.
TEST(ConfigLoadErrorMessage, NamesTheFileOnceAndSaysWhatMakesItLoad)
{
    const QString path = u"/home/u/.config/pellix/config.json"_s;
    // Builds a read failure with a given errno. The number chooses the advice, while the text only
    // goes into the sentence.
    const auto storage = [&path](int errorNumber, const QString &reason) {
        return ConfigError::fromStorage(
            ConfigStorageProviderError::fileSystem(u"Could not read"_s, path, reason, errorNumber));
    };
    // EACCES and EPERM lead to the advice about permissions, EIO to the general one. A decoding
    // error has no path in its description, so the path is put in front of it; the other rows
    // already contain it.
    const struct
    {
        const char *name;
        ConfigError failure;
        QString message;
    } rows[] = {
        { "undecodable", ConfigError { ConfigError::Kind::Decoding, u"line 1, column 12: not valid JSON"_s, {}, 0 },
            path + u": line 1, column 12: not valid JSON\nFix the file; it loads as soon as it is saved."_s },
        { "no regular file: the description says it all",
            ConfigError { ConfigError::Kind::NotARegularFile,
                u"The configuration file "_s + path
                    + u" is a socket, not a regular file; Pellix! waits for a file to take its place"_s,
                {}, 0 },
            u"The configuration file "_s + path
                + u" is a socket, not a regular file; Pellix! waits for a file to take its place"_s },
        { "permission denied", storage(EACCES, u"Permission denied"_s),
            u"Could not read "_s + path
                + u": Permission denied\nLet your user read the file (and open its folders), then choose Reload in "
                  u"the main window."_s },
        { "operation not permitted", storage(EPERM, u"Operation not permitted"_s),
            u"Could not read "_s + path
                + u": Operation not permitted\nLet your user read the file (and open its folders), then choose "
                  u"Reload in the main window."_s },
        { "input/output error", storage(EIO, u"Input/output error"_s),
            u"Could not read "_s + path
                + u": Input/output error\nOnce the file can be read, choose Reload in the main window."_s },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString message = loadErrorMessage(row.failure, path);
        EXPECT_EQ(message, row.message);
        // Guards against naming the path twice, once in the description and once in front of it.
        EXPECT_EQ(message.count(path), 1);
    }
}

// The manager passes the request on and reports the opener's answer when it comes: no value for
// success, a text for failure. A failure is also logged as a warning.
TEST_F(ConfigManagerTest, OpensTheActiveFileInTheEditorAndSaysWhenThatFailed)
{
    auto manager = makeManager();
    QList<std::optional<QString>> answers;
    const auto record = [&answers](const std::optional<QString> &failure) { answers.append(failure); };
    manager->openConfigInEditor(record);
    // Asked twice, so one open can succeed and the other fail within the same test.
    manager->openConfigInEditor(record);
    EXPECT_EQ(m_opened, (QStringList { defaultPath(), defaultPath() }));
    // Fatal, because the completions are called by index below.
    ASSERT_EQ(m_editor->pending.size(), 2);
    EXPECT_TRUE(answers.isEmpty()) << "the answer is the opener's, later";

    m_editor->pending[0](std::nullopt);
    m_editor->pending[1](u"no application here opens it"_s);
    EXPECT_EQ(answers, (QList<std::optional<QString>> { std::nullopt, u"no application here opens it"_s }));
    // One message for two answers: the successful open is not mentioned.
    EXPECT_EQ(m_log.messages(u"Config"_s),
        QStringList { u"The configuration file "_s + defaultPath()
            + u" was not opened in an editor: no application here opens it"_s });

    // Without an opener nothing can open it, and that is said too.
    ConfigManagerDependencies dependencies;
    dependencies.storageProvider = std::make_unique<LocalConfigStorageProvider>(m_defaults);
    dependencies.mainExecutor = &m_executor;
    // Made with just a storage provider and an executor, so the editor opener, the hook, the
    // monitor and the load queue are optional.
    ConfigManager bare(std::move(dependencies));
    bare.openConfigInEditor(record);
    // Answered within the call, without a drain(), since there is no opener to wait for.
    EXPECT_EQ(answers.size(), 3);
    EXPECT_EQ(answers.last(), std::optional(u"nothing here opens files"_s));
}

} // namespace
} // namespace pellix
