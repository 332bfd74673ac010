// The application as main() assembles it: every port the services talk through is set, and set
// with a class of the application, not left empty (a silent no-op) or answered only by a fake.

#include "app/MainWindow.h"
#include "app/PellixApplication.h"
#include "commands/CommandFactory.h"
#include "commands/KeyboardShortcutPlatform.h"
#include "config/SettingsUserDefaults.h"
#include "engine/HotkeyManager.h"
#include "engine/KeyboardMonitorFactory.h"
#include "engine/LocalKeyMonitoring.h"
#include "navigation/AppActionRegistry.h"
#include "navigation/KeyboardFocusResigning.h"
#include "navigation/SettingsWindowPresenting.h"
#include "platform/xdg/XdgApplicationNames.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

using namespace pellix;
using namespace Qt::StringLiterals;

namespace {

template <typename T> QString classOf(const T *object)
{
    if (!object)
        return u"<unset>"_s;
    int status = 0;
    char *name = abi::__cxa_demangle(typeid(*object).name(), nullptr, nullptr, &status);
    const QString result = QString::fromLatin1(status == 0 && name ? name : typeid(*object).name());
    std::free(name);
    return result;
}

TEST(CompositionRoot, EveryPortTheServicesUseIsSetWithALiveClass)
{
    qunsetenv("DISPLAY");
    SettingsUserDefaults::shared().remove(u"hasShownInitialWindow"_s);
    PellixApplication app;
    app.start();
    // startServices runs on the next turn of the main loop.
    QTest::qWait(50);

    const AppActionRegistry &registry = AppActionRegistry::shared();
    const CommandFactory::Services &commands = CommandFactory::shared().services();
    const struct
    {
        const char *port;
        QString installed;
        QString live;
    } rows[] = {
        { "KeyboardFocusResigning", classOf(registry.keyboardFocusResigner()),
            u"pellix::WidgetKeyboardFocusResigner"_s },
        { "SettingsWindowPresenting", classOf(registry.settingsWindowPresenter()), u"pellix::SettingsWindowManager"_s },
        { "KeyboardEventTapSessionCreating", classOf(KeyboardMonitorFactory::liveTapSessionFactory().get()),
            u"pellix::X11KeyboardTapSessionFactory"_s },
        { "LocalKeyMonitoring", classOf(&LocalKeyMonitoring::shared()), u"pellix::LocalKeyMonitorHub"_s },
        { "PluginActionExecuting", classOf(commands.pluginManager.get()), u"pellix::PluginManager"_s },
        { "ApplicationLaunching", classOf(commands.applicationLauncher.get()),
            u"pellix::WorkspaceApplicationLauncher"_s },
    };
    for (const auto &row : rows)
        EXPECT_EQ(row.installed, row.live) << row.port;

    // The shortcut command's platform: a function left empty is a route that always fails.
    ASSERT_TRUE(commands.keyboardShortcutPlatform);
    const KeyboardShortcutPlatform &keys = *commands.keyboardShortcutPlatform;
    EXPECT_TRUE(keys.local.isProcessTrusted && keys.local.mayPostEvents && keys.local.makeEventSource);
    EXPECT_TRUE(keys.global.checkPostAccess && keys.global.requestPostAccess && keys.global.openConnection
        && keys.global.keyboardType);
    EXPECT_TRUE(keys.frontmostProcessIdentifier);
    EXPECT_TRUE(commands.mainExecutor);
    // An unnamed item's messages name its application as the desktop entry does.
    ASSERT_TRUE(commands.applicationNames);
    EXPECT_EQ(*commands.applicationNames.target<std::optional<QString> (*)(const QString &)>(),
        &XdgApplicationNames::read);
    // Any other unnamed item's messages name its action as the list does.
    ASSERT_TRUE(commands.actionSummaries);
    const auto summary = commands.actionSummaries(ConfigAction { u"core.aerospace"_s, u"workspace"_s,
        { { u"operation"_s, JSONValue(u"workspace-name"_s) }, { u"workspace"_s, JSONValue(u"3"_s) } } });
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->endsWith(u"3"_s)) << summary->toStdString();

    // The suspension ports reach the application's engine: hints over the main window (the overlay
    // host's port) and the search field (the list screen's port) each suspend it.
    HotkeyManager &engine = app.hotkeyManager();
    MainWindow *window = app.mainWindow();
    ASSERT_TRUE(window && window->isVisible());
    window->setShowsOnboarding(false);
    // The hint key opens hints over the list's rows, which the list offers once it has appeared (a
    // turn of the event loop or more after the window shows): pressed earlier, it opens nothing.
    ASSERT_TRUE(QTest::qWaitFor([] { return !AppActionRegistry::shared().rowHintBindings().isEmpty(); }, 10000))
        << "the list never offered its rows to the hints";
    AppActionRegistry::shared().setCurrentScope(AppKeyboardScope::mainList);
    AppActionRegistry::shared().perform(AppActionID::toggleHintMode);
    EXPECT_TRUE(QTest::qWaitFor([&] { return engine.isSuspended(); }, 2000)) << "hints do not suspend the engine";
    AppActionRegistry::shared().perform(AppActionID::cancel);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !engine.isSuspended(); }, 2000));
    AppActionRegistry::shared().perform(AppActionID::focusSearch);
    EXPECT_TRUE(QTest::qWaitFor([&] { return engine.suspensionReasons().contains(u"SearchFocus"_s); }, 2000))
        << engine.suspensionReasons().join(u' ').toStdString();
}

/// The interfaces declared under src/ (classes with a pure virtual member).
QStringList declaredPorts(const QString &sourceRoot, QHash<QString, QString> *texts)
{
    static const QRegularExpression declaration(
        u"(?:class|struct)\\s+(\\w+)\\s*(?:final\\s*)?(?::[^{;]*)?\\{(.*?)\\n\\};"_s,
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression pure(u"\\)\\s*(?:const\\s*)?(?:noexcept\\s*)?=\\s*0\\s*;"_s);
    QStringList ports;
    QDirIterator files(sourceRoot, { u"*.h"_s, u"*.cpp"_s }, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        texts->insert(path, text);
        if (!path.endsWith(u".h"))
            continue;
        for (const QRegularExpressionMatch &match : declaration.globalMatch(text))
            if (pure.match(match.captured(2)).hasMatch())
                ports << match.captured(1);
    }
    return ports;
}

bool implementedIn(const QString &port, const QHash<QString, QString> &texts)
{
    const QRegularExpression derived(u"(?:class|struct)\\s+\\w+\\s*(?:final\\s*)?:[^{;]*\\b"_s + port + u"\\b"_s);
    for (const QString &text : texts)
        if (derived.match(text).hasMatch())
            return true;
    return false;
}

TEST(CompositionRoot, NoPortIsAnsweredOnlyByATestFake)
{
    QHash<QString, QString> sources;
    QHash<QString, QString> tests;
    const QStringList ports = declaredPorts(QStringLiteral(PELLIX_SOURCE_DIR) + u"/src"_s, &sources);
    declaredPorts(QStringLiteral(PELLIX_SOURCE_DIR) + u"/tests"_s, &tests);
    ASSERT_TRUE(ports.contains(u"KeyboardFocusResigning"_s)) << "the scan found no ports";
    QStringList onlyFakes;
    for (const QString &port : ports)
        if (!implementedIn(port, sources) && implementedIn(port, tests))
            onlyFakes << port;
    EXPECT_TRUE(onlyFakes.isEmpty()) << "only a test implements: " << onlyFakes.join(u", "_s).toStdString();
}

} // namespace
