/*
 * Tests how a stream of key events becomes tokens. A real key-down gives a chord at once, built
 * from the event's own flags, and marks the held modifiers as used. A modifier gives a token of
 * its own only on release, if it was not used and was held no longer than the threshold. Scripts
 * of steps run against a clock moved by hand, so no test waits for real time. The later tests look
 * at the stored press states, at when the threshold is asked for, and at how a user setting
 * reaches it.
 */
#include "config/KeyboardTokenStream.h"

#include "config/TimingSettings.h"
#include "core/Clock.h"
#include "fakes/InMemoryUserDefaults.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <optional>
#include <ostream>
#include <vector>

using namespace pellix;
using namespace Qt::StringLiterals;

namespace {

constexpr ModifierFlags kCmd = KeyTokenCodec::kCmdMask;
constexpr ModifierFlags kCtrl = KeyTokenCodec::kCtrlMask;
constexpr ModifierFlags kAlt = KeyTokenCodec::kAltMask;
constexpr ModifierFlags kShift = KeyTokenCodec::kShiftMask;
constexpr ModifierFlags kCapsLockBit = 0x10000;
// In seconds, like the clock.
constexpr double kDefaultThreshold = 0.25;

// A clock the test moves by hand, in either direction.
class SettableClock final : public Clock
{
public:
    // Returns the same time until a test moves it, so the length of a hold is exactly what the
    // script says.
    double now() const override { return m_now; }
    double m_now = 1000.0;
};

// One step of a script: an event (whose result is recorded), a clock move, or the owner's reset.
struct Step
{
    // Only Event steps produce a result; the other two change what later events see.
    enum class Kind { Event, Advance, Reset };
    Kind kind;
    // Read for Event steps alone, as `seconds` is for Advance.
    KeyEventInfo event {};
    double seconds = 0.0;
};

// The flags are given outright and need not match earlier steps. A row can therefore send cmd+s
// without ever pressing cmd.
Step keyDown(quint16 code, ModifierFlags flags = 0)
{
    return { Step::Kind::Event, { code, flags, KeyEventKind::KeyDown, false } };
}

// The last field marks auto-repeat, the only difference from keyDown.
Step keyRepeat(quint16 code, ModifierFlags flags = 0)
{
    return { Step::Kind::Event, { code, flags, KeyEventKind::KeyDown, true } };
}

// `flagsAfter` is the state once the change has happened: pressing cmd sends kCmd, releasing it
// sends 0. With two modifiers held, letting go of shift still carries kCtrl.
Step flagsChanged(quint16 code, ModifierFlags flagsAfter)
{
    return { Step::Kind::Event, { code, flagsAfter, KeyEventKind::FlagsChanged, false } };
}

// May be negative, which moves the clock backwards.
Step advance(double seconds)
{
    return { Step::Kind::Advance, {}, seconds };
}

Step reset()
{
    return { Step::Kind::Reset };
}

// The result of each event step in order; "-" when the event gave no token.
QStringList run(KeyboardTokenStream &stream, SettableClock &clock, const std::vector<Step> &steps)
{
    // Expected lists are shorter than their scripts, since advance() and reset() add no entry.
    QStringList results;
    for (const Step &step : steps) {
        switch (step.kind) {
        case Step::Kind::Event:
            results << stream.process(step.event).value_or(u"-"_s);
            break;
        case Step::Kind::Advance:
            clock.m_now += step.seconds;
            break;
        case Step::Kind::Reset:
            stream.clearActiveModifierStates();
            break;
        }
    }
    return results;
}

// `expected` needs one entry for each event step, with "-" where nothing is given, so a token at
// the wrong event fails as surely as a wrong token.
struct StreamRow
{
    const char *name;
    std::vector<Step> steps;
    QStringList expected;
};

void PrintTo(const StreamRow &row, std::ostream *os)
{
    *os << row.name;
}

class KeyTokenStreamTable : public testing::TestWithParam<StreamRow>
{
};

TEST_P(KeyTokenStreamTable, EmitsTokens)
{
    const StreamRow &row = GetParam();
    SettableClock clock;
    // The stream follows later changes of `clock`, which is declared first so that it outlives the
    // stream. Each row gets a new pair, so no modifier stays held from one row to the next.
    KeyboardTokenStream stream(clock, [] { return kDefaultThreshold; });
    EXPECT_EQ(run(stream, clock, row.steps), row.expected);
}

// The limit is inclusive: a hold of 0.25 s is a tap, one of 0.3 s is not. A change that leaves the
// modifier's bit set counts as a press even when a key went up. In TapIsTimedFromTheLastChange the
// entry is therefore restarted at 0.2 and 0.3 s, and the release at 0.4 s is only 0.1 s old. A
// restart also clears the used mark, so a tap can follow a chord without a full release. Codes
// without a name print in decimal: 0x120 is key288.
INSTANTIATE_TEST_SUITE_P(Rows, KeyTokenStreamTable,
    testing::Values(StreamRow { "ChordThenReleaseGivesNoTap",
                        { flagsChanged(59, kCtrl), keyDown(38, kCtrl), advance(0.05), flagsChanged(59, 0) },
                        { u"-"_s, u"ctrl+j"_s, u"-"_s } },
        StreamRow {
            "TapInsideThreshold", { flagsChanged(55, kCmd), advance(0.1), flagsChanged(55, 0) }, { u"-"_s, u"cmd"_s } },
        StreamRow { "TapExactlyAtThreshold", { flagsChanged(55, kCmd), advance(0.25), flagsChanged(55, 0) },
            { u"-"_s, u"cmd"_s } },
        StreamRow {
            "HoldPastThreshold", { flagsChanged(55, kCmd), advance(0.3), flagsChanged(55, 0) }, { u"-"_s, u"-"_s } },
        StreamRow { "RepeatsGiveOneToken", { keyDown(0), keyRepeat(0), keyRepeat(0), keyDown(0) },
            { u"a"_s, u"-"_s, u"-"_s, u"a"_s } },
        StreamRow { "UnnamedKeysPrintTheirCode", { keyDown(10), keyDown(127, kShift), keyDown(0x120, kCtrl) },
            { u"key10"_s, u"shift+key127"_s, u"ctrl+key288"_s } },
        StreamRow { "ModifierKeyDownGivesNothing", { keyDown(55, kCmd), keyDown(60, kShift) }, { u"-"_s, u"-"_s } },
        StreamRow { "CapsLockChangesNothing",
            { flagsChanged(55, kCmd), flagsChanged(57, kCmd | kCapsLockBit), advance(0.1),
                flagsChanged(55, kCapsLockBit), keyDown(57) },
            { u"-"_s, u"-"_s, u"cmd"_s, u"key57"_s } },
        StreamRow { "FlagsComeFromTheEventAlone", { keyDown(1, kCmd) }, { u"cmd+s"_s } },
        StreamRow { "OtherFlagBitsAreNotPrinted", { keyDown(0, kAlt | kCapsLockBit) }, { u"alt+a"_s } },
        StreamRow { "TwoModifiersGiveTwoTapsInReleaseOrder",
            { flagsChanged(59, kCtrl), flagsChanged(56, kCtrl | kShift), advance(0.1), flagsChanged(56, kCtrl),
                flagsChanged(59, 0) },
            { u"-"_s, u"-"_s, u"shift"_s, u"ctrl"_s } },
        StreamRow { "ChordUsesEveryHeldModifier",
            { flagsChanged(59, kCtrl), flagsChanged(58, kCtrl | kAlt), keyDown(38, kCtrl | kAlt),
                flagsChanged(58, kCtrl), flagsChanged(59, 0) },
            { u"-"_s, u"-"_s, u"ctrl+alt+j"_s, u"-"_s, u"-"_s } },
        StreamRow { "NewPressAfterChordCanTap",
            { flagsChanged(55, kCmd), keyDown(1, kCmd), flagsChanged(55, 0), flagsChanged(55, kCmd), advance(0.1),
                flagsChanged(55, 0) },
            { u"-"_s, u"cmd+s"_s, u"-"_s, u"-"_s, u"cmd"_s } },
        StreamRow { "LeftAndRightKeysShareOneEntry",
            // Left cmd down, right cmd down, right up (cmd still set), left up: one tap.
            { flagsChanged(55, kCmd), flagsChanged(54, kCmd), advance(0.1), flagsChanged(54, kCmd),
                flagsChanged(55, 0) },
            { u"-"_s, u"-"_s, u"-"_s, u"cmd"_s } },
        StreamRow { "TapIsTimedFromTheLastChange",
            // Held 0.4 s in all, but the last change of shift was 0.1 s before its release.
            { flagsChanged(56, kShift), advance(0.2), flagsChanged(60, kShift), advance(0.1), flagsChanged(56, kShift),
                advance(0.1), flagsChanged(60, 0) },
            { u"-"_s, u"-"_s, u"-"_s, u"shift"_s } },
        StreamRow { "OtherSidePressRestartsUsedEntry",
            { flagsChanged(62, kCtrl), keyDown(40, kCtrl), flagsChanged(59, kCtrl), advance(0.05),
                flagsChanged(59, kCtrl), flagsChanged(62, 0) },
            // The left key's press restarts the entry, so the release after it is a fresh tap.
            { u"-"_s, u"ctrl+k"_s, u"-"_s, u"-"_s, u"ctrl"_s } },
        StreamRow { "ReleaseWithoutPressGivesNothing", { flagsChanged(56, 0) }, { u"-"_s } },
        StreamRow { "ResetForgetsHeldModifier", { flagsChanged(55, kCmd), reset(), advance(0.1), flagsChanged(55, 0) },
            { u"-"_s, u"-"_s } },
        StreamRow { "ClockRunningBackwardsCountsAsNoTime",
            { flagsChanged(55, kCmd), advance(-5.0), flagsChanged(55, 0) }, { u"-"_s, u"cmd"_s } }),
    [](const testing::TestParamInfo<StreamRow> &info) { return std::string(info.param.name); });

// Looks at the stored state directly. Its two fields are the time of the last press and whether a
// key-down has used the modifier since.
TEST(KeyTokenStream, KeepsOnePressStatePerModifier)
{
    SettableClock clock;
    KeyboardTokenStream stream(clock, [] { return kDefaultThreshold; });
    using State = KeyboardTokenStream::ModifierPressState;

    EXPECT_FALSE(stream.hasActiveModifiers());
    // The repeat mark is left out here and in most events below, which makes them ordinary,
    // non-repeated ones.
    stream.process({ 55, kCmd, KeyEventKind::FlagsChanged });
    EXPECT_EQ(stream.activeModifierState(u"cmd"), (State { 1000.0, false }));

    // Caps Lock and keys that are no modifiers leave the states alone.
    clock.m_now = 1000.5;
    // Carries the cmd bit at a later time. If it were taken for a press of cmd, the stored time
    // would move to 1000.5.
    stream.process({ 57, kCmd | kCapsLockBit, KeyEventKind::FlagsChanged });
    stream.process({ 63, kCmd, KeyEventKind::FlagsChanged });
    EXPECT_EQ(stream.activeModifierState(u"cmd"), (State { 1000.0, false }));
    EXPECT_EQ(stream.activeModifierState(u"shift"), std::nullopt);

    // The right key restarts the shared entry.
    stream.process({ 54, kCmd, KeyEventKind::FlagsChanged });
    EXPECT_EQ(stream.activeModifierState(u"cmd"), (State { 1000.5, false }));

    // A repeat marks nothing; a real key-down marks every held modifier.
    stream.process({ 56, kCmd | kShift, KeyEventKind::FlagsChanged });
    // Flags and code are those of the real key-down that follows; only the repeat mark keeps it
    // from marking the modifiers.
    stream.process({ 0, kCmd | kShift, KeyEventKind::KeyDown, true });
    EXPECT_EQ(stream.activeModifierState(u"shift"), (State { 1000.5, false }));
    stream.process({ 0, kCmd | kShift, KeyEventKind::KeyDown });
    // The time stays at the press; only the mark changes.
    EXPECT_EQ(stream.activeModifierState(u"cmd"), (State { 1000.5, true }));
    EXPECT_EQ(stream.activeModifierState(u"shift"), (State { 1000.5, true }));

    // Drops the entries altogether, so a release that comes later finds no press and gives no
    // token.
    stream.clearActiveModifierStates();
    EXPECT_FALSE(stream.hasActiveModifiers());
}

TEST(KeyTokenStream, ReadsThresholdAtEachUnusedRelease)
{
    SettableClock clock;
    double threshold = 0.25;
    // Counts calls, as the number of reads is part of what is tested.
    int reads = 0;
    // Captures by reference, so a new `threshold` takes effect at the next call without building
    // another stream.
    KeyboardTokenStream stream(clock, [&] {
        ++reads;
        return threshold;
    });
    // One full press and release of alt; only the release's result is returned.
    const auto tapAfter = [&](double held) {
        stream.process({ 58, kAlt, KeyEventKind::FlagsChanged });
        clock.m_now += held;
        return stream.process({ 58, 0, KeyEventKind::FlagsChanged });
    };

    // The same hold of 0.4 s is too long for 0.25 and short enough for 0.5.
    EXPECT_EQ(tapAfter(0.4), std::nullopt);
    threshold = 0.5;
    EXPECT_EQ(tapAfter(0.4), u"alt"_s);
    // Two releases made two reads, so the presses made none.
    EXPECT_EQ(reads, 2);

    // A modifier used in a chord never asks for the threshold.
    stream.process({ 58, kAlt, KeyEventKind::FlagsChanged });
    stream.process({ 0, kAlt, KeyEventKind::KeyDown });
    stream.process({ 58, 0, KeyEventKind::FlagsChanged });
    EXPECT_EQ(reads, 2);
}

// Covers the same rule with the real source of the threshold, userTapThreshold, in place of a
// lambda.
TEST(KeyTokenStream, UserSettingAppliesAtTheNextRelease)
{
    struct Row
    {
        const char *name;
        /// Stored while cmd is held; nothing leaves the setting unset.
        std::optional<qint64> storedMilliseconds;
        // In seconds, while the stored setting is in milliseconds.
        double held;
        std::optional<QString> expected;
    };
    // A stored 400 allows 0.4 s, so a hold of 0.3 s taps although the default would refuse it. A
    // stored 5000 counts as 1 s: a hold of 1.0 s is still a tap and 1.1 s is not. The row with 50
    // shows that the raised value still lies below 0.15 s.
    const Row rows[] = {
        { "UnsetTapsUpToQuarterSecond", std::nullopt, 0.25, u"cmd"_s },
        { "UnsetRejectsLongerHold", std::nullopt, 0.3, std::nullopt },
        { "LongerSettingTakenAtRelease", 400, 0.3, u"cmd"_s },
        { "TinySettingRaisedToFloor", 50, 0.15, std::nullopt },
        { "HugeSettingCappedAtOneSecond", 5000, 1.0, u"cmd"_s },
        { "HoldPastCap", 5000, 1.1, std::nullopt },
    };
    const QString key = QString::fromUtf16(kModifierTapThresholdMillisecondsKey);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SettableClock clock;
        test::InMemoryUserDefaults defaults;
        // Built before anything is stored, so a value read once at this point would fail the row
        // that stores 400.
        KeyboardTokenStream stream(clock, KeyboardTokenStream::userTapThreshold(defaults));
        stream.process({ 55, kCmd, KeyEventKind::FlagsChanged });
        // Stored between press and release, which shows that the setting is looked up at the
        // release and not when the key goes down.
        if (row.storedMilliseconds)
            defaults.setValue(key, *row.storedMilliseconds);
        clock.m_now += row.held;
        EXPECT_EQ(stream.process({ 55, 0, KeyEventKind::FlagsChanged }), row.expected);
    }
}

} // namespace
