// What the shipped manifests offer in their forms must be what runs their actions accepts: every
// choice of every enum field, and every default, goes through the code that consumes it (the
// command layer for the built-in actions, the package's own program otherwise).

#include "commands/CommandFactory.h"
#include "commands/plugins/PluginManager.h"
#include "commands/plugins/PluginSchemaFormRules.h"
#include "fakes/AcceptingKeyboardShortcutPlatform.h"
#include "fakes/ManualExecutor.h"
#include "windows/ApplicationDynamicChoiceResolver.h"

#include "PluginTestPackages.h"

#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <set>
#include <vector>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

class ShippedManifestChoices : public testing::Test
{
protected:
    ShippedManifestChoices()
    {
        PluginManager::Dependencies dependencies;
        dependencies.userDefaults = &m_defaults;
        dependencies.bundledPluginsPath = QStringLiteral(PELLIX_BINARY_DIR) + u"/share/pellix/plugins"_s;
        // External tools the programs call answer success, so only the program's own verdict counts;
        // the window-manager package is active only with its tool installed.
        for (const QString &tool : { u"aerospace"_s })
            test::writeFile(m_tools.filePath(tool), "#!/bin/sh\nexit 0\n", true);
        m_savedPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(m_tools.path()) + ':' + m_savedPath);
        m_manager = std::make_shared<PluginManager>(dependencies);

        CommandFactory::Services services;
        services.pluginManager = m_manager;
        services.mainExecutor = &m_executor;
        services.keyboardShortcutPlatform = std::make_shared<KeyboardShortcutPlatform>(
            test::AcceptingKeyboardShortcutPlatform::make(m_posts));
        m_factory = std::make_unique<CommandFactory>(std::move(services));
    }

    ~ShippedManifestChoices() override { qputenv("PATH", m_savedPath); }

    /// A choice run as a configured item would run it.
    struct Run
    {
        QString where;
        QString value;
        /// What the package's program is still to run.
        std::optional<ConfigAction> program;
        bool accepted = false;
        QString message;
    };

    /// Makes the command as a configured item would; the built-in shortcut runs here, a package's
    /// program later (see runPrograms).
    Run prepare(const QString &where, const QString &value, const QString &pluginID, const QString &actionID,
        const JSONObject &params)
    {
        Run run { where, value, std::nullopt, false, {} };
        ConfigItem item;
        item.id = QUuid::createUuid();
        item.name = u"Row"_s;
        item.type = ItemType::Action;
        item.action = ConfigAction { pluginID, actionID, params };
        const auto command = m_factory->makeCommand(item, u"/c.json"_s, {});
        if (!command) {
            run.message = u"no command"_s;
        } else if (pluginID == u"core.shortcut" && actionID == u"press") {
            run.message = command->execute().value_or(QString());
            run.accepted = run.message.startsWith(u"Sent shortcut: "_s);
        } else if (pluginID == u"core.application" && actionID == u"open") {
            // pellix opens the application itself; the window mode decides only whether the
            // application's windows are offered first. The ordinary open needs no choice; any other
            // mode must be one the window choices act on.
            const bool offersWindows = ApplicationDynamicChoiceResolver::chooseWhenMultipleApplicationPath(item).has_value();
            run.accepted = params.value(u"windowSelectionMode"_s).toString() == u"frontmost"_s || offersWindows;
            run.message = offersWindows ? u"offers windows"_s : u"opens"_s;
        } else {
            run.program = item.action;
        }
        return run;
    }

    /// Runs the package programs of the prepared choices, a few at a time: each is a process start,
    /// and one after another they take minutes on a busy machine.
    void runPrograms(std::vector<Run> &runs)
    {
        constexpr std::size_t kAtOnce = 4;
        const test::ProgramsWithoutLeakCheck quickerRuns;
        std::vector<Run *> pending;
        for (Run &run : runs)
            if (run.program)
                pending.push_back(&run);
        for (std::size_t start = 0; start < pending.size(); start += kAtOnce) {
            std::vector<std::future<PluginExecutionResponse>> started;
            for (std::size_t index = start; index < std::min(pending.size(), start + kAtOnce); ++index)
                started.push_back(std::async(std::launch::async, [this, action = *pending[index]->program] {
                    return m_manager->executeActionResponse(action, u"/c.json"_s, {});
                }));
            for (std::size_t index = 0; index < started.size(); ++index) {
                const PluginExecutionResponse response = started[index].get();
                pending[start + index]->accepted = response.success;
                pending[start + index]->message = response.message.value_or(QString());
            }
        }
    }

    test::InMemoryUserDefaults m_defaults;
    test::ManualExecutor m_executor;
    std::shared_ptr<test::AcceptingKeyboardShortcutPlatform::Counts> m_posts
        = std::make_shared<test::AcceptingKeyboardShortcutPlatform::Counts>();
    std::shared_ptr<PluginManager> m_manager;
    std::unique_ptr<CommandFactory> m_factory;
    QTemporaryDir m_tools;
    QByteArray m_savedPath;
};

/// A value for every empty text field, so that only the enum under test can make a run fail.
JSONObject filledIn(JSONObject params, const QList<PluginFieldSchema> &fields)
{
    for (const PluginFieldSchema &field : fields) {
        const JSONValue value = params.value(field.key);
        if (value.isString() && !value.toString().trimmed().isEmpty())
            continue;
        if (field.type == PluginFieldKind::Shortcut)
            params.insert(field.key, JSONValue(u"ctrl+l"_s));
        else if (field.type == PluginFieldKind::String || field.type == PluginFieldKind::Path)
            params.insert(field.key, JSONValue(u"1"_s));
    }
    return params;
}

TEST_F(ShippedManifestChoices, EveryEnumChoiceAndDefaultIsAcceptedByWhatRunsTheAction)
{
    QStringList packages;
    std::vector<Run> runs;
    std::set<QString> tried;
    for (const PluginDescriptor &plugin : m_manager->descriptors()) {
        if (plugin.sourceKind != PluginSourceKind::Bundled)
            continue;
        const QString pluginID = plugin.manifest.id;
        packages << pluginID;
        for (const PluginActionDescriptor &action : plugin.manifest.actions) {
            // The action's own fields, then each form's, chosen through "_form".
            QList<std::pair<std::optional<QString>, QList<PluginFieldSchema>>> schemas { { std::nullopt,
                action.parametersSchema } };
            for (const PluginActionFormSchema &form : action.forms.value_or(QList<PluginActionFormSchema> {}))
                schemas.append({ form.id, form.parametersSchema });
            for (const auto &[formID, schema] : schemas) {
                for (const PluginFieldSchema &field : schema) {
                    if (field.type != PluginFieldKind::EnumChoice)
                        continue;
                    // Each value of the controlling field under which this one shows (just one pass
                    // for a field that depends on nothing).
                    QList<std::optional<JSONValue>> controls { std::nullopt };
                    if (field.dependsOn) {
                        controls.clear();
                        for (const PluginFieldSchema &other : schema)
                            if (other.key == *field.dependsOn)
                                for (const PluginFieldOption &option : other.options.value_or(QList<PluginFieldOption> {}))
                                    controls << option.value;
                    }
                    for (const auto &control : controls) {
                        JSONObject base = action.initialParameters(pluginID);
                        if (formID)
                            base.insert(u"_form"_s, JSONValue(*formID));
                        if (control)
                            base.insert(*field.dependsOn, *control);
                        const QList<PluginFieldSchema> shown = action.visibleFields(pluginID, base);
                        const auto shownField = std::find_if(shown.begin(), shown.end(),
                            [&](const PluginFieldSchema &f) { return f.key == field.key; });
                        if (shownField == shown.end())
                            continue;
                        const QString where = pluginID + u'/' + action.id + u'.' + field.key
                            + (control ? u" with "_s + *field.dependsOn + u'=' + control->toString() : QString());
                        SCOPED_TRACE(where.toStdString());

                        QList<JSONValue> values;
                        for (const PluginFieldOption &option : shownField->options.value_or(QList<PluginFieldOption> {}))
                            values << option.value;
                        ASSERT_FALSE(values.isEmpty()) << "an enum field offers no choice";
                        // A default outside the choices would be replaced by the picker; inside them
                        // it runs with them.
                        if (shownField->defaultValue) {
                            EXPECT_TRUE(values.contains(*shownField->defaultValue))
                                << "the default is none of the choices: "
                                << shownField->defaultValue->toString().toStdString();
                        }
                        for (const JSONValue &value : values) {
                            // A value that passed under one controlling value need not run again.
                            if (!tried.insert(where.section(u" with "_s, 0, 0) + u'=' + value.toString()).second)
                                continue;
                            JSONObject params = base;
                            params.insert(field.key, value);
                            params = filledIn(action.normalizedParameters(pluginID, params),
                                action.visibleFields(pluginID, params));
                            runs.push_back(prepare(where, value.toString(), pluginID, action.id, params));
                        }
                    }
                }
            }
        }
    }
    runPrograms(runs);
    for (const Run &run : runs)
        EXPECT_TRUE(run.accepted) << run.where.toStdString() << ": " << run.value.toStdString() << " -> "
                                  << run.message.toStdString();
    // The walk reached the packages that carry choices.
    EXPECT_TRUE(packages.contains(u"core.shortcut"_s)) << packages.join(u' ').toStdString();
    EXPECT_TRUE(packages.contains(u"core.aerospace"_s)) << packages.join(u' ').toStdString();
    EXPECT_GT(m_posts->globalPosts, 0);
    EXPECT_GT(m_posts->localPosts, 0);
    EXPECT_FALSE(runs.empty());
}

} // namespace
} // namespace pellix
