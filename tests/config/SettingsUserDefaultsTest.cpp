/*
 * Checks that a settings store kept in a JSON file gives back what was put into it. Tests write
 * through one store object, then open another on the same path or parse the file themselves, so a
 * value held only in memory is caught. Two of them begin with a hand-written file instead, one
 * with numbers outside the integer kind and one with broken JSON. They write to the real default
 * path, which is built from XDG_CONFIG_HOME, so that variable must name a folder whose contents
 * may be overwritten.
 */
#include "config/SettingsUserDefaults.h"
#include "config/TimingSettings.h"

#include "fakes/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// A file that cannot be opened reads as empty bytes, so a missing file shows up as a failed
// comparison in the caller.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The key also serves as the trace label, so a failure names the kind that broke.
struct KindRow
{
    const char *key;
    UserDefaultValue value;
};

TEST(SettingsUserDefaultsTest, EveryKindSurvivesARoundTripThroughTheFile)
{
    // Values are picked where kinds could blur. 9007199254740993 is 2^53 + 1, which a double would
    // round to 9007199254740992; 5.0 must not come back as the integer 5. The data row passes its
    // length of 12 because its first byte is zero and would otherwise end the literal.
    const std::vector<KindRow> rows {
        { "boolTrue", true },
        { "boolFalse", false },
        { "integer", qint64(1500) },
        { "negativeInteger", qint64(-20) },
        { "largeInteger", qint64(9007199254740993) },
        { "integralDouble", 5.0 },
        { "double", 0.125 },
        { "string", u"stable"_s },
        { "textThatLooksLikeABool", u"true"_s },
        { "emptyString", QString() },
        { "stringList", QStringList { u"a::/x"_s, u"b"_s } },
        { "emptyStringList", QStringList() },
        { "data", QByteArray("\x00\xff[{\"json\"}]", 12) },
        { "emptyData", QByteArray() },
    };
    const QString path = SettingsUserDefaults::defaultFilePath();
    {
        // This store is destroyed at the end of the block, so the one opened next can get the
        // values only from the file.
        SettingsUserDefaults store(path);
        for (const auto &row : rows)
            store.setValue(QString::fromLatin1(row.key), row.value);
    }
    SettingsUserDefaults reopened(path);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.key);
        const auto value = reopened.value(QString::fromLatin1(row.key));
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(value->index(), row.value.index()) << "the kind is kept";
        EXPECT_TRUE(*value == row.value);
    }

    // The file is plain JSON: a bool is a JSON boolean, not a number or a text.
    const QJsonObject onDisk = QJsonDocument::fromJson(readFile(path)).object();
    // Each entry is an object whose key names the kind, as in "integer": {"integer": 1500}. That
    // wrapper is what lets the kind survive.
    EXPECT_EQ(onDisk.value(u"boolTrue"_s).toObject().value(u"bool"_s), QJsonValue(true));
    EXPECT_EQ(onDisk.value(u"integer"_s).toObject().value(u"integer"_s), QJsonValue(1500));
}

TEST(SettingsUserDefaultsTest, AValueNoSettingCanUseIsClampedWhereReadAndKeptInTheFile)
{
    // Written by hand: integers no integer holds. Saving another setting rewrote them as 0, which
    // turned a 30 s step timeout into none.
    const QString path = SettingsUserDefaults::defaultFilePath();
    // QFile does not create missing folders, so the parent has to exist before the file is opened
    // for writing.
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"sequenceStepTimeoutMilliseconds": {"integer": 1e30},
                       "modifierTapThresholdMilliseconds": {"integer": 150.5},
                       "modifierSequenceStepTimeoutMilliseconds": {"integer": -1e30}})");
    }
    // Reads the file again on each call, so it shows what the last save left there and not what
    // the store holds in memory.
    const auto entry = [&path](const char *key) {
        return QJsonDocument::fromJson(readFile(path)).object().value(QString::fromLatin1(key)).toObject();
    };
    SettingsUserDefaults store(path);
    // 1e30 clamps to the 30000 ceiling, 150.5 loses its fraction and -1e30 is raised to the 250
    // floor.
    const auto expectClampedReads = [](const UserDefaults &defaults) {
        EXPECT_EQ(effectiveSequenceStepTimeoutMilliseconds(defaults), 30000);
        EXPECT_EQ(effectiveModifierTapThresholdMilliseconds(defaults), 150);
        EXPECT_EQ(effectiveModifierSequenceStepTimeoutMilliseconds(defaults), 250);
    };
    expectClampedReads(store);

    // Saving an unrelated key rewrites the file, and the three odd numbers must come out of that
    // as they went in.
    store.setValue(u"demoModeEnabled"_s, true);
    EXPECT_EQ(entry("sequenceStepTimeoutMilliseconds"), (QJsonObject { { u"integer"_s, 1e30 } }));
    EXPECT_EQ(entry("modifierTapThresholdMilliseconds"), (QJsonObject { { u"integer"_s, 150.5 } }));
    EXPECT_EQ(entry("modifierSequenceStepTimeoutMilliseconds"), (QJsonObject { { u"integer"_s, -1e30 } }));
    expectClampedReads(SettingsUserDefaults(path));

    // The user changes that setting: now it is written.
    store.setValue(u"sequenceStepTimeoutMilliseconds"_s, qint64(5000));
    EXPECT_EQ(entry("sequenceStepTimeoutMilliseconds"), (QJsonObject { { u"integer"_s, 5000 } }));
    EXPECT_EQ(entry("modifierTapThresholdMilliseconds"), (QJsonObject { { u"integer"_s, 150.5 } }));
}

TEST(SettingsUserDefaultsTest, LivesOutsideTheWatchedConfigurationFolder)
{
    const QString path = SettingsUserDefaults::defaultFilePath();
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    EXPECT_EQ(path, configHome + u"/pellix-state/defaults.json"_s);
    // The slash at the end of the prefix matters: without it, a path in ".config/pellix-state"
    // would also start with ".config/pellix".
    EXPECT_FALSE(path.startsWith(QDir::home().filePath(u".config/pellix/"_s)));
}

TEST(SettingsUserDefaultsTest, RemovalsArePersisted)
{
    const QString path = SettingsUserDefaults::defaultFilePath();
    {
        SettingsUserDefaults store(path);
        store.setValue(u"a"_s, true);
        store.setValue(u"b"_s, qint64(2));
        store.setValue(u"c"_s, u"x"_s);
        store.remove(u"a"_s);
        EXPECT_FALSE(store.contains(u"a"_s));
    }
    {
        // Reading b as 2 shows that removing a did not take its neighbour along.
        SettingsUserDefaults store(path);
        EXPECT_FALSE(store.contains(u"a"_s));
        EXPECT_EQ(store.integerValue(u"b"_s), 2);
        store.removeAll();
    }
    SettingsUserDefaults store(path);
    EXPECT_FALSE(store.contains(u"b"_s));
    EXPECT_FALSE(store.contains(u"c"_s));
}

TEST(SettingsUserDefaultsTest, AnUnreadableFileIsMovedAsideNotOverwritten)
{
    const QString path = SettingsUserDefaults::defaultFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\"launchAtLoginDesired\": tru");
    }
    // The sink must exist before the store, because the one expected message is logged by the time
    // the file has been loaded.
    test::RecordingLogSink log;
    SettingsUserDefaults store(path);
    EXPECT_FALSE(store.contains(u"launchAtLoginDesired"_s));
    ASSERT_FALSE(store.preservedInvalidFilePath().isEmpty());
    EXPECT_EQ(readFile(store.preservedInvalidFilePath()), QByteArray("{\"launchAtLoginDesired\": tru"));
    EXPECT_EQ(log.messages(u"UserDefaults"_s).size(), 1);

    store.setValue(u"launchAtLoginDesired"_s, true);
    // A later save goes to the normal path, and the preserved copy must still hold the cut-off
    // text byte for byte.
    EXPECT_EQ(readFile(store.preservedInvalidFilePath()), QByteArray("{\"launchAtLoginDesired\": tru"));
    EXPECT_EQ(SettingsUserDefaults(path).boolValue(u"launchAtLoginDesired"_s), true);
}

} // namespace
} // namespace pellix
