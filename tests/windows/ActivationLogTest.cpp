/*
 * Covers the names given to accessibility error codes, the category and level of activation log
 * events, and the change signal of the trace store.
 */
#include "windows/ActivationLog.h"
#include "fakes/RecordingLogSink.h"
#include "windows/ApplicationActivationTraceStore.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

TEST(ActivationLogTest, AxErrorNamesCoverTheTableAndFallBackOutsideIt)
{
    struct Row
    {
        qint32 code;
        QString name;
    };
    // The named codes run from -25200 down to -25214, and the rows for -25199 and -25215 lie just
    // outside either end. The smallest qint32 has no positive counterpart, so it would expose a
    // lookup that negates the code.
    const std::vector<Row> rows = {
        { 0, u"success"_s },
        { -25200, u"failure"_s },
        { -25204, u"cannotComplete"_s },
        { -25211, u"apiDisabled"_s },
        { -25214, u"notEnoughPrecision"_s },
        { -25199, u"unknown(-25199)"_s },
        { -25215, u"unknown(-25215)"_s },
        { 1, u"unknown(1)"_s },
        { std::numeric_limits<qint32>::min(), u"unknown(-2147483648)"_s },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(axErrorName(row.code), row.name);
    }
}

TEST(ActivationLogTest, EventsGoToTheActivationCategoryAtDebugLevel)
{
    // Created before the events are logged, so that it is there to record them. The free function
    // and the logger object must both end up in the same category.
    test::RecordingLogSink sink;
    logActivationEvent(u"open.start path=/tmp/x.desktop"_s);
    applicationActivationLogger().log(u"appPolicy.sync result=true"_s);

    const auto entries = sink.entries();
    ASSERT_EQ(entries.size(), 2u);
    for (const auto &entry : entries) {
        EXPECT_EQ(entry.level, LogLevel::Debug);
        EXPECT_EQ(entry.category, u"ApplicationActivation"_s);
    }
    EXPECT_EQ(entries[0].message, u"open.start path=/tmp/x.desktop"_s);
}

TEST(ActivationLogTest, TraceStoreStartsEmptyAndClearsWithOneChange)
{
    ApplicationActivationTraceStore store;
    EXPECT_TRUE(store.entries().isEmpty());
    EXPECT_EQ(store.maxEntries(), 200);

    int changes = 0;
    QObject::connect(&store, &ApplicationActivationTraceStore::entriesChanged, [&changes] { ++changes; });
    store.setEntries({ u"a"_s, u"b"_s });
    store.setEntries({ u"a"_s, u"b"_s });
    // Setting an equal list again is not a change, so two calls give one signal.
    EXPECT_EQ(changes, 1);

    store.clear();
    EXPECT_TRUE(store.entries().isEmpty());
    // Clearing keeps the allocated storage for the entries that follow.
    EXPECT_GE(store.entries().capacity(), 2);
    store.clear();
    // Clearing an empty store emits nothing, so only the first clear adds to the earlier 1.
    EXPECT_EQ(changes, 2);
}

} // namespace
} // namespace pellix
