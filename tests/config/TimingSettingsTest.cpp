/*
 * Pins down what the timing and flag readers return for absent, zero, out-of-range and wrongly
 * typed values. A table row puts one stored value into a new in-memory store, calls the reader and
 * compares the result. Values are stored in milliseconds and returned in seconds, so 1500 is
 * expected as 1.5. The readers differ at the low end: zero or less means no sequence step timeout,
 * while the two modifier settings answer zero with their default and a negative number with their
 * floor.
 */
#include "config/TimingSettings.h"

#include "fakes/InMemoryUserDefaults.h"
#include "fakes/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

/// A stored value, or nullopt for a key that is not set.
using Stored = std::optional<UserDefaultValue>;

// With nullopt the key is left unset, so the "absent" rows test a missing key and not a stored
// empty value.
void store(test::InMemoryUserDefaults &defaults, const char16_t *key, const Stored &value)
{
    if (value)
        defaults.setValue(QString::fromUtf16(key), *value);
}

// Here nullopt in seconds means that no timeout applies, which is a different result from a
// timeout of zero.
struct StepTimeoutRow
{
    const char *name;
    Stored stored;
    std::optional<double> seconds;
};

TEST(TimingSettingsTest, SequenceStepTimeoutClamps)
{
    // The accepted range is 250 to 30000. A stored 1 is positive, so it is raised to 250 and read
    // as 0.25, while 0 and -5 give none. A double is cut to whole milliseconds first: 1500.7
    // becomes 1500, then 1.5. -1e30 is still negative after conversion, so it ends as none and not
    // at the floor.
    const std::vector<StepTimeoutRow> rows {
        { "absent", std::nullopt, std::nullopt },
        { "zero", qint64(0), std::nullopt },
        { "negative", qint64(-5), std::nullopt },
        { "one is raised to the floor", qint64(1), 0.25 },
        { "floor", qint64(250), 0.25 },
        { "just above the floor", qint64(251), 0.251 },
        { "inside", qint64(1500), 1.5 },
        { "ceiling", qint64(30000), 30.0 },
        { "above the ceiling", qint64(45000), 30.0 },
        { "stored as a double", 1500.7, 1.5 },
        { "stored as text reads as not set", u"1500"_s, std::nullopt },
        { "a double beyond the integer range clamps", 1e30, 30.0 },
        { "a double below the integer range is none", -1e30, std::nullopt },
        { "not a number reads as not set", std::numeric_limits<double>::quiet_NaN(), std::nullopt },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A new store for each row keeps a value from one row out of the next, which the "absent"
        // case depends on.
        test::InMemoryUserDefaults defaults;
        store(defaults, kSequenceStepTimeoutMillisecondsKey, row.stored);
        const auto seconds = sequenceStepTimeout(defaults);
        // This has to be an ASSERT: on a mismatch the test stops here, before either optional is
        // dereferenced without a value.
        ASSERT_EQ(seconds.has_value(), row.seconds.has_value());
        if (seconds) {
            EXPECT_DOUBLE_EQ(*seconds, *row.seconds);
        }
    }
}

// Seconds is a plain double because these readers have a default to fall back on. Both modifier
// tests use this row type.
struct TapThresholdRow
{
    const char *name;
    Stored stored;
    double seconds;
};

TEST(TimingSettingsTest, ModifierTapThresholdClamps)
{
    // The range is 100 to 1000 and the default 250. Zero counts as not set and gives 0.25, but -20
    // is clamped up to 100 and gives 0.1.
    const std::vector<TapThresholdRow> rows {
        { "absent", std::nullopt, 0.25 },
        { "zero", qint64(0), 0.25 },
        { "negative", qint64(-20), 0.1 },
        { "below the floor", qint64(1), 0.1 },
        { "floor", qint64(100), 0.1 },
        { "just above the floor", qint64(101), 0.101 },
        { "inside", qint64(400), 0.4 },
        { "ceiling", qint64(1000), 1.0 },
        { "above the ceiling", qint64(5000), 1.0 },
        { "a double beyond the integer range clamps", 1e30, 1.0 },
        { "a double below the integer range", -1e30, 0.1 },
        { "text reads as not set", u"400"_s, 0.25 },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        test::InMemoryUserDefaults defaults;
        store(defaults, kModifierTapThresholdMillisecondsKey, row.stored);
        EXPECT_DOUBLE_EQ(modifierTapThreshold(defaults), row.seconds);
    }
}

TEST(TimingSettingsTest, ModifierSequenceStepTimeoutClamps)
{
    // Same rules with other limits: 250 to 5000, and a default of 1000. So 9000 reads as 5.0, and
    // 100 is raised to 0.25.
    const std::vector<TapThresholdRow> rows {
        { "absent", std::nullopt, 1.0 },
        { "zero", qint64(0), 1.0 },
        { "below the floor", qint64(100), 0.25 },
        { "negative", qint64(-5), 0.25 },
        { "floor", qint64(250), 0.25 },
        { "just above the floor", qint64(251), 0.251 },
        { "above the ceiling", qint64(9000), 5.0 },
        { "a double beyond the integer range clamps", 1e30, 5.0 },
        { "text reads as not set", u"400"_s, 1.0 },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        test::InMemoryUserDefaults defaults;
        store(defaults, kModifierSequenceStepTimeoutMillisecondsKey, row.stored);
        EXPECT_DOUBLE_EQ(modifierSequenceStepTimeout(defaults), row.seconds);
    }
}

struct FlagRow
{
    const char *name;
    Stored stored;
    bool expected;
};

TEST(TimingSettingsTest, BooleanSettings)
{
    // Numbers convert to a flag, but text does not: the string "true" reads as false, the same as
    // a missing key.
    const std::vector<FlagRow> rows {
        { "absent", std::nullopt, false },
        { "true", true, true },
        { "false", false, false },
        { "number one", qint64(1), true },
        { "number zero", qint64(0), false },
        { "text is no boolean", u"true"_s, false },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        test::InMemoryUserDefaults defaults;
        // Both keys get the same value, so one table covers both readers and shows that they
        // follow the same conversion.
        store(defaults, kKeepHintsOpenAfterInvalidInputKey, row.stored);
        store(defaults, kDemoModeEnabledKey, row.stored);
        EXPECT_EQ(keepsHintsOpenAfterInvalidInput(defaults), row.expected);
        EXPECT_EQ(isDemoModeEnabled(defaults), row.expected);
    }
}

// The reader is called before and after the change on one store, so a result cached by the first
// call would fail the second check.
TEST(TimingSettingsTest, ReadersSeeAChangeAtTheNextCall)
{
    test::InMemoryUserDefaults defaults;
    EXPECT_FALSE(sequenceStepTimeout(defaults).has_value());
    defaults.setValue(QString::fromUtf16(kSequenceStepTimeoutMillisecondsKey), qint64(800));
    // The fallback of -1 can never equal 0.8, so a missing value fails the comparison instead of
    // throwing.
    EXPECT_DOUBLE_EQ(sequenceStepTimeout(defaults).value_or(-1), 0.8);
}

TEST(TimingSettingsTest, OpeningAccessibilitySettingsOnlyLogs)
{
    test::RecordingLogSink sink;
    openAccessibilitySettings();
    ASSERT_EQ(sink.entries().size(), 1u);
    EXPECT_TRUE(sink.entries().front().message.contains(QString::fromUtf16(kAccessibilitySettingsLink)));
    // The message is found in entries() while lines() stays empty, so a test that looked only at
    // lines() would miss it.
    EXPECT_TRUE(sink.lines().isEmpty());
}

} // namespace
} // namespace pellix
