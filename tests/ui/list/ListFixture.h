/*
 * Builds a list model over a real manager and replaces what lies around it by fakes, so that tests
 * can run keys, saves, reloads and recordings without a desktop or real waiting. The constructor
 * fills the store with the sample items and then creates the model; tests change the fakes or the
 * store and read the outcome through the helpers. One executor, owned by nav, carries the queued
 * work of the manager, the model and the recorders. Rows and stored items have different orders,
 * so rowNames() and storedNames() are not interchangeable.
 */
#pragma once

#include "config/ConfigManager.h"
#include "engine/KeyRecordingHandler.h"
#include "fakes/FakeConfigClipboard.h"
#include "fakes/FakeConfigEditorOpener.h"
#include "fakes/FakeConfigStorageProvider.h"
#include "fakes/FakeEngineSuspension.h"
#include "fakes/FakeKeyboardMonitor.h"
#include "fakes/FakeLocalKeyMonitoring.h"
#include "fakes/FakeRecorders.h"
#include "navigation/RegistryFixture.h"
#include "ui/list/ConfigListModel.h"

#include <QDir>
#include <QSet>

#include <gtest/gtest.h>

namespace pellix::test {

inline ConfigItem makeItem(const char *id, const char *name, QStringList keys, ItemType type = ItemType::Action,
    std::optional<ConfigAction> action = std::nullopt)
{
    ConfigItem item;
    // Text that is not a valid UUID gives a null id without an error, so two mistyped ids would be
    // equal.
    item.id = QUuid::fromString(QString::fromLatin1(id));
    item.name = QString::fromUtf8(name);
    item.keys = std::move(keys);
    item.type = type;
    // Only actions get an action; one passed along with a group is dropped. Without one, the item
    // runs echo with its name, so Term gets "echo Term". The name must be set before this.
    if (type == ItemType::Action)
        item.action = action ? *action
                             : ConfigAction { QStringLiteral("core.shell"), QStringLiteral("run"),
                                   { { QStringLiteral("command"), JSONValue(QStringLiteral("echo ") + item.name) } } };
    return item;
}

/// A list model over a real store on fake storage, a registry on virtual time, a fake clipboard,
/// fake engine suspension and recorders over fake monitors.
///
/// The sample tree, rows in display order:
///   Apps (group, ctrl+j) > Browser (ctrl+j b), Term (ctrl+j t)
///   Solo (ctrl+s)
///   ctrl+k (no item) > Notes (ctrl+k n)
class ListFixture : public testing::Test
{
protected:
    static inline const char *kApps = "00000000-0000-0000-0000-0000000000a1";
    static inline const char *kBrowser = "00000000-0000-0000-0000-0000000000b1";
    static inline const char *kTerm = "00000000-0000-0000-0000-0000000000c1";
    static inline const char *kNotes = "00000000-0000-0000-0000-0000000000d1";
    static inline const char *kSolo = "00000000-0000-0000-0000-0000000000e1";

    ListFixture()
    {
        auto storage
            = std::make_unique<FakeConfigStorageProvider>(QDir::home().filePath(QStringLiteral("config.json")));
        // The raw pointer is taken before the move, since the manager owns the provider from then
        // on. It is valid only as long as that manager lives.
        m_storage = storage.get();
        ConfigManagerDependencies dependencies;
        dependencies.storageProvider = std::move(storage);
        dependencies.mainExecutor = &nav.executor;
        auto editor = std::make_unique<FakeConfigEditorOpener>(nav.executor);
        m_editor = editor.get();
        dependencies.editorOpener = std::move(editor);
        manager = std::make_unique<ConfigManager>(std::move(dependencies));
        manager->applyDocument(sampleItems(), {});
        // Forgets whatever loading the samples wrote, so that writes holds only what the test
        // itself causes.
        m_storage->writes.clear();

        makeModel();
    }

    /// A model over `manager`, replacing the one there was.
    void makeModel()
    {
        ConfigListModelDependencies deps;
        deps.configManager = manager.get();
        deps.registry = nav.registry.get();
        deps.engine = &engine;
        // The registry is handed out when asked for, so plugins installed after the model was made
        // are still seen. The entry names below work the same way, and a path without an entry
        // gives an empty optional.
        deps.pluginRegistry = [this] { return plugins; };
        deps.clipboard = &clipboard;
        deps.executor = &nav.executor;
        deps.applicationNames = [this](const QString &path) { return entryNames.value(path); };
        deps.makeSearchRecorder = [this] {
            // Counts the recorders made, which lets a test tell a restarted recording from one
            // that went on.
            ++recordersMade;
            return test::makeRecorderOverFakes(KeyRecordingHandler::CompletionMode::Timeout, monitors, local, nav.executor);
        };
        // The new model is built before the assignment destroys the old one, so both exist for a
        // moment. Reset the model first where that matters, as when the manager is replaced.
        model = std::make_unique<ConfigListModel>(deps);
    }

    static QList<ConfigItem> sampleItems()
    {
        // The stored order differs from the display order on purpose of the checks: Term is at
        // index 1 here but is the third row. Tests remove items by these positions, so keep the
        // order.
        return {
            makeItem(kApps, "Apps", { QStringLiteral("ctrl+j") }, ItemType::Group),
            makeItem(kTerm, "Term", { QStringLiteral("ctrl+j"), QStringLiteral("t") }),
            makeItem(kBrowser, "Browser", { QStringLiteral("ctrl+j"), QStringLiteral("b") }),
            makeItem(kNotes, "Notes", { QStringLiteral("ctrl+k"), QStringLiteral("n") }),
            makeItem(kSolo, "Solo", { QStringLiteral("ctrl+s") }),
        };
    }

    // A row with an item has the item's id as text for its own id. Rows such as ctrl+k have no
    // item, so find those with row().
    static QString rowID(const char *id) { return uuidText(QUuid::fromString(QString::fromLatin1(id))); }
    static QUuid uuid(const char *id) { return QUuid::fromString(QString::fromLatin1(id)); }

    QStringList rowNames() const
    {
        QStringList names;
        for (const FlatNode &row : model->flatHierarchy())
            names.append(row.node.name);
        return names;
    }

    QStringList storedNames() const
    {
        QStringList names;
        for (const ConfigItem &item : manager->rootItems())
            names.append(item.name);
        return names;
    }

    std::optional<ConfigItem> stored(const char *id) const
    {
        // Returns a copy, which later changes to the store do not touch. Tests dereference it
        // unchecked, so ask only for items known to be there.
        for (const ConfigItem &item : manager->rootItems())
            if (item.id == uuid(id))
                return item;
        return std::nullopt;
    }

    HierarchyNode row(const QString &name) const
    {
        for (const FlatNode &flat : model->flatHierarchy())
            if (flat.node.name == name)
                return flat.node;
        // The failure does not stop the test: it goes on with an empty node, so later checks may
        // fail as well. If names repeat, the first row wins.
        ADD_FAILURE() << "no row " << name.toStdString();
        return {};
    }

    /// Types keys through the registry as the router hands them over.
    void type(const QStringList &tokens)
    {
        for (const QString &token : tokens)
            nav.registry->handleKeyToken(token, false);
    }

    /// An active plugin "test.plugin" with the action "run": a required name and a required
    /// "command" text field.
    void installTestPlugin()
    {
        PluginFieldSchema command;
        command.key = QStringLiteral("command");
        command.title = QStringLiteral("Command");
        command.required = true;
        PluginActionDescriptor action;
        action.id = QStringLiteral("run");
        action.name = QStringLiteral("Run Command");
        action.itemName = PluginItemNameSchema { QStringLiteral("Name"), {}, true, {}, {} };
        action.parametersSchema = { command };
        PluginDescriptor descriptor;
        descriptor.manifest.id = QStringLiteral("test.plugin");
        descriptor.manifest.name = QStringLiteral("Test Plugin");
        descriptor.manifest.actions = { action };
        // Replaces the known plugins but adds to the active ones, and both are needed for the
        // plugin to count as active. Calling this again discards descriptors a test has appended.
        plugins.descriptors = { descriptor };
        plugins.activePluginsByID.insert(descriptor.manifest.id, descriptor);
    }

    // Members are destroyed in reverse order: the model first, then the manager, then the fakes,
    // and nav with its executor last. The model and the manager keep plain pointers to what stands
    // above them, so new members they use belong above them too.
    RegistryHarness nav;
    FakeEngineSuspension engine;
    FakeConfigClipboard clipboard;
    std::shared_ptr<FakeKeyboardMonitorFactory> monitors = std::make_shared<FakeKeyboardMonitorFactory>();
    FakeLocalKeyMonitoring local;
    PluginRegistry plugins;
    /// The names desktop entries give themselves, by path.
    QHash<QString, std::optional<QString>> entryNames;
    int recordersMade = 0;
    FakeConfigStorageProvider *m_storage = nullptr;
    FakeConfigEditorOpener *m_editor = nullptr;
    std::unique_ptr<ConfigManager> manager;
    std::unique_ptr<ConfigListModel> model;
};

} // namespace pellix::test
