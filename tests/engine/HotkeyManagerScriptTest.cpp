// Key scripts through the trigger engine over the fixture configuration, in virtual time.
// Each row plays tokens, clock advances and outside events, and checks after each step what the
// engine answered and published.

#include "HotkeyManagerFixture.h"

#include <gtest/gtest.h>

#include <variant>

namespace pellix::test {
namespace {

using namespace Qt::StringLiterals;

// One step of a script: what to do (kind with text, seconds or item) and what must hold once it is
// done. Each expectation is an optional that starts unset, and PlaysScript skips the unset ones,
// so a row states just what it cares about. The chained methods below fill them in. Setting an
// empty list is a real check, that nothing is there, and differs from leaving the field unset.
struct Step
{
    // Selects the engine or executor call in PlaysScript's switch and thereby which of text,
    // seconds and item is read. ReplaceItems covers removal: it filters the root items by name and
    // sets the shortened list.
    enum class Kind { Key, Advance, Drain, Suspend, Resume, ReplaceItems, AddItem };

    Kind kind = Kind::Key;
    // Holds the key token for Key, the reason for Suspend and Resume, and the name of the item to
    // drop for ReplaceItems. The other kinds leave it empty, so their failure trace shows just the
    // step index.
    QString text;
    // Virtual seconds, read for Advance alone; the step timeout in Settings is in milliseconds.
    double seconds = 0;
    // Read for AddItem alone; other kinds carry a default-constructed item.
    ConfigItem item;

    // Meaningful on Key steps alone. The other kinds produce no answer, so an expectation set on
    // them would compare a value with an empty optional and fail.
    std::optional<bool> swallow;
    // Compared with the text that stateName() gives for the engine's state, such as "capture" or
    // "idle".
    std::optional<QString> state;
    // Rows as "key=name", with a trailing * on the pressed row, in the order shown.
    std::optional<QStringList> rows;
    // Presenter calls made during this step alone, since the recorder is cleared after each step.
    // Order and number both count: an action that ends a sequence is expected to give "hide"
    // twice, an invalid key once.
    std::optional<QStringList> calls;
    /// Outer optional: checked or not; inner: the expected lastTriggerInfo.
    std::optional<std::optional<QString>> message;
    /// Outer optional: checked or not; inner: the last suppression interval (none: open-ended),
    /// or the window closed when `suppressing` is false.
    std::optional<bool> suppressing;
    // Set together with suppressing by suppressedFor(). It is compared with the latest suppression
    // request, which may date from an earlier step.
    std::optional<std::optional<double>> suppressInterval;
    // The tokens typed so far in the open sequence, for example ctrl+j, s; an empty list demands
    // that no sequence is open.
    std::optional<QStringList> sequence;
    // Everything run since the script began, not just in this step, because the command log is not
    // cleared between steps. A second Echo is therefore expected as Echo, Echo.
    std::optional<QStringList> commandRuns;

    // Like the other expectation methods it returns the step itself, so that calls can be chained
    // on the temporary made by key() or advance(). The result is an lvalue, so the finished step
    // is copied into the script's list while that temporary still lives.
    Step &swallows(bool value)
    {
        swallow = value;
        return *this;
    }
    Step &inState(const QString &value)
    {
        state = value;
        return *this;
    }
    Step &showsRows(const QStringList &value)
    {
        rows = value;
        return *this;
    }
    // Takes the full list of calls for the step, so an extra call fails the check as much as a
    // missing one.
    Step &presents(const QStringList &value)
    {
        calls = value;
        return *this;
    }
    Step &noPresenterCalls()
    {
        // An engaged but empty list: the step must make no presenter call. Resetting the optional
        // instead would switch the check off.
        calls = QStringList {};
        return *this;
    }
    Step &says(const QString &value)
    {
        // The explicit inner optional engages the outer one, which marks the message as checked.
        message = std::optional<QString>(value);
        return *this;
    }
    // Demands that no message is set. In MessagesTwoSuccessesTwoSecondsApart the successes come at
    // 0 and 2.0 seconds, and 0.999 + 0.001 later, at 3.0, the message must be gone: the second
    // success does not get three seconds of its own.
    Step &saysNothing()
    {
        // Assigning std::nullopt here would empty the outer optional and the check would silently
        // vanish; an empty inner optional keeps it on and expects no message.
        message = std::optional<QString>();
        return *this;
    }
    // Expects the window to be open and its last request to match the interval. Passing
    // std::nullopt means an open-ended window, not an unchecked one, because the parameter is
    // itself an optional and assigning it engages the outer level.
    Step &suppressedFor(std::optional<double> interval)
    {
        suppressing = true;
        suppressInterval = interval;
        return *this;
    }
    // Expects the window to be closed. It leaves suppressInterval as it is, so it should not be
    // chained after suppressedFor() on the same step.
    Step &notSuppressed()
    {
        suppressing = false;
        return *this;
    }
    Step &typed(const QStringList &value)
    {
        sequence = value;
        return *this;
    }
    Step &ran(const QStringList &value)
    {
        commandRuns = value;
        return *this;
    }
};

// Feeds one token to the engine and keeps its answer for swallows(). The checks run before any
// drain or advance, so they see the state at the moment the key is answered; work that the engine
// queued shows up in a later step.
Step key(const QString &token)
{
    Step step;
    step.kind = Step::Kind::Key;
    step.text = token;
    return step;
}

// Moves the virtual clock, with no real waiting. Deadlines are pinned by a pair of steps:
// advance(0.099) still finds selectionFeedback, and advance(0.001) more reaches 0.1 and finds the
// next state. Work that falls due runs within the step, so ran() can follow directly.
Step advance(double seconds)
{
    Step step;
    step.kind = Step::Kind::Advance;
    step.seconds = seconds;
    return step;
}

// Lets work queued on the executor run without ending a pause that is still counting. In
// DynamicChoiceStaleRefreshIsDropped the state after drain() is still selectionFeedback, and
// advance(0.1) is needed to reach idle.
Step drain()
{
    Step step;
    step.kind = Step::Kind::Drain;
    return step;
}

// Adds a suspension reason, which is expected to close an open sequence or choice and let later
// keys pass. Reasons do not count up: SuspensionDuringOpenSequence adds SearchFocus twice, and one
// resume() makes ctrl+j work again.
Step suspend(const QString &reason)
{
    Step step;
    step.kind = Step::Kind::Suspend;
    step.text = reason;
    return step;
}

// Takes one reason away. The sequence that the suspension closed does not come back; the next one
// has to start from its first key.
Step resume(const QString &reason)
{
    Step step;
    step.kind = Step::Kind::Resume;
    step.text = reason;
    return step;
}

// Appends an item to the current root items, before or during a sequence. Its place in the list
// does not fix its place among the rows: Tabs is added last, yet its row "t=Tabs" is expected
// between System and Work.
Step addItem(const ConfigItem &item)
{
    Step step;
    step.kind = Step::Kind::AddItem;
    step.item = item;
    return step;
}

// Drops the root items with exactly this name. Removing a group's item does not remove the items
// below its keys: without System, the s key still leads to Finder and Terminal, and it stops
// leading anywhere once both are gone too.
Step removeItem(const QString &name)
{
    Step step;
    step.kind = Step::Kind::ReplaceItems;
    step.text = name;
    return step;
}

// Works on its own copy, so it can wrap an item built in place, as in
// addItem(disabled(actionItem(...))).
ConfigItem disabled(ConfigItem item)
{
    item.isEnabled = false;
    return item;
}

// Conditions put in place before the engine is created. The defaults describe the plain case,
// which most rows ask for with {}.
struct Settings
{
    bool keepHintsOpen = false;
    // Zero means that the setting is not written at all, which leaves the engine on its own
    // default, rather than asking for a timeout of zero.
    qint64 stepTimeoutMilliseconds = 0;
    bool demoMode = false;
    // Handed to the fixture's resolver as a whole before the engine exists; empty when a script
    // has no refresh to play.
    std::deque<PluginDynamicChoiceRefresh> refreshAnswers;
};

Settings withKeepHintsOpen()
{
    Settings settings;
    settings.keepHintsOpen = true;
    return settings;
}

Settings withDemoMode()
{
    Settings settings;
    settings.demoMode = true;
    return settings;
}

// Takes milliseconds, while steps speak in seconds: 1500 here goes with suppressedFor(1.5) and
// with a sequence that is alive after 1.499 seconds and closed after 0.001 more.
Settings withStepTimeout(qint64 milliseconds)
{
    Settings settings;
    settings.stepTimeoutMilliseconds = milliseconds;
    return settings;
}

// Queues a single refresh answer. The scripts expect the first list to be presented before this
// answer has any effect.
Settings withRefresh(PluginDynamicChoiceRefresh answer)
{
    Settings settings;
    settings.refreshAnswers.push_back(std::move(answer));
    return settings;
}

struct Script
{
    // Becomes part of the test's name, so it must be unique among the scripts and consist of
    // letters, digits and underscores, as GoogleTest demands. It points at a string literal, which
    // outlives every copy of the script.
    const char *name;
    Settings settings;
    std::vector<Step> steps;
};

// GoogleTest finds this through the argument's namespace and uses it to print the parameter.
// Without it a failure would show the raw bytes of the struct.
void PrintTo(const Script &script, std::ostream *os)
{
    *os << script.name;
}

// The rows after ctrl+j with the fixture's own items; a script that adds a root row, such as Tabs,
// has to spell out its own list.
const QStringList kRootRows { u"s=System"_s, u"w=Work"_s };
// The same rows as the presenter is given them: the call, the title, then the rows joined by
// spaces. Change it together with kRootRows.
const QString kRootPresent = u"present Rezuze Vuz: s=System w=Work"_s;
// The rows one level down, after ctrl+j and s.
const QStringList kSystemRows { u"f=Finder"_s, u"t=Terminal"_s };
const QString kSystemPresent = u"present System: f=Finder t=Terminal"_s;
// Ten choices get eight one-key labels and two that begin with j. No row is labelled j alone,
// because that key would then both pick a row and start "jj" and "jf". So typing j keeps the
// choice open, and f after it picks App9.
const QStringList kAppRows { u"f=App0"_s, u"k=App1"_s, u"d=App2"_s, u"l=App3"_s, u"s=App4"_s, u"a=App5"_s, u"h=App6"_s,
    u"g=App7"_s, u"jj=App8"_s, u"jf=App9"_s };
// Dynamic choices are presented through presentInteractive, groups through present. Rows and order
// must match kAppRows.
const QString kAppPresent
    = u"presentInteractive Running Applications: f=App0 k=App1 d=App2 l=App3 s=App4 a=App5 h=App6 g=App7 jj=App8 jf=App9"_s;

// A refresh that keeps App0 and App1, drops the rest and brings one newcomer. The kept rows must
// hold on to their labels f and k, so a user who is about to press one still hits the same
// application.
PluginDynamicChoiceResolution threeApplications()
{
    PluginDynamicChoiceResolution resolution;
    resolution.title = u"Running Applications"_s;
    resolution.choices = { choice(u"app0"_s, u"App0"_s), choice(u"app1"_s, u"App1"_s), choice(u"new"_s, u"New"_s) };
    return resolution;
}

// The table of scripts, one test per entry. Each runs on a harness of its own, so the order of
// entries does not matter, but within a script each step builds on the ones before it. Keys typed
// during a pressed-row pause are swallowed and played in order once it ends, which is why ctrl+j,
// s, t typed at once needs two advances of 0.1: the first ends the pause for s and starts the one
// for t, the second runs Terminal.
std::vector<Script> scripts()
{
    // The first script shows the basic timing. ctrl+j opens capture, s marks its row with *, and
    // 0.099 + 0.001 seconds later the System rows appear. t starts another pause of 0.1, after
    // which Terminal runs, the overlay hides and the sequence is empty. The success message lasts
    // 2.999 seconds and is gone 0.001 later. The braces build initializer lists whose elements are
    // copied into the vectors, so Step and Settings have to stay copyable.
    return {
        { "DefaultRoadToTerminal", {},
            {
                key(u"ctrl+j"_s)
                    .swallows(true)
                    .inState(u"capture"_s)
                    .showsRows(kRootRows)
                    .presents({ kRootPresent })
                    .suppressedFor(std::nullopt)
                    .typed({ u"ctrl+j"_s }),
                key(u"s"_s)
                    .swallows(true)
                    .inState(u"selectionFeedback"_s)
                    .presents({ u"present Rezuze Vuz: s=System* w=Work"_s })
                    .typed({ u"ctrl+j"_s, u"s"_s })
                    .suppressedFor(std::nullopt),
                advance(0.099).inState(u"selectionFeedback"_s).noPresenterCalls(),
                advance(0.001)
                    .inState(u"capture"_s)
                    .showsRows(kSystemRows)
                    .presents({ kSystemPresent })
                    .suppressedFor(std::nullopt),
                key(u"t"_s)
                    .swallows(true)
                    .inState(u"selectionFeedback"_s)
                    .presents({ u"present System: f=Finder t=Terminal*"_s }),
                advance(0.1)
                    .inState(u"idle"_s)
                    .showsRows({})
                    .presents({ u"hide"_s, u"hide"_s })
                    .notSuppressed()
                    .typed({})
                    .ran({ u"Terminal"_s })
                    .says(u"Launched: Terminal.app"_s),
                advance(2.999).says(u"Launched: Terminal.app"_s),
                advance(0.001).saysNothing(),
            } },
        { "ActionExtendedByALongerItemWaits", {},
            {
                addItem(actionItem(u"Tabs"_s, { u"ctrl+j"_s, u"t"_s }, u"test.echo"_s, u"run"_s)),
                // The extension differs from the typed "t" only by case and still holds the action back.
                addItem(actionItem(u"Tabs X"_s, { u"ctrl+j"_s, u"T"_s, u"x"_s }, u"test.echo"_s, u"run"_s)),
                key(u"ctrl+j"_s).showsRows({ u"s=System"_s, u"t=Tabs"_s, u"w=Work"_s }),
                key(u"t"_s).swallows(true).inState(u"selectionFeedback"_s),
                advance(0.1)
                    .inState(u"capture"_s)
                    .typed({ u"ctrl+j"_s, u"t"_s })
                    .showsRows({ u"x=Tabs X"_s })
                    .presents({ u"present : x=Tabs X"_s })
                    .ran({}),
                key(u"x"_s).swallows(true).inState(u"selectionFeedback"_s),
                advance(0.1).inState(u"idle"_s).ran({ u"Tabs X"_s }).says(u"Executed: Tabs X"_s),
            } },
        { "DisabledExtensionDoesNotHoldTheActionBack", {},
            {
                addItem(actionItem(u"Tabs"_s, { u"ctrl+j"_s, u"t"_s }, u"test.echo"_s, u"run"_s)),
                addItem(disabled(actionItem(u"Tabs X"_s, { u"ctrl+j"_s, u"t"_s, u"x"_s }, u"test.echo"_s, u"run"_s))),
                key(u"ctrl+j"_s),
                key(u"t"_s).swallows(true).inState(u"selectionFeedback"_s),
                advance(0.1).inState(u"idle"_s).ran({ u"Tabs"_s }).says(u"Executed: Tabs"_s),
            } },
        { "CommandWaitsForTheKeyEventToBeAnswered", {},
            {
                key(u"ctrl+e"_s)
                    .swallows(true)
                    .inState(u"idle"_s)
                    .presents({ u"hide"_s, u"hide"_s })
                    .ran({})
                    .saysNothing(),
                drain().ran({ u"Echo"_s }).says(u"Executed: Echo"_s),
            } },
        { "InvalidKeyResetsAndIsSwallowed", {},
            {
                key(u"ctrl+j"_s).swallows(true),
                key(u"x"_s)
                    .swallows(true)
                    .inState(u"idle"_s)
                    .showsRows({})
                    .presents({ u"hide"_s })
                    .notSuppressed()
                    .typed({}),
                key(u"x"_s).swallows(false).inState(u"idle"_s).noPresenterCalls(),
            } },
        { "KeysThatStartNothingPass", {},
            {
                key(u"x"_s).swallows(false).inState(u"idle"_s).noPresenterCalls(),
                key(u"ctrl+J"_s).swallows(true).inState(u"capture"_s).showsRows(kRootRows),
            } },
        { "StepTimeout", withStepTimeout(1500),
            {
                key(u"ctrl+j"_s).swallows(true).suppressedFor(1.5),
                advance(1.499).inState(u"capture"_s),
                advance(0.001).inState(u"idle"_s).showsRows({}).presents({ u"hide"_s }).notSuppressed(),
            } },
        { "StepTimerRestartsAfterEachStep", withStepTimeout(1000),
            {
                key(u"ctrl+j"_s).swallows(true),
                advance(0.9),
                key(u"s"_s).swallows(true),
                advance(0.1).inState(u"capture"_s).suppressedFor(1.0),
                advance(0.999).inState(u"capture"_s),
                advance(0.001).inState(u"idle"_s),
            } },
        { "PassthroughAllowedContinuation", {},
            {
                key(u"g"_s).swallows(false).inState(u"pendingPassthrough"_s).noPresenterCalls().notSuppressed(),
                key(u"x"_s).swallows(true).inState(u"idle"_s),
                drain().ran({ u"Gx"_s }).says(u"Executed: Gx"_s),
            } },
        { "PassthroughWrongKeyPasses", {},
            {
                key(u"g"_s).swallows(false).inState(u"pendingPassthrough"_s),
                key(u"y"_s).swallows(false).inState(u"idle"_s),
                key(u"x"_s).swallows(false).inState(u"idle"_s).ran({}),
            } },
        { "PassthroughEscapePasses", {},
            {
                key(u"g"_s).swallows(false),
                key(u"escape"_s).swallows(false).inState(u"idle"_s),
            } },
        { "PassthroughExpiresAfterModifierSequenceTimeout", {},
            {
                key(u"g"_s).swallows(false).inState(u"pendingPassthrough"_s),
                advance(0.999).inState(u"pendingPassthrough"_s),
                advance(0.001).inState(u"idle"_s),
                key(u"x"_s).swallows(false).inState(u"idle"_s),
            } },
        { "TwoKeyPassthroughGroupAllowsOnlyItsContinuation", {},
            {
                key(u"h"_s).swallows(false).inState(u"pendingPassthrough"_s),
                key(u"y"_s).swallows(false).inState(u"idle"_s).ran({}),
                key(u"h"_s).swallows(false).inState(u"pendingPassthrough"_s),
                key(u"x"_s)
                    .swallows(true)
                    .inState(u"capture"_s)
                    .typed({ u"h"_s, u"x"_s })
                    .presents({ u"present Hx: a=Hxa"_s })
                    .suppressedFor(std::nullopt),
            } },
        { "QuietModifierTapFirstStep", {},
            {
                key(u"cmd"_s)
                    .swallows(true)
                    .inState(u"capture"_s)
                    .noPresenterCalls()
                    .showsRows({})
                    .suppressedFor(1.0)
                    .typed({ u"cmd"_s }),
                key(u"k"_s)
                    .swallows(true)
                    .inState(u"capture"_s)
                    .presents({ u"present : l=Lock m=Mute"_s })
                    .suppressedFor(std::nullopt),
            } },
        { "QuietModifierTapTimesOut", {},
            {
                key(u"cmd"_s).swallows(true),
                advance(0.999).inState(u"capture"_s),
                advance(0.001).inState(u"idle"_s).presents({ u"hide"_s }),
            } },
        { "FrozenOverlay", withKeepHintsOpen(),
            {
                key(u"ctrl+j"_s).swallows(true),
                key(u"x"_s)
                    .swallows(false)
                    .inState(u"frozenOverlay"_s)
                    .showsRows(kRootRows)
                    .noPresenterCalls()
                    .notSuppressed(),
                key(u"s"_s).swallows(false).inState(u"frozenOverlay"_s).noPresenterCalls(),
                advance(60).inState(u"frozenOverlay"_s),
                key(u"escape"_s).swallows(true).inState(u"idle"_s).showsRows({}).presents({ u"hide"_s }),
            } },
        { "FrozenOverlayNeedsAnOverlay", withKeepHintsOpen(),
            {
                key(u"cmd"_s).swallows(true),
                key(u"x"_s).swallows(true).inState(u"idle"_s),
            } },
        { "EscapeInIdlePasses", {}, { key(u"escape"_s).swallows(false).inState(u"idle"_s).noPresenterCalls() } },
        { "EscapeInCapture", {},
            {
                key(u"ctrl+j"_s),
                key(u"Escape"_s).swallows(true).inState(u"idle"_s).presents({ u"hide"_s }).notSuppressed(),
            } },
        // Escape typed in the pause counts once the group has opened, as if typed just after it.
        { "EscapeDuringThePauseCancelsOnceTheGroupOpens", {},
            {
                key(u"ctrl+j"_s),
                key(u"s"_s).inState(u"selectionFeedback"_s),
                key(u"escape"_s).swallows(true).inState(u"selectionFeedback"_s).noPresenterCalls(),
                advance(0.1)
                    .inState(u"idle"_s)
                    .presents({ kSystemPresent, u"hide"_s })
                    .showsRows({})
                    .notSuppressed()
                    .typed({}),
            } },
        // A fast typist's next step arrives inside the pressed-row pause; it runs once the pause ends.
        { "KeysTypedDuringThePauseRunInOrderAfterIt", {},
            {
                key(u"ctrl+j"_s),
                key(u"s"_s).inState(u"selectionFeedback"_s),
                key(u"t"_s).swallows(true).inState(u"selectionFeedback"_s).noPresenterCalls().ran({}),
                advance(0.1).inState(u"selectionFeedback"_s).typed({ u"ctrl+j"_s, u"s"_s, u"t"_s }),
                advance(0.1).inState(u"idle"_s).ran({ u"Terminal"_s }).says(u"Launched: Terminal.app"_s),
            } },
        { "KeysTypedDuringThePauseAfterTheActionStartTheNextSequence", {},
            {
                key(u"ctrl+j"_s),
                key(u"s"_s),
                advance(0.1),
                key(u"t"_s).inState(u"selectionFeedback"_s),
                key(u"ctrl+j"_s).swallows(true).inState(u"selectionFeedback"_s),
                advance(0.1).inState(u"capture"_s).typed({ u"ctrl+j"_s }).ran({ u"Terminal"_s }).showsRows(kRootRows),
            } },
        { "KeysTypedDuringThePauseAreDroppedByAReset", {},
            {
                key(u"ctrl+j"_s),
                key(u"s"_s),
                key(u"t"_s).inState(u"selectionFeedback"_s),
                suspend(u"Test"_s).inState(u"idle"_s),
                resume(u"Test"_s),
                advance(0.2).inState(u"idle"_s).ran({}),
            } },
        { "EscapeInDynamicChoice", {},
            {
                key(u"ctrl+k"_s).swallows(true).inState(u"listingChoices"_s),
                drain().inState(u"dynamicChoice"_s),
                key(u"escape"_s).swallows(true).inState(u"idle"_s).presents({ u"hide"_s }),
                drain().inState(u"idle"_s).noPresenterCalls(),
            } },
        { "SuspensionDuringDynamicChoiceClosesItsOverlay", {},
            {
                key(u"ctrl+k"_s).swallows(true).inState(u"listingChoices"_s),
                drain().inState(u"dynamicChoice"_s),
                suspend(u"InlineShortcutRecorder-1"_s).inState(u"idle"_s).presents({ u"hide"_s }).notSuppressed(),
                key(u"a"_s).swallows(false).inState(u"idle"_s).noPresenterCalls(),
            } },
        { "SuspensionDuringOpenSequence", {},
            {
                key(u"ctrl+j"_s).swallows(true),
                suspend(u"SearchFocus"_s).inState(u"idle"_s).presents({ u"hide"_s }).notSuppressed(),
                key(u"ctrl+j"_s).swallows(false).inState(u"idle"_s).noPresenterCalls(),
                suspend(u"SearchFocus"_s).noPresenterCalls(),
                resume(u"SearchFocus"_s).noPresenterCalls(),
                key(u"ctrl+j"_s).swallows(true).inState(u"capture"_s).presents({ kRootPresent }),
            } },
        { "ConfigurationChangeDuringOpenSequence", {},
            {
                key(u"ctrl+j"_s),
                key(u"s"_s),
                advance(0.1).showsRows(kSystemRows),
                addItem(appItem(u"Xterm"_s, { u"ctrl+j"_s, u"s"_s, u"x"_s }, u"/usr/bin/xterm"_s))
                    .inState(u"capture"_s)
                    .showsRows(kSystemRows)
                    .noPresenterCalls(),
                key(u"x"_s).swallows(true).inState(u"idle"_s),
                drain().ran({ u"Xterm"_s }).says(u"Executed: Xterm"_s),
            } },
        { "RemovedContinuationBecomesInvalid", {},
            {
                key(u"ctrl+j"_s),
                removeItem(u"System"_s).inState(u"capture"_s),
                key(u"s"_s).swallows(true).inState(u"selectionFeedback"_s),
                removeItem(u"Finder"_s),
                removeItem(u"Terminal"_s),
                advance(0.1).inState(u"capture"_s).showsRows({}),
                key(u"t"_s).swallows(true).inState(u"idle"_s),
            } },
        { "MessagesTwoSuccessesTwoSecondsApart", {},
            {
                key(u"ctrl+e"_s),
                drain().says(u"Executed: Echo"_s),
                advance(2.0),
                key(u"ctrl+e"_s),
                drain().says(u"Executed: Echo"_s).ran({ u"Echo"_s, u"Echo"_s }),
                advance(0.999).says(u"Executed: Echo"_s),
                advance(0.001).saysNothing(),
                advance(5.0).saysNothing(),
            } },
        { "MessagesFailureThenSuccess", {},
            {
                key(u"ctrl+b"_s),
                drain().says(u"Failed to launch application: Broken"_s),
                advance(1.0).says(u"Failed to launch application: Broken"_s),
                key(u"ctrl+e"_s),
                drain().says(u"Executed: Echo"_s),
                advance(2.0).saysNothing(),
            } },
        { "MessagesFailureStays", {},
            {
                key(u"ctrl+b"_s),
                drain().says(u"Failed to launch application: Broken"_s),
                advance(30.0).says(u"Failed to launch application: Broken"_s),
            } },
        { "MessagesNoHandlerStays", {},
            {
                key(u"ctrl+u"_s)
                    .swallows(true)
                    .inState(u"idle"_s)
                    .says(u"No handler found for action: Nothing"_s)
                    .presents({ u"hide"_s }),
                advance(30.0).says(u"No handler found for action: Nothing"_s).ran({}),
            } },
        { "DynamicChoiceTypedLabel", {},
            {
                key(u"ctrl+k"_s)
                    .swallows(true)
                    .inState(u"listingChoices"_s)
                    .noPresenterCalls()
                    .typed({ u"ctrl+k"_s })
                    .suppressedFor(std::nullopt),
                drain()
                    .inState(u"dynamicChoice"_s)
                    .showsRows(kAppRows)
                    .presents({ kAppPresent })
                    .typed({ u"ctrl+k"_s })
                    .suppressedFor(std::nullopt),
                key(u"j"_s)
                    .swallows(true)
                    .inState(u"dynamicChoice"_s)
                    .showsRows(kAppRows)
                    .typed({ u"ctrl+k"_s, u"j"_s }),
                key(u"f"_s)
                    .swallows(true)
                    .inState(u"selectionFeedback"_s)
                    .typed({ u"ctrl+k"_s, u"j"_s, u"f"_s })
                    .showsRows({ u"f=App0"_s, u"k=App1"_s, u"d=App2"_s, u"l=App3"_s, u"s=App4"_s, u"a=App5"_s,
                        u"h=App6"_s, u"g=App7"_s, u"jj=App8"_s, u"jf=App9*"_s }),
                key(u"x"_s).swallows(true).inState(u"selectionFeedback"_s),
                advance(0.099).inState(u"selectionFeedback"_s).saysNothing(),
                advance(0.001).inState(u"idle"_s).showsRows({}).says(u"Activated: App9"_s),
                advance(3.0).says(u"Activated: App9"_s),
            } },
        { "DynamicChoiceFeedbackInDemoMode", withDemoMode(),
            {
                key(u"ctrl+k"_s),
                drain(),
                key(u"f"_s).inState(u"selectionFeedback"_s),
                advance(0.799).inState(u"selectionFeedback"_s),
                advance(0.001).inState(u"idle"_s).says(u"Activated: App0"_s),
            } },
        { "DynamicChoiceStepTimeout", withStepTimeout(1000),
            {
                key(u"ctrl+k"_s).swallows(true).inState(u"listingChoices"_s).suppressedFor(1.0),
                drain().inState(u"dynamicChoice"_s).suppressedFor(1.0),
                advance(0.5),
                key(u"j"_s).swallows(true).inState(u"dynamicChoice"_s).suppressedFor(1.0),
                advance(0.999).inState(u"dynamicChoice"_s),
                advance(0.001).inState(u"idle"_s).presents({ u"hide"_s }).notSuppressed().ran({}),
            } },
        { "DynamicChoiceWrongLabelResets", {},
            {
                key(u"ctrl+k"_s),
                drain(),
                key(u"j"_s),
                key(u"x"_s).swallows(true).inState(u"idle"_s).presents({ u"hide"_s }),
            } },
        { "DynamicChoiceWrongLabelFreezes", withKeepHintsOpen(),
            {
                key(u"ctrl+k"_s),
                drain(),
                key(u"j"_s),
                key(u"x"_s).swallows(false).inState(u"frozenOverlay"_s).noPresenterCalls(),
            } },
        { "DynamicChoiceRefreshEqualToOfferChangesNothing",
            withRefresh(PluginDynamicChoiceRefresh::refreshed(tenApplications())),
            {
                key(u"ctrl+k"_s),
                key(u"j"_s).swallows(true).inState(u"listingChoices"_s).typed({ u"ctrl+k"_s }),
                // The list, then the typed j; the refresh behind them shows nothing new.
                drain()
                    .inState(u"dynamicChoice"_s)
                    .presents({ kAppPresent, kAppPresent })
                    .typed({ u"ctrl+k"_s, u"j"_s }),
                key(u"f"_s).inState(u"selectionFeedback"_s),
            } },
        { "DynamicChoiceRefreshReplacesRowsAndDeadTypedInput",
            withRefresh(PluginDynamicChoiceRefresh::refreshed(threeApplications())),
            {
                key(u"ctrl+k"_s),
                key(u"j"_s),
                drain()
                    .inState(u"dynamicChoice"_s)
                    .typed({ u"ctrl+k"_s })
                    // "j" started the gone rows' "jj" and "jf", so the newcomer does not get it.
                    .showsRows({ u"f=App0"_s, u"k=App1"_s, u"jk=New"_s })
                    .presents({ kAppPresent, kAppPresent,
                        u"presentInteractive Running Applications: f=App0 k=App1 jk=New"_s }),
                key(u"j"_s).inState(u"dynamicChoice"_s),
                key(u"k"_s).inState(u"selectionFeedback"_s),
                advance(0.1).says(u"Activated: New"_s),
            } },
        { "DynamicChoiceRefreshToNothingRunsThePlainAction",
            withRefresh(PluginDynamicChoiceRefresh::refreshedToNothing()),
            {
                key(u"ctrl+k"_s).inState(u"listingChoices"_s),
                drain()
                    .inState(u"idle"_s)
                    .presents({ kAppPresent, u"hide"_s, u"hide"_s })
                    .ran({ u"Switch"_s })
                    .says(u"Executed: Switch"_s),
            } },
        { "DynamicChoiceStaleRefreshIsDropped", withRefresh(PluginDynamicChoiceRefresh::refreshed(threeApplications())),
            {
                key(u"ctrl+k"_s),
                key(u"f"_s).inState(u"listingChoices"_s),
                // The refresh comes behind the typed f, during its pause: the rows stay.
                drain().inState(u"selectionFeedback"_s).showsRows({ u"f=App0*"_s, u"k=App1"_s, u"d=App2"_s,
                    u"l=App3"_s, u"s=App4"_s, u"a=App5"_s, u"h=App6"_s, u"g=App7"_s, u"jj=App8"_s, u"jf=App9"_s }),
                advance(0.1).inState(u"idle"_s).says(u"Activated: App0"_s).ran({}),
            } },
    };
}

// Holds no state on purpose of isolation: the harness lives in the test body, so nothing carries
// over from one script to the next.
class HotkeyManagerScriptTest : public ::testing::TestWithParam<Script>
{
};

// Sets up the engine for one script, then performs each step and checks it before going on. EXPECT
// checks let the script run on after a mismatch, and since later steps build on earlier ones, the
// first reported step is the one to look at.
TEST_P(HotkeyManagerScriptTest, PlaysScript)
{
    const Script &script = GetParam();
    // New for each script, so the clock starts afresh and the cumulative ran() lists count from
    // this script's first step.
    EngineHarness harness;
    // The settings are written before create(), so the engine finds them from its very start.
    harness.defaults.setValue(u"keepHintsOpenAfterInvalidInput"_s, script.settings.keepHintsOpen);
    harness.defaults.setValue(u"demoModeEnabled"_s, script.settings.demoMode);
    if (script.settings.stepTimeoutMilliseconds)
        harness.defaults.setValue(u"sequenceStepTimeoutMilliseconds"_s, script.settings.stepTimeoutMilliseconds);
    // Copied, since the parameter is const. The resolver already exists here, whereas
    // harness.engine is dereferenced only after create().
    harness.resolver->refreshAnswers = script.settings.refreshAnswers;
    harness.create();
    HotkeyManager &engine = *harness.engine;

    for (size_t index = 0; index < script.steps.size(); ++index) {
        const Step &step = script.steps[index];
        // Lives for one pass of the loop, so every failure below names its step. The index counts
        // from zero and includes addItem() steps.
        SCOPED_TRACE(testing::Message() << "step " << index << " " << qPrintable(step.text));
        // Filled by Key steps alone and empty for the rest.
        std::optional<bool> answer;
        switch (step.kind) {
        case Step::Kind::Key:
            answer = engine.handleKeyToken(step.text);
            break;
        case Step::Kind::Advance:
            harness.executor.advance(step.seconds);
            break;
        case Step::Kind::Drain:
            harness.executor.drain();
            break;
        case Step::Kind::Suspend:
            engine.addSuspensionReason(step.text);
            break;
        case Step::Kind::Resume:
            engine.removeSuspensionReason(step.text);
            break;
        case Step::Kind::AddItem:
            // Sets a whole new list, even in the middle of a sequence.
            // ConfigurationChangeDuringOpenSequence expects the shown rows to stay as they were,
            // yet the added x to work as the next key.
            engine.setRootItems(engine.rootItems() + QList<ConfigItem> { step.item });
            break;
        case Step::Kind::ReplaceItems: {
            QList<ConfigItem> items = engine.rootItems();
            // Filters a local copy, so the engine sees the change only through setRootItems(). If
            // no name matches, the same list is set again.
            items.removeIf([&step](const ConfigItem &item) { return item.name == step.text; });
            engine.setRootItems(items);
            break;
        }
        }

        if (step.swallow) {
            EXPECT_EQ(answer, step.swallow);
        }
        if (step.state) {
            EXPECT_EQ(stateName(engine.interactionState()), *step.state);
        }
        if (step.rows) {
            EXPECT_EQ(rowTexts(engine.hintOptionsWithNames()), *step.rows);
            // The engine offers its rows in two forms, with names and as bare keys. Wherever rows
            // are checked, both must agree in keys and order: f=Finder and t=Terminal go with f,
            // t.
            QStringList keys;
            for (const SuggestionOptionPresentation &option : engine.hintOptionsWithNames())
                keys.append(option.key);
            EXPECT_EQ(engine.hintOptions(), keys);
        }
        if (step.calls) {
            EXPECT_EQ(presenterCallTexts(harness.presenter), *step.calls);
        }
        if (step.message) {
            EXPECT_EQ(engine.lastTriggerInfo(), *step.message);
        }
        if (step.suppressing) {
            EXPECT_EQ(harness.monitor()->isSuppressing, *step.suppressing);
            if (step.suppressInterval) {
                // An ASSERT because back() on an empty container is undefined; it leaves the test
                // body and so ends the script.
                ASSERT_FALSE(harness.monitor()->suppressCalls.empty());
                // The intervals are compared exactly, which works because values such as 1.5 and
                // 1.0 have an exact binary form. A timeout without one might need a tolerance.
                EXPECT_EQ(harness.monitor()->suppressCalls.back(), *step.suppressInterval);
            }
        }
        if (step.sequence) {
            EXPECT_EQ(engine.currentSequence(), *step.sequence);
        }
        if (step.commandRuns) {
            EXPECT_EQ(harness.commands.log->snapshot(), *step.commandRuns);
        }
        // Done after every step, checked or not, so presents() never sees calls left from an
        // earlier step. The command log and the suppression requests are kept.
        harness.presenter.clear();
    }
}

// Registers one test per script and names it after the script instead of its index, so that a
// single one can be picked with a filter on its name.
INSTANTIATE_TEST_SUITE_P(Scripts, HotkeyManagerScriptTest, ::testing::ValuesIn(scripts()),
    [](const ::testing::TestParamInfo<Script> &info) { return std::string(info.param.name); });

} // namespace
} // namespace pellix::test
