/*
 * Runs the catalogue's operations through a real PluginManager and compares two results: the
 * response it returns and the arguments a small recording script received. The fixture puts that
 * script on PATH before it creates the manager, and gives PATH back afterwards. Each run adds one
 * line to a log, of which the tests read the last.
 */
#include "commands/plugins/AerospaceCommandCatalogue.h"
#include "commands/plugins/PluginManager.h"

#include "PluginTestPackages.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// The bundled window-manager package run end to end against a stand-in "aerospace" tool that
// records its arguments.
class AerospacePackageTest : public testing::Test
{
protected:
    // The order matters: the script and both environment variables have to be in place before the
    // manager is created, since the package becomes active only with the tool installed.
    AerospacePackageTest()
    {
        PluginManager::Dependencies dependencies;
        dependencies.userDefaults = &m_defaults;
        dependencies.bundledPluginsPath = QStringLiteral(PELLIX_BINARY_DIR) + u"/share/pellix/plugins"_s;
        // "$*" joins the arguments with spaces, so "focus" and "left" are logged as "focus left".
        // The log shows the words but not where one argument ends.
        test::writeFile(
            m_dir.filePath(u"aerospace"_s), "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$AEROSPACE_LOG\"\n", true);
        m_savedPath = qgetenv("PATH");
        // Replaces PATH instead of extending it, so an aerospace tool installed on the machine
        // cannot be found in place of the script.
        qputenv("PATH", QFile::encodeName(m_dir.path()));
        qputenv("AEROSPACE_LOG", QFile::encodeName(m_dir.filePath(u"log"_s)));
        // With the stand-in tool installed the package is active.
        m_manager = std::make_unique<PluginManager>(dependencies);
    }

    ~AerospacePackageTest() override
    {
        qputenv("PATH", m_savedPath);
        qunsetenv("AEROSPACE_LOG");
    }

    PluginExecutionResponse run(const JSONObject &params)
    {
        return m_manager->executeActionResponse(
            ConfigAction { u"core.aerospace"_s, u"command"_s, params }, u"/c.json"_s, {});
    }

    /// The arguments of the tool's last run.
    QString lastArguments() const
    {
        // The script appends, so the newest run is at the end once the final newline is trimmed. A
        // run that never reaches the tool leaves the previous line there, which is why the tests
        // check the response as well.
        const QList<QByteArray> lines = test::readFile(m_dir.filePath(u"log"_s)).trimmed().split('\n');
        return QString::fromUtf8(lines.last());
    }

    // Declared before the manager, which holds a pointer to it, so that it is destroyed after the
    // manager.
    test::InMemoryUserDefaults m_defaults;
    std::unique_ptr<PluginManager> m_manager;
    QTemporaryDir m_dir;
    QByteArray m_savedPath;
};

TEST_F(AerospacePackageTest, EveryCatalogueOperationRunsFromItsParameters)
{
    // The parameters that make each command equal the catalogue's sample; the program builds the
    // command from them.
    const JSONObject sampleParameters {
        { u"workspace"_s, JSONValue(u"work"_s) },
        { u"monitorPattern"_s, JSONValue(u"<pattern>"_s) },
        { u"enableState"_s, JSONValue(u"on"_s) },
        { u"resizeDimension"_s, JSONValue(u"width"_s) },
        { u"resizeAmount"_s, JSONValue(u"+20"_s) },
        { u"binding"_s, JSONValue(u"alt-tab"_s) },
    };
    // A named object, so it lasts for the whole loop and not just for this statement.
    const test::ProgramsWithoutLeakCheck quickerRuns;
    for (const AerospaceOperation &operation : aerospaceOperations()) {
        const QString identifier = QString::fromUtf16(operation.identifier);
        SCOPED_TRACE(identifier.toStdString());
        // A fresh copy for each operation. Every operation gets all the sample parameters and must
        // pick out only its own; words such as "main" in "mode main" are not among them and have
        // to come from elsewhere.
        JSONObject params = sampleParameters;
        params.insert(u"operation"_s, JSONValue(identifier));
        // The sample shows "fullscreen on"; the operation toggles, as its description says.
        const QString expected
            = identifier == u"fullscreen" ? u"aerospace fullscreen"_s : QString::fromUtf16(operation.commandLine);
        EXPECT_EQ(run(params), (PluginExecutionResponse { true, u"Executed: "_s + expected, {}, {}, {} }));
        EXPECT_EQ(u"aerospace "_s + lastArguments(), expected);
    }
}

TEST_F(AerospacePackageTest, ParametersShapeTheCommand)
{
    EXPECT_TRUE(
        run({ { u"operation"_s, JSONValue(u"workspace-name"_s) }, { u"workspace"_s, JSONValue(u"3"_s) } }).success);
    EXPECT_EQ(lastArguments(), u"workspace 3"_s);
    EXPECT_TRUE(run({ { u"operation"_s, JSONValue(u"focus-left"_s) },
                        { u"boundariesAction"_s, JSONValue(u"wrap-around-all-monitors"_s) } })
                    .success);
    // The option goes between the subcommand and the direction.
    EXPECT_EQ(lastArguments(), u"focus --boundaries-action wrap-around-all-monitors left"_s);
    // Without a workspace the run must fail with a message naming the operation.
    EXPECT_EQ(run({ { u"operation"_s, JSONValue(u"summon-workspace"_s) } }),
        PluginExecutionResponse::failure(u"Enter a workspace for the operation \"summon-workspace\"."_s));
}

} // namespace
} // namespace pellix
