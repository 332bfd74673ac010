// The running shell picks up edits of config.json on a real display: new triggers grab their
// chords, removed ones let them through, a broken edit changes nothing, and a reload never
// disturbs a sequence that is open.

#include "app/PellixApplication.h"
#include "config/SettingsUserDefaults.h"
#include "config/ConfigManager.h"
#include "engine/HotkeyManager.h"
#include "engine/overlay/SuggestionOverlay.h"
#include "fakes/RecordingLogSink.h"
#include "app/MainWindow.h"
#include "ui/list/widgets/ConfigListView.h"
#include "x11/app/AppTestSupport.h"
#include "x11/monitor/X11KeyTestSupport.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <cstdio>

using namespace pellix;
using namespace pellix::test;
using namespace Qt::StringLiterals;

namespace {

namespace Key {
inline constexpr quint8 Y = 29;
} // namespace Key

bool overlayVisible()
{
    return SuggestionOverlay::shared().presentationSession().isVisible;
}

/// Saves as most editors do: a new file beside the old one, renamed over it.
void saveByRenameOver(const QByteArray &content)
{
    const QString staging = configPath() + u".swp~"_s;
    QFile file(staging);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    ASSERT_EQ(std::rename(QFile::encodeName(staging).constData(), QFile::encodeName(configPath()).constData()), 0);
}

void saveItemsByRenameOver(const QList<ConfigItem> &items)
{
    ConfigFileDocument document;
    document.items = items;
    saveByRenameOver(document.encode().value());
}

ConfigItem markerAction(const QString &name, const QStringList &keys, const QString &marker)
{
    return actionItem(name, keys, u"core.shell"_s, u"run"_s,
        { { u"command"_s, JSONValue(u"echo ran >> '"_s + marker + u"'"_s) } });
}

class ConfigReloadOnDisplay : public testing::Test
{
protected:
    void startApplication(const QList<ConfigItem> &items)
    {
        writeConfiguration(items);
        // Not a first launch: the main window stays hidden and the recording client keeps the focus.
        SettingsUserDefaults::shared().setValue(u"hasShownInitialWindow"_s, true);
        m_app = std::make_unique<PellixApplication>();
        m_app->start();
        ASSERT_TRUE(waitOnMain([this] { return engine().isGlobalOn(); }, 5000))
            << "the global keyboard tap did not start";
        ASSERT_TRUE(m_client.activate()) << "the recording client never got the focus";
    }

    HotkeyManager &engine() { return m_app->hotkeyManager(); }

    /// The engine asks for a new chord's grab without waiting for it; it is there in a moment.
    bool waitForGrab(quint8 keycode)
    {
        return waitOnMain([&] { return m_keyboard.isGrabbedByAnother(keycode, XCB_MOD_MASK_CONTROL); });
    }

    /// Waits until the engine works with the given number of items.
    bool waitForEngineItems(qsizetype count, int timeoutMs)
    {
        return waitOnMain([&] { return engine().rootItems().size() == count; }, timeoutMs);
    }

    QString marker(const QString &name) const { return homePath() + u'/' + name + u".txt"_s; }

    RecordingLogSink m_log;
    RecordingClient m_client;
    XTestKeyboard m_keyboard;
    std::unique_ptr<PellixApplication> m_app;
};

TEST_F(ConfigReloadOnDisplay, EditedTriggersTakeEffectWithoutARestart)
{
    const ConfigItem root = groupItem(u"Root"_s, { u"ctrl+j"_s });
    const ConfigItem first = markerAction(u"First"_s, { u"ctrl+j"_s, u"x"_s }, marker(u"first"_s));
    startApplication({ root, first });

    // A new first step: its chord is grabbed once the reload has run, half a second after the save.
    const ConfigItem added = markerAction(u"Added"_s, { u"ctrl+k"_s }, marker(u"added"_s));
    QElapsedTimer sinceSave;
    sinceSave.start();
    saveItemsByRenameOver({ root, first, added });
    ASSERT_TRUE(waitForEngineItems(3, 1000)) << "not reloaded within a second";
    ASSERT_TRUE(waitForGrab(XKey::K));
    m_keyboard.chord({ XKey::ControlL }, XKey::K);
    ASSERT_TRUE(waitOnMain([&] { return lineCount(marker(u"added"_s)) == 1; }, 5000));
    EXPECT_EQ(m_client.pressCount(XKey::K), 0) << "the new trigger swallows its chord";

    // The second edit, saved the same way, is seen too: it replaces ctrl+k by ctrl+y.
    const ConfigItem replacement = markerAction(u"Replacement"_s, { u"ctrl+y"_s }, marker(u"replacement"_s));
    saveItemsByRenameOver({ root, first, replacement });
    ASSERT_TRUE(waitOnMain(
        [&] { return engine().rootItems().size() == 3 && engine().rootItems().last().name == u"Replacement"_s; }, 1000))
        << "the second edit was not reloaded within a second";
    ASSERT_TRUE(waitForGrab(Key::Y));
    m_keyboard.chord({ XKey::ControlL }, Key::Y);
    ASSERT_TRUE(waitOnMain([&] { return lineCount(marker(u"replacement"_s)) == 1; }, 5000));
    EXPECT_EQ(m_client.pressCount(Key::Y), 0);

    // The removed trigger no longer holds its chord back.
    m_keyboard.chord({ XKey::ControlL }, XKey::K);
    ASSERT_TRUE(m_client.waitOnMain([&] { return m_client.pressCount(XKey::K) == 1; }, 3000))
        << "ctrl+k still swallowed after its item was removed";
    EXPECT_EQ(lineCount(marker(u"added"_s)), 1);

    // The sequence that was there all along still works.
    m_keyboard.chord({ XKey::ControlL }, XKey::J);
    ASSERT_TRUE(waitOnMain([] { return overlayVisible(); }));
    m_keyboard.tap(XKey::X);
    ASSERT_TRUE(waitOnMain([&] { return lineCount(marker(u"first"_s)) == 1; }, 5000));
}

TEST_F(ConfigReloadOnDisplay, ABrokenEditKeepsTheRunningTriggers)
{
    const ConfigItem root = groupItem(u"Root"_s, { u"ctrl+j"_s });
    const ConfigItem first = markerAction(u"First"_s, { u"ctrl+j"_s, u"x"_s }, marker(u"first"_s));
    startApplication({ root, first });

    saveByRenameOver(R"({"items": [{"name": "Half", "keys": ["ctrl+k"]}], "pluginSettings": {}})");
    ASSERT_TRUE(waitOnMain(
        [&] {
            const QStringList lines = m_log.lines();
            return std::any_of(lines.begin(), lines.end(),
                [](const QString &line) { return line.startsWith(u"Error loading config: "_s); });
        },
        3000))
        << m_log.lines().join(u'\n').toStdString();
    EXPECT_EQ(engine().rootItems().size(), 2);

    m_keyboard.chord({ XKey::ControlL }, XKey::J);
    ASSERT_TRUE(waitOnMain([] { return overlayVisible(); }));
    m_keyboard.tap(XKey::X);
    ASSERT_TRUE(waitOnMain([&] { return lineCount(marker(u"first"_s)) == 1; }, 5000))
        << "the running triggers stopped working";

    // The next valid edit is picked up.
    const ConfigItem added = markerAction(u"Added"_s, { u"ctrl+k"_s }, marker(u"added"_s));
    saveItemsByRenameOver({ root, first, added });
    ASSERT_TRUE(waitForEngineItems(3, 3000));
    ASSERT_TRUE(waitForGrab(XKey::K));
    m_keyboard.chord({ XKey::ControlL }, XKey::K);
    ASSERT_TRUE(waitOnMain([&] { return lineCount(marker(u"added"_s)) == 1; }, 5000));
    EXPECT_EQ(m_client.pressCount(XKey::K), 0);
}

// The configuration kept elsewhere (a dotfiles folder) behind a symbolic link at the usual path:
// when its file goes, the window and the tray say that the link leads nowhere, the triggers stay,
// and the file is loaded again as soon as it is back, all through the real file watcher.
TEST_F(ConfigReloadOnDisplay, ALinkWhoseFileIsGoneIsToldInTheWindowAndTheTray)
{
    const QString target = homePath() + u"/dotfiles/pellix.json"_s;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(configPath()).absolutePath()));
    QFile::remove(configPath());
    ASSERT_TRUE(QFile::link(target, configPath()));
    const ConfigItem root = groupItem(u"Root"_s, { u"ctrl+j"_s });
    const ConfigItem first = markerAction(u"First"_s, { u"ctrl+j"_s, u"x"_s }, marker(u"first"_s));
    startApplication({ root, first });
    ASSERT_TRUE(QFileInfo(configPath()).isSymLink());
    ASSERT_EQ(engine().rootItems().size(), 2);
    m_app->requestMainWindowPresentation(u"test"_s);
    ConfigListView *list = nullptr;
    ASSERT_TRUE(waitOnMain([&] {
        list = m_app->mainWindow() ? m_app->mainWindow()->findChild<ConfigListView *>() : nullptr;
        return list && list->isVisible();
    }));
    QLabel *banner = list->loadErrorBanner();
    EXPECT_FALSE(banner->isVisible());

    ASSERT_TRUE(QFile::remove(target));
    const QString told = u"The configuration file "_s + configPath() + u" is a symbolic link to "_s + target
        + u", where there is no file; Pellix! loads the file as soon as it is there or the link leads to another one"_s;
    ASSERT_TRUE(waitOnMain([&] { return banner->isVisible(); }, 3000)) << m_log.lines().join(u'\n').toStdString();
    EXPECT_EQ(banner->text().toStdString(),
        QString(u"The configuration file could not be loaded, so the list and the triggers stay as they were.\n"_s + told)
            .toStdString());
    EXPECT_TRUE(m_app->trayIcon()->toolTip().endsWith(told)) << m_app->trayIcon()->toolTip().toStdString();
    EXPECT_EQ(engine().rootItems().size(), 2) << "the triggers stay";

    writeConfiguration({ root, first, markerAction(u"Back"_s, { u"ctrl+k"_s }, marker(u"back"_s)) });
    EXPECT_TRUE(QFileInfo(configPath()).isSymLink()) << "written through the link";
    ASSERT_TRUE(waitForEngineItems(3, 3000)) << "the file that came back was not loaded";
    EXPECT_TRUE(waitOnMain([&] { return !banner->isVisible(); }));
    EXPECT_EQ(m_app->trayIcon()->toolTip(), u"pellix"_s);
}

TEST_F(ConfigReloadOnDisplay, AReloadLeavesAnOpenSequenceAsItIs)
{
    const ConfigItem root = groupItem(u"Root"_s, { u"ctrl+j"_s });
    const ConfigItem first = markerAction(u"First"_s, { u"ctrl+j"_s, u"x"_s }, marker(u"first"_s));
    startApplication({ root, first });

    const struct
    {
        const char *name;
        std::function<void(const QList<ConfigItem> &)> save;
    } saves[] = {
        { "an editor's save", [](const QList<ConfigItem> &items) { saveItemsByRenameOver(items); } },
        { "pellix's own save, reloaded by the watcher",
            [this](const QList<ConfigItem> &items) {
                ASSERT_TRUE(m_app->configManager().saveConfig(items, m_app->configManager().pluginSettings()).isOk());
            } },
    };

    QList<ConfigItem> items { root, first };
    int runs = 0;
    for (const auto &save : saves) {
        SCOPED_TRACE(save.name);
        m_keyboard.chord({ XKey::ControlL }, XKey::J);
        ASSERT_TRUE(waitOnMain([] { return overlayVisible(); }));
        ASSERT_EQ(engine().currentSequence(), QStringList { u"ctrl+j"_s });

        items.append(groupItem(u"Extra "_s + QString::number(items.size()), { u"ctrl+j"_s, u"s"_s + QString::number(runs) }));
        m_log.clear();
        save.save(items);
        // The watcher's reload (also after pellix's own save) prints the load line.
        ASSERT_TRUE(waitOnMain([&] { return m_log.lines().contains(u"Loaded "_s + QString::number(items.size())
                                                + u" root items from config"_s); },
            3000))
            << m_log.lines().join(u'\n').toStdString();
        ASSERT_TRUE(waitForEngineItems(items.size(), 1000));

        EXPECT_TRUE(overlayVisible()) << "the overlay stayed";
        EXPECT_EQ(engine().currentSequence(), QStringList { u"ctrl+j"_s }) << "the sequence stayed";
        // The grab stayed: the next key completes the sequence and never reaches the client.
        m_keyboard.tap(XKey::X);
        ++runs;
        ASSERT_TRUE(waitOnMain([&] { return lineCount(marker(u"first"_s)) == runs; }, 5000));
        EXPECT_TRUE(waitOnMain([] { return !overlayVisible(); }));
        EXPECT_EQ(m_client.pressCount(XKey::X), 0);
        EXPECT_EQ(m_client.pressCount(XKey::J), 0);
    }
}

} // namespace
