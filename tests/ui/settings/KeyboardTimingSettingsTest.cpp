/*
 * Checks the model behind the keyboard controls without any widget: KeyboardTimingSettings reads
 * and writes a user defaults store, and the functions the engine uses read the same keys. Much of
 * this is done in tables, where a row stores a value, reads or acts through the settings object
 * and compares the outcome. One rule runs through them: the settings show the value in effect, so
 * an odd stored value is clamped or replaced by the default in the same way on both sides. Reading
 * an absent key does not create it; a key appears once an action writes it.
 */
#include "config/KeyboardTokenStream.h"
#include "config/SettingsUserDefaults.h"
#include "config/TimingSettings.h"
#include "fakes/InMemoryUserDefaults.h"
#include "ui/settings/KeyboardTimingSettings.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace pellix::test {
namespace {

using namespace Qt::StringLiterals;

// The ends of the integer range, used to show that clamping and stepping do not overflow.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// The key names are spelled out here, so a key renamed only in the settings code makes these tests
// fail.
const QString kStep = u"sequenceStepTimeoutMilliseconds"_s;
const QString kModifier = u"modifierSequenceStepTimeoutMilliseconds"_s;
const QString kThreshold = u"modifierTapThresholdMilliseconds"_s;
const QString kDemo = u"demoModeEnabled"_s;
const QString kKeepHints = u"keepHintsOpenAfterInvalidInput"_s;

TEST(KeyboardTimingSettingsTest, ClampsKeepEveryValueInRange)
{
    // One input runs through all three clamps, since their ranges differ and the same number can
    // be in range for one and out of range for another.
    struct Row
    {
        qint64 input;
        qint64 step;
        qint64 modifier;
        qint64 threshold;
    };
    // For the step timeout, zero and below give 0, meaning no timeout, and anything above lands in
    // 250 to 30000. The modifier timeout has no such zero case and is kept in 250 to 5000, the
    // threshold in 100 to 1000. So 1 becomes 250, 250 and 100, while 45000 becomes 30000, 5000 and
    // 1000. Rows at and beside the limits catch off-by-one errors.
    const Row rows[] = {
        { kMin, 0, 250, 100 },
        { -1, 0, 250, 100 },
        { 0, 0, 250, 100 },
        { 1, 250, 250, 100 },
        { 100, 250, 250, 100 },
        { 101, 250, 250, 101 },
        { 250, 250, 250, 250 },
        { 251, 251, 251, 251 },
        { 999, 999, 999, 999 },
        { 1000, 1000, 1000, 1000 },
        { 1001, 1001, 1001, 1000 },
        { 4999, 4999, 4999, 1000 },
        { 5000, 5000, 5000, 1000 },
        { 29999, 29999, 5000, 1000 },
        { 30000, 30000, 5000, 1000 },
        { 45000, 30000, 5000, 1000 },
        { kMax, 30000, 5000, 1000 },
    };
    for (const Row &row : rows) {
        // Adds the input to failure messages, which would otherwise not say which row failed.
        SCOPED_TRACE(row.input);
        EXPECT_EQ(clampSequenceStepTimeout(row.input), row.step);
        EXPECT_EQ(clampModifierSequenceTimeout(row.input), row.modifier);
        EXPECT_EQ(clampModifierTapThreshold(row.input), row.threshold);
    }
}

TEST(KeyboardTimingSettingsTest, AbsentKeysShowDefaultsAndAreNeverWrittenByReading)
{
    InMemoryUserDefaults defaults;
    KeyboardTimingSettings settings(defaults);

    // The getters run before the contains() loop, because the point is that falling back to a
    // default does not store it.
    EXPECT_FALSE(settings.isDemoModeEnabled());
    EXPECT_FALSE(settings.keepHintsOpenAfterInvalidInput());
    EXPECT_EQ(settings.sequenceMode(), KeyboardTimingSettings::SequenceMode::unlimited);
    EXPECT_FALSE(settings.showsSequenceStepper());
    // 0 is the number shown for Unlimited, as an absent step key means no timeout. The other two
    // keys have real fallbacks, 1000 and 250.
    EXPECT_EQ(settings.sequenceStepTimeoutMilliseconds(), 0);
    EXPECT_EQ(settings.modifierSequenceTimeoutMilliseconds(), 1000);
    EXPECT_EQ(settings.modifierTapThresholdMilliseconds(), 250);
    EXPECT_EQ(KeyboardTimingSettings::valueText(settings.modifierSequenceTimeoutMilliseconds()), u"1000 ms"_s);

    for (const QString &key : { kStep, kModifier, kThreshold, kDemo, kKeepHints })
        EXPECT_FALSE(defaults.contains(key)) << key.toStdString();
}

TEST(KeyboardTimingSettingsTest, StoredValuesShowTheValueInEffect)
{
    struct Row
    {
        const char *name;
        QString key;
        UserDefaultValue stored;
        // Picks the getter that belongs to the row's key, so one loop can test all three values.
        std::function<qint64(const KeyboardTimingSettings &)> shown;
        qint64 expected;
    };
    const auto step = [](const KeyboardTimingSettings &s) { return s.sequenceStepTimeoutMilliseconds(); };
    const auto modifier = [](const KeyboardTimingSettings &s) { return s.modifierSequenceTimeoutMilliseconds(); };
    const auto threshold = [](const KeyboardTimingSettings &s) { return s.modifierTapThresholdMilliseconds(); };
    // A stored 0 for the modifier timeout or the threshold selects the default, although the clamp
    // alone would turn it into 250 or 100. Other numbers out of range are clamped: 9000 becomes
    // 5000 and -5 becomes 100. A double loses its fraction, 300.7 to 300, and text counts as no
    // value.
    const Row rows[] = {
        { "step 100 from outside shows 250", kStep, qint64(100), step, 250 },
        { "step 45000 shows 30000", kStep, qint64(45000), step, 30000 },
        { "modifier 0 shows the 1000 in effect", kModifier, qint64(0), modifier, 1000 },
        { "threshold 0 shows the 250 in effect", kThreshold, qint64(0), threshold, 250 },
        { "modifier 9000 shows 5000", kModifier, qint64(9000), modifier, 5000 },
        { "threshold -5 shows 100", kThreshold, qint64(-5), threshold, 100 },
        { "threshold held as a double", kThreshold, 300.7, threshold, 300 },
        { "threshold held as text reads as absent", kThreshold, u"fast"_s, threshold, 250 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new store for each row, so a key left by one row cannot affect the next.
        InMemoryUserDefaults defaults;
        defaults.setValue(row.key, row.stored);
        KeyboardTimingSettings settings(defaults);
        EXPECT_EQ(row.shown(settings), row.expected);
    }

    // A raw 100 is Custom even though it clamps to the minimum; a negative value means no step
    // timeout to the engine, so it is Unlimited, and choosing Custom then writes 2000.
    for (const auto &[raw, custom] : { std::pair { qint64(100), true }, std::pair { qint64(-3), false } }) {
        InMemoryUserDefaults defaults;
        defaults.setValue(kStep, raw);
        KeyboardTimingSettings settings(defaults);
        EXPECT_EQ(settings.sequenceMode() == KeyboardTimingSettings::SequenceMode::custom, custom) << raw;
        EXPECT_EQ(settings.showsSequenceStepper(), custom) << raw;
        settings.setSequenceMode(KeyboardTimingSettings::SequenceMode::custom);
        // The raw number decides: 100 is already custom, so it stays as stored and is not
        // rewritten to the clamped 250, while -3 is replaced by 2000.
        EXPECT_EQ(defaults.integerValue(kStep), std::optional<qint64>(custom ? raw : 2000)) << raw;
    }
}

// What the settings show and what the engine uses, side by side, for every timing key and every
// kind of stored entry the store file can hold. The entries go through the live store's file
// format, as a hand-edited file would.
TEST(KeyboardTimingSettingsTest, SettingsShowWhatTheEngineUsesForEveryTimingKey)
{
    // The values index names[] below, so both must keep the same order.
    enum class Key { step, modifier, threshold };
    struct Row
    {
        Key key;
        const char *entry; // the stored entry in the store file; null for an absent key
        // The value in effect in milliseconds (0: no step timeout); nullopt where only agreement
        // is checked, because the store's reading of the entry decides the value.
        std::optional<qint64> expected;
    };
    // The entry's type decides as much as its number. A bool reads as 1 or 0, so true gives the
    // step minimum of 250 and false gives the modifier default of 1000. Strings, string lists and
    // data read as absent, even when the text is a number. Doubles too large for an integer end at
    // the nearer limit: 1e30 gives 30000 for the step key, and -1e30 gives 250 for the modifier.
    const Row rows[] = {
        { Key::step, nullptr, 0 },
        { Key::step, R"({"integer": 0})", 0 },
        { Key::step, R"({"integer": -5})", 0 },
        { Key::step, R"({"integer": 1})", 250 },
        { Key::step, R"({"integer": 1500})", 1500 },
        { Key::step, R"({"integer": 9223372036854775807})", 30000 },
        { Key::step, R"({"integer": 1e30})", std::nullopt },
        { Key::step, R"({"double": 1e30})", 30000 },
        { Key::step, R"({"double": -1e30})", 0 },
        { Key::step, R"({"string": "1500"})", 0 },
        { Key::step, R"({"bool": true})", 250 },
        { Key::step, R"({"strings": ["1500"]})", 0 },
        { Key::modifier, nullptr, 1000 },
        { Key::modifier, R"({"integer": 0})", 1000 },
        { Key::modifier, R"({"integer": -5})", 250 },
        { Key::modifier, R"({"integer": 100})", 250 },
        { Key::modifier, R"({"integer": 2500})", 2500 },
        { Key::modifier, R"({"integer": 9223372036854775807})", 5000 },
        { Key::modifier, R"({"integer": 1e30})", std::nullopt },
        { Key::modifier, R"({"double": 1e30})", 5000 },
        { Key::modifier, R"({"double": -1e30})", 250 },
        { Key::modifier, R"({"string": "2500"})", 1000 },
        { Key::modifier, R"({"bool": false})", 1000 },
        { Key::threshold, nullptr, 250 },
        { Key::threshold, R"({"integer": 0})", 250 },
        { Key::threshold, R"({"integer": -20})", 100 },
        { Key::threshold, R"({"integer": 1})", 100 },
        { Key::threshold, R"({"integer": 400})", 400 },
        { Key::threshold, R"({"integer": 9223372036854775807})", 1000 },
        { Key::threshold, R"({"integer": 1e30})", std::nullopt },
        { Key::threshold, R"({"double": 1e30})", 1000 },
        { Key::threshold, R"({"double": -1e30})", 100 },
        { Key::threshold, R"({"double": 170.9})", 170 },
        { Key::threshold, R"({"string": "400"})", 250 },
        { Key::threshold, R"({"data": "AAE="})", 250 },
    };
    const QString names[] = { kStep, kModifier, kThreshold };
    for (const Row &row : rows) {
        const QString name = names[static_cast<int>(row.key)];
        SCOPED_TRACE(name.toStdString() + " = " + (row.entry ? row.entry : "absent"));
        // Removed together with its file at the end of each pass, so a row starts from a folder of
        // its own.
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(u"defaults.json"_s);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Builds, for example, {"sequenceStepTimeoutMilliseconds": {"integer": 1500}}. An absent
        // key becomes an empty object, which is still a valid file.
        if (row.entry)
            file.write("{\"" + name.toUtf8() + "\": " + row.entry + "}");
        else
            file.write("{}");
        // Closing flushes the text to disk before the store reads the path.
        file.close();
        SettingsUserDefaults store(path);
        // An empty path means that the store accepted the file. Otherwise a row could pass on the
        // defaults alone, without its entry having been read.
        ASSERT_TRUE(store.preservedInvalidFilePath().isEmpty());
        const KeyboardTimingSettings settings(store);

        // `shown` is in milliseconds and `used` in seconds; the comparison after the switch
        // converts.
        qint64 shown = 0;
        double used = 0;
        switch (row.key) {
        case Key::step:
            shown = settings.sequenceStepTimeoutMilliseconds();
            // The engine reports no step timeout as nullopt, which is mapped here to the 0 the
            // settings show. That mapping hides the difference between none and zero, so the next
            // line compares presence as well.
            used = sequenceStepTimeout(store).value_or(0);
            EXPECT_EQ(settings.showsSequenceStepper(), sequenceStepTimeout(store).has_value());
            break;
        case Key::modifier:
            shown = settings.modifierSequenceTimeoutMilliseconds();
            used = modifierSequenceStepTimeout(store);
            break;
        case Key::threshold:
            shown = settings.modifierTapThresholdMilliseconds();
            // userTapThreshold() returns a callable that yields the threshold, hence the second
            // pair of parentheses.
            used = KeyboardTokenStream::userTapThreshold(store)();
            break;
        }
        // For example, a shown 1500 has to match 1.5 seconds.
        EXPECT_DOUBLE_EQ(used, static_cast<double>(shown) / 1000.0);
        if (row.expected) {
            EXPECT_EQ(shown, *row.expected);
        }
    }
}

TEST(KeyboardTimingSettingsTest, ControlsAndHintActionsWriteTheExpectedValue)
{
    using Mode = KeyboardTimingSettings::SequenceMode;
    using Action = std::function<void(KeyboardTimingSettings &)>;
    // The picker hint rows toggle on the mode, not on the number: 2000 and 7500 both go to 0,
    // while 0, -5 and an absent key all count as Unlimited and go to 2000.
    struct Row
    {
        const char *name;
        QString key;
        // nullopt leaves the key out of the store, which is a different starting point from a
        // stored 0.
        std::optional<qint64> stored;
        Action action;
        // The value found in the store afterwards. It does not tell whether a write took place, so
        // a row that keeps its value, such as 7500, passes either way.
        qint64 written;
    };
    // A step starts from the shown value, not the stored one, and the result is clamped; it is 250
    // for both timeouts and 25 for the threshold. A stored 100 shows 250 and goes up to 500, 45000
    // shows 30000 and stays there, and a modifier timeout of 0 shows 1000 and becomes 1250. A
    // threshold of 110 going down gives 85, raised to 100. Clamping first also keeps the sums away
    // from the integer limits.
    const Row rows[] = {
        { "Custom from Unlimited writes 2000", kStep, std::nullopt, [](auto &s) { s.setSequenceMode(Mode::custom); },
            2000 },
        { "Custom over a stored 0 writes 2000", kStep, 0, [](auto &s) { s.setSequenceMode(Mode::custom); }, 2000 },
        { "Custom keeps a custom value", kStep, 7500, [](auto &s) { s.setSequenceMode(Mode::custom); }, 7500 },
        { "Unlimited writes 0", kStep, 7500, [](auto &s) { s.setSequenceMode(Mode::unlimited); }, 0 },
        { "picker hint: 2000 becomes 0", kStep, 2000, [](auto &s) { s.toggleSequenceMode(); }, 0 },
        { "picker hint: 0 becomes 2000", kStep, 0, [](auto &s) { s.toggleSequenceMode(); }, 2000 },
        { "picker hint: absent becomes 2000", kStep, std::nullopt, [](auto &s) { s.toggleSequenceMode(); }, 2000 },
        { "picker hint: 7500 becomes 0", kStep, 7500, [](auto &s) { s.toggleSequenceMode(); }, 0 },
        { "step stepper up from a stored 100", kStep, 100, [](auto &s) { s.stepSequenceStepTimeout(+1); }, 500 },
        { "step stepper down stops at 250, never Unlimited", kStep, 250,
            [](auto &s) { s.stepSequenceStepTimeout(-1); }, 250 },
        { "step stepper up stops at 30000", kStep, 30000, [](auto &s) { s.stepSequenceStepTimeout(+1); }, 30000 },
        { "step setter clamps", kStep, 2000, [](auto &s) { s.setSequenceStepTimeoutMilliseconds(12); }, 250 },
        { "step hint from 45000", kStep, 45000, [](auto &s) { s.increaseSequenceStepTimeout(); }, 30000 },
        { "step hint from 2000", kStep, 2000, [](auto &s) { s.increaseSequenceStepTimeout(); }, 2250 },
        { "step hint at the integer limit", kStep, kMax, [](auto &s) { s.increaseSequenceStepTimeout(); }, 30000 },
        { "modifier hint from the shown default", kModifier, std::nullopt,
            [](auto &s) { s.increaseModifierSequenceTimeout(); }, 1250 },
        { "modifier hint from 0 goes up from the 1000 shown", kModifier, 0,
            [](auto &s) { s.increaseModifierSequenceTimeout(); }, 1250 },
        { "threshold hint from 0 goes up from the 250 shown", kThreshold, 0,
            [](auto &s) { s.increaseModifierTapThreshold(); }, 275 },
        { "picker hint: a negative value becomes 2000", kStep, -5, [](auto &s) { s.toggleSequenceMode(); }, 2000 },
        { "modifier hint stops at 5000", kModifier, 4900, [](auto &s) { s.increaseModifierSequenceTimeout(); },
            5000 },
        { "modifier hint at the integer limit", kModifier, kMax - 1,
            [](auto &s) { s.increaseModifierSequenceTimeout(); }, 5000 },
        { "modifier stepper down from 250 stays", kModifier, 250,
            [](auto &s) { s.stepModifierSequenceTimeout(-1); }, 250 },
        { "modifier stepper down at the lowest integer", kModifier, kMin,
            [](auto &s) { s.stepModifierSequenceTimeout(-1); }, 250 },
        { "threshold hint: 990 becomes 1000", kThreshold, 990, [](auto &s) { s.increaseModifierTapThreshold(); },
            1000 },
        { "threshold hint: 1000 stays 1000", kThreshold, 1000, [](auto &s) { s.increaseModifierTapThreshold(); },
            1000 },
        { "threshold hint from the shown default", kThreshold, std::nullopt,
            [](auto &s) { s.increaseModifierTapThreshold(); }, 275 },
        { "threshold hint at the integer limit", kThreshold, kMax,
            [](auto &s) { s.increaseModifierTapThreshold(); }, 1000 },
        { "threshold stepper down stops at 100", kThreshold, 110, [](auto &s) { s.stepModifierTapThreshold(-1); },
            100 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        InMemoryUserDefaults defaults;
        if (row.stored)
            defaults.setValue(row.key, *row.stored);
        KeyboardTimingSettings settings(defaults);
        row.action(settings);
        EXPECT_EQ(defaults.integerValue(row.key), std::optional<qint64>(row.written));
    }
}

TEST(KeyboardTimingSettingsTest, CustomWritesOnlyOnceAndUnlimitedForgetsTheCustomValue)
{
    InMemoryUserDefaults defaults;
    KeyboardTimingSettings settings(defaults);
    // The spy is connected before the first action, so its count covers the whole test.
    QSignalSpy changes(&settings, &KeyboardTimingSettings::changed);

    settings.setSequenceMode(KeyboardTimingSettings::SequenceMode::custom);
    EXPECT_EQ(defaults.integerValue(kStep), std::optional<qint64>(2000));
    EXPECT_TRUE(settings.showsSequenceStepper());
    EXPECT_EQ(changes.count(), 1);

    // Custom is already in effect, so this call sends no further signal and the count stays at 1.
    settings.setSequenceMode(KeyboardTimingSettings::SequenceMode::custom);
    EXPECT_EQ(changes.count(), 1);

    // The step raises 2000 to 2250, then Unlimited overwrites it with 0. Mode and timeout share
    // one key, so the earlier number is gone and Custom starts again at 2000.
    settings.stepSequenceStepTimeout(+1);
    settings.setSequenceMode(KeyboardTimingSettings::SequenceMode::unlimited);
    EXPECT_FALSE(settings.showsSequenceStepper());
    settings.setSequenceMode(KeyboardTimingSettings::SequenceMode::custom);
    EXPECT_EQ(settings.sequenceStepTimeoutMilliseconds(), 2000);
    // Only the step key was ever written.
    for (const QString &key : { kModifier, kThreshold, kDemo, kKeepHints })
        EXPECT_FALSE(defaults.contains(key)) << key.toStdString();
}

TEST(KeyboardTimingSettingsTest, TogglesWriteBooleansTheEngineReads)
{
    InMemoryUserDefaults defaults;
    KeyboardTimingSettings settings(defaults);

    settings.toggleDemoMode();
    settings.toggleKeepHintsOpenAfterInvalidInput();
    // Compares the stored value with its type, so an integer 1 would not pass here.
    EXPECT_EQ(defaults.value(kDemo), std::optional<UserDefaultValue>(true));
    // These free functions read the store directly, so they confirm that the settings object wrote
    // the key and type the engine looks for.
    EXPECT_TRUE(isDemoModeEnabled(defaults));
    EXPECT_TRUE(keepsHintsOpenAfterInvalidInput(defaults));

    settings.setDemoModeEnabled(false);
    settings.toggleKeepHintsOpenAfterInvalidInput();
    EXPECT_FALSE(isDemoModeEnabled(defaults));
    EXPECT_FALSE(keepsHintsOpenAfterInvalidInput(defaults));
    // Switching off stores an explicit false; the key is not removed.
    EXPECT_EQ(defaults.value(kKeepHints), std::optional<UserDefaultValue>(false));
}

} // namespace
} // namespace pellix::test
