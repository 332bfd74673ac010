/*
 * Supplies the items, choices and engine set-up that the hotkey engine tests share, plus helpers
 * that turn engine and overlay state into short text for comparison. The harness connects a real
 * engine to fakes, with one manual executor acting as main executor, clock and owner of the
 * command queue. A test constructs the harness, adjusts the fakes, calls create, and then types
 * keys and advances time; before create there is no engine to use.
 */
#pragma once

#include "config/ConfigManager.h"
#include "config/TimingSettings.h"
#include "engine/HotkeyManager.h"
#include "fakes/FakeCommand.h"
#include "fakes/FakeDebugUIVisibility.h"
#include "fakes/FakeKeyboardMonitor.h"
#include "fakes/FakeSuggestionOverlayPresenter.h"
#include "fakes/InMemoryUserDefaults.h"
#include "fakes/ManualExecutor.h"
#include "fakes/RecordingLogSink.h"
#include "fakes/ScriptedDynamicChoiceResolver.h"
#include "windows/PluginDynamicChoiceRegistry.h"

#include <QCoreApplication>

#include <memory>

#include <ostream>

// GoogleTest looks this up through the argument's namespace, so it has to stay in the global one
// beside QString; inside the test namespace it would not be found.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace pellix::test {

using namespace Qt::StringLiterals;

// Leaving the last argument out stores an unset passthrough flag, which stays distinct from an
// explicit false.
inline ConfigItem groupItem(const QString &name, const QStringList &keys, std::optional<bool> passthrough = {})
{
    ConfigItem item;
    item.id = QUuid::createUuid();
    item.name = name;
    item.keys = keys;
    item.type = ItemType::Group;
    item.allowsPassthroughPrefix = passthrough;
    return item;
}

// Without further arguments the item opens an application but carries no parameters; appItem adds
// the path.
inline ConfigItem actionItem(const QString &name, const QStringList &keys,
    const QString &pluginID = u"core.application"_s, const QString &actionID = u"open"_s, JSONObject params = {})
{
    ConfigItem item;
    item.id = QUuid::createUuid();
    item.name = name;
    item.keys = keys;
    item.type = ItemType::Action;
    item.action = ConfigAction { pluginID, actionID, std::move(params) };
    return item;
}

inline ConfigItem appItem(const QString &name, const QStringList &keys, const QString &path)
{
    return actionItem(name, keys, u"core.application"_s, u"open"_s, JSONObject { { u"path"_s, JSONValue(path) } });
}

/// The six items the application writes as its default configuration.
inline QList<ConfigItem> defaultConfiguration()
{
    return ConfigManager::defaultItems();
}

/// The default configuration plus one trigger for each road of the machine.
inline QList<ConfigItem> fixtureConfiguration()
{
    QList<ConfigItem> items = defaultConfiguration();
    // A passthrough group whose own one-key trigger lets any indexed continuation through.
    items.append(groupItem(u"Go"_s, { u"g"_s }, true));
    // Completing "g" then "x" runs this child, so the group above can be tested both as a trigger
    // and as a prefix.
    items.append(actionItem(u"Gx"_s, { u"g"_s, u"x"_s }, u"test.echo"_s, u"run"_s));
    // A passthrough group two keys deep: after "h" only "x" continues.
    items.append(groupItem(u"Hx"_s, { u"h"_s, u"x"_s }, true));
    items.append(actionItem(u"Hxa"_s, { u"h"_s, u"x"_s, u"a"_s }, u"test.echo"_s, u"run"_s));
    items.append(actionItem(u"Hy"_s, { u"h"_s, u"y"_s }, u"test.echo"_s, u"run"_s));
    // A lone modifier tap as the first step.
    items.append(actionItem(u"Lock"_s, { u"cmd"_s, u"k"_s, u"l"_s }, u"test.echo"_s, u"run"_s));
    // Shares the steps "cmd" and "k" with the item above, so two keys are not enough to decide and
    // the third picks between them.
    items.append(actionItem(u"Mute"_s, { u"cmd"_s, u"k"_s, u"m"_s }, u"test.echo"_s, u"run"_s));
    // Top-level actions: a success, a failure, no handler, a dynamic choice.
    items.append(actionItem(u"Echo"_s, { u"ctrl+e"_s }, u"test.echo"_s, u"run"_s));
    items.append(appItem(u"Broken"_s, { u"ctrl+b"_s }, u"/nonexistent/Broken.app"_s));
    // Stays of type Action after its action is removed, which gives the engine an item that
    // matches but has nothing to run.
    ConfigItem nothing = actionItem(u"Nothing"_s, { u"ctrl+u"_s });
    nothing.action.reset();
    items.append(nothing);
    // The plugin ID equals the one the harness gives its scripted resolver, which is how "ctrl+k"
    // comes to offer choices.
    items.append(actionItem(u"Switch"_s, { u"ctrl+k"_s }, u"core.running-apps"_s, u"switch"_s));
    return items;
}

// Without a label the choice carries no shortcut of its own.
inline PluginDynamicChoice choice(const QString &id, const QString &title, std::optional<QString> label = {})
{
    PluginDynamicChoice c;
    c.id = id;
    c.title = title;
    c.shortcutLabel = std::move(label);
    return c;
}

/// Ten running applications: labelled f k d l s a h g jj jf.
inline PluginDynamicChoiceResolution tenApplications()
{
    // No choice is given a label here, so the hints follow from position: app2 answers to "d" and
    // app9 to "jf". Ten entries are enough to go past the eight one-letter hints and need
    // two-letter ones.
    PluginDynamicChoiceResolution resolution;
    resolution.title = u"Running Applications"_s;
    for (int i = 0; i < 10; ++i)
        resolution.choices.append(choice(u"app%1"_s.arg(i), u"App%1"_s.arg(i)));
    return resolution;
}

/// One engine over fakes and virtual time, monitoring started with a fake global monitor.
class EngineHarness
{
public:
    // The resolver is declared before the registry and so exists when the registry takes it. Both
    // share ownership, which lets a test change or reset the resolution through the harness
    // afterwards.
    EngineHarness()
        : resolver(std::make_shared<ScriptedDynamicChoiceResolver>(u"core.running-apps"_s))
        , registry(PluginDynamicChoiceRegistry::Resolvers { resolver })
        , commands(QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr)
    {
        resolver->resolution = tenApplications();
        commands.messages.insert(u"Terminal"_s, u"Launched: Terminal.app"_s);
        commands.messages.insert(u"Finder"_s, u"Launched: Finder.app"_s);
        commands.messages.insert(u"Broken"_s, u"Failed to launch application: Broken"_s);
    }

    // Passing false leaves the global monitor unstarted, for tests that install a local one. On a
    // second call the new engine is built before the old one is destroyed.
    void create(bool startMonitoring = true)
    {
        // The same executor fills three roles, so a single advance moves timers, main-thread work
        // and commands in a repeatable order.
        engine = std::make_unique<HotkeyManager>(HotkeyManagerDependencies {
            .mainExecutor = executor,
            .clock = executor,
            .commandQueue = executor.serial(),
            .keyboardMonitorFactory = monitors,
            .overlayPresenter = presenter,
            .dynamicChoiceRegistry = registry,
            .debugUIVisibility = debugUI,
            .userDefaults = defaults,
            .commandMaker = commands.maker(),
            .applicationStatusResolver = RunningApplicationResolver(),
            .actionSummaryProvider = {},
            .configPathProvider = [] { return u"/home/user/.config/pellix/config.json"_s; },
            .pluginSettingsProvider = [] { return PluginSettings {}; },
            .accessibilityTrustedProvider = [this] { return axTrusted; },
        });
        // The items are in place before monitoring starts, so the first key already meets the full
        // configuration.
        engine->setRootItems(fixtureConfiguration());
        if (startMonitoring)
            engine->startMonitoring();
        // Drops the overlay calls made during set-up, so a test sees only those its own keys
        // cause.
        presenter.clear();
    }

    std::shared_ptr<FakeKeyboardMonitor::Record> monitor() const { return monitors.last(); }

    /// Captures the standard-output lines the engine prints.
    RecordingLogSink log;
    ManualExecutor executor;
    FakeKeyboardMonitorFactory monitors;
    FakeSuggestionOverlayPresenter presenter;
    std::shared_ptr<ScriptedDynamicChoiceResolver> resolver;
    PluginDynamicChoiceRegistry registry;
    test::FakeDebugUIVisibility debugUI;
    InMemoryUserDefaults defaults;
    FakeCommandMaker commands;
    // Read through a callback each time the engine asks, so a test can change it after create.
    bool axTrusted = false;
    // Declared last and therefore destroyed first, while the fakes it was given are still alive.
    std::unique_ptr<HotkeyManager> engine;
};

inline QString stateName(const InteractionState &state)
{
    // There is no default case, so compilers that check enum switches can point out a kind that
    // has no name here. The empty result after the switch is for values outside the enumeration.
    switch (state.kind()) {
    case InteractionState::Kind::PendingPassthrough:
        return u"pendingPassthrough"_s;
    case InteractionState::Kind::Capture:
        return u"capture"_s;
    case InteractionState::Kind::DynamicChoice:
        return u"dynamicChoice"_s;
    case InteractionState::Kind::SelectionFeedback:
        return u"selectionFeedback"_s;
    case InteractionState::Kind::Idle:
        return u"idle"_s;
    case InteractionState::Kind::FrozenOverlay:
        return u"frozenOverlay"_s;
    case InteractionState::Kind::ListingChoices:
        return u"listingChoices"_s;
    }
    return {};
}

/// "s=System", with "*" for a pressed row and "!" for a running application.
inline QString rowText(const SuggestionOptionPresentation &option)
{
    // A pressed row for a running application reads "s=System*!"; a row without a name is just its
    // key followed by the marks.
    QString text = option.key;
    if (option.name)
        text += u'=' + *option.name;
    if (option.isPressed)
        text += u'*';
    if (option.isRunningApplication)
        text += u'!';
    return text;
}

inline QStringList rowTexts(const QList<SuggestionOptionPresentation> &options)
{
    QStringList texts;
    for (const SuggestionOptionPresentation &option : options)
        texts.append(rowText(option));
    return texts;
}

/// "present Rezuze Vuz: s=System w=Work", "presentInteractive ...", "hide".
inline QStringList presenterCallTexts(const FakeSuggestionOverlayPresenter &presenter)
{
    QStringList texts;
    // One index reads both lists, so each recorded call, hide included, needs its own slot in
    // states. A missing title leaves its place empty, as in "present : s=System".
    for (qsizetype i = 0; i < presenter.calls.size(); ++i) {
        if (presenter.calls.at(i) == u"hide"_s) {
            texts.append(u"hide"_s);
            continue;
        }
        const SuggestionOverlayState &state = presenter.states.at(i);
        texts.append(presenter.calls.at(i) + u' ' + state.title.value_or(QString()) + u": "_s
            + rowTexts(state.options).join(u' '));
    }
    return texts;
}

} // namespace pellix::test
