/*
 * Reads configuration JSON into ConfigItem, ConfigAction and ConfigFileDocument values, writes
 * them back and compares both directions with expected results. Many tests are tables whose rows
 * run through one loop, with SCOPED_TRACE naming the row that failed. Reading accepts unknown keys
 * and older action forms but refuses the whole document when a required key is missing; writing
 * produces the current form alone, with sorted keys. Decoding returns either a value or an error
 * with a key path, so isOk has to be checked before either is taken. Ids missing from the text are
 * created while reading, and equality ignores them.
 */
#include "config/ConfigFileDocument.h"
#include "config/JSONText.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// A typing mistake in a row's JSON is reported here with the text itself, and the test goes on:
// the result is then an empty object, because QJsonDocument::object returns one whenever the
// document holds no object.
QJsonObject objectOf(const char *json)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return document.object();
}

// For JSON that must decode. A failure is recorded with its description and a default item is
// returned, so the caller can continue and value() is not called on a failed result.
ConfigItem decodeItem(const char *json)
{
    auto item = ConfigItem::fromJson(objectOf(json));
    EXPECT_TRUE(item.isOk()) << json << ": " << (item.isOk() ? "" : item.error().description().toStdString());
    return item.isOk() ? item.value() : ConfigItem();
}

QString describe(const DecodeResult<ConfigFileDocument> &result)
{
    return result.isOk() ? u"(decoded)"_s : result.error().description();
}

constexpr const char *kId = "0E7C4A57-3B5D-4C9B-9F6A-1A2B3C4D5E6F";

TEST(ConfigItemTest, WritesTheCurrentFormWithAllRequiredKeys)
{
    // The input has a lower-case id, no isEnabled and a key the format does not know. The written
    // object must have the id in upper case, isEnabled filled in as true and no unknownKey.
    const ConfigItem item = decodeItem(
        R"({"id": "0e7c4a57-3b5d-4c9b-9f6a-1a2b3c4d5e6f", "name": "Terminal", "keys": ["ctrl+j", "t"],
            "type": "action", "action": {"pluginID": "core.application", "actionID": "open",
            "params": {"path": "/usr/bin/xterm"}}, "unknownKey": 5})");
    const QJsonObject written = item.toJson();
    EXPECT_EQ(written.keys(), (QStringList { u"action"_s, u"id"_s, u"isEnabled"_s, u"keys"_s, u"name"_s, u"type"_s }));
    EXPECT_EQ(written.value(u"id"_s).toString(), QString::fromLatin1(kId));
    EXPECT_EQ(written.value(u"isEnabled"_s), QJsonValue(true));
    EXPECT_EQ(
        written.value(u"action"_s).toObject().keys(), (QStringList { u"actionID"_s, u"params"_s, u"pluginID"_s }));
    EXPECT_EQ(ConfigItem::fromJson(written).value().id, item.id);
}

// One JSON item with what reading must give and what writing must put back. The read and written
// passthrough values are separate because a value can be dropped on the way: true on an action
// reads as unset and is not written.
struct ItemRoundTripRow
{
    const char *name;
    const char *json;
    std::optional<bool> readPassthrough;
    /// The value written under "allowsPassthroughPrefix"; Undefined when the key must be absent.
    QJsonValue writtenPassthrough;
    bool readEnabled;
    bool hasAction;
};

TEST(ConfigItemTest, OptionalFieldsReadAndWriteBack)
{
    // allowsPassthroughPrefix counts for groups alone, where false, true and unset stay three
    // different states. On an action it is ignored whatever its type, so "yes" does not fail
    // there. A null isEnabled reads as true, as a missing one does. An item of type action may
    // lack its action and still decodes.
    const std::vector<ItemRoundTripRow> rows {
        { "group with passthrough false keeps false",
            R"({"name":"G","keys":["a"],"type":"group","allowsPassthroughPrefix":false})", false, QJsonValue(false),
            true, false },
        { "group with passthrough true keeps true",
            R"({"name":"G","keys":["a"],"type":"group","allowsPassthroughPrefix":true})", true, QJsonValue(true), true,
            false },
        { "group without passthrough writes none", R"({"name":"G","keys":["a"],"type":"group"})", std::nullopt,
            QJsonValue(QJsonValue::Undefined), true, false },
        { "group with passthrough null writes none",
            R"({"name":"G","keys":["a"],"type":"group","allowsPassthroughPrefix":null})", std::nullopt,
            QJsonValue(QJsonValue::Undefined), true, false },
        { "action drops passthrough true", R"({"name":"A","keys":["a"],"type":"action","allowsPassthroughPrefix":true,
          "action":{"pluginID":"p","actionID":"a"}})",
            std::nullopt, QJsonValue(QJsonValue::Undefined), true, true },
        { "action ignores a passthrough of the wrong type",
            R"({"name":"A","keys":["a"],"type":"action","allowsPassthroughPrefix":"yes"})", std::nullopt,
            QJsonValue(QJsonValue::Undefined), true, false },
        { "isEnabled null reads true", R"({"name":"G","keys":[],"type":"group","isEnabled":null})", std::nullopt,
            QJsonValue(QJsonValue::Undefined), true, false },
        { "isEnabled false stays false", R"({"name":"G","keys":["a"],"type":"group","isEnabled":false})", std::nullopt,
            QJsonValue(QJsonValue::Undefined), false, false },
        { "action null reads none", R"({"name":"G","keys":["a"],"type":"group","action":null})", std::nullopt,
            QJsonValue(QJsonValue::Undefined), true, false },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const ConfigItem item = decodeItem(row.json);
        EXPECT_EQ(item.allowsPassthroughPrefix, row.readPassthrough);
        EXPECT_EQ(item.isEnabled, row.readEnabled);
        EXPECT_EQ(item.action.has_value(), row.hasAction);
        const QJsonObject written = item.toJson();
        // QJsonObject::value returns Undefined for a missing key, so an Undefined expectation
        // checks that the key is absent, and one line serves all rows.
        EXPECT_EQ(written.value(u"allowsPassthroughPrefix"_s), row.writtenPassthrough);
        EXPECT_EQ(written.value(u"isEnabled"_s), QJsonValue(row.readEnabled));
        EXPECT_TRUE(written.contains(u"action"_s));
        if (!row.hasAction) {
            EXPECT_TRUE(written.value(u"action"_s).isNull());
        }
        EXPECT_EQ(ConfigItem::fromJson(written).value(), item);
    }
}

TEST(ConfigItemTest, MissingIdGivesAFreshIdOnEveryRead)
{
    // A null id is treated like a missing one. Because the id is made up during reading, decoding
    // the same text twice gives two different ids and still equal items.
    const char *json = R"({"name":"G","keys":["a"],"type":"group","id":null})";
    const ConfigItem first = decodeItem(json);
    const ConfigItem second = decodeItem(json);
    EXPECT_FALSE(first.id.isNull());
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first, second); // equality ignores the id
}

TEST(ConfigItemTest, EmptyKeysAndEmptyParamsRoundTrip)
{
    // An empty name, an empty key list and null params are valid input. Null params become an
    // empty object, and writing gives {} and [] instead of null or a missing key.
    const ConfigItem item
        = decodeItem(R"({"name":"","keys":[],"type":"action","action":{"pluginID":"p","actionID":"a","params":null}})");
    EXPECT_TRUE(item.keys.isEmpty());
    ASSERT_TRUE(item.action.has_value());
    EXPECT_TRUE(item.action->params.isEmpty());
    const QJsonObject written = item.toJson();
    EXPECT_EQ(written.value(u"keys"_s), QJsonValue(QJsonArray()));
    EXPECT_EQ(written.value(u"action"_s).toObject().value(u"params"_s), QJsonValue(QJsonObject()));
}

struct UuidRow
{
    const char *name;
    const char *text;
    bool valid;
};

TEST(ConfigItemTest, UuidTextIsReadStrictly)
{
    // Accepted is the form of 8, 4, 4, 4 and 12 hex digits joined by hyphens, in either case.
    // QUuid's own string parsing also takes braces, so the braces row shows that the reader
    // applies a stricter rule. An empty string is an error too, unlike null, which gives a new id.
    const std::vector<UuidRow> rows {
        { "upper case", "0E7C4A57-3B5D-4C9B-9F6A-1A2B3C4D5E6F", true },
        { "lower case", "0e7c4a57-3b5d-4c9b-9f6a-1a2b3c4d5e6f", true },
        { "mixed case", "0e7C4a57-3B5d-4c9b-9F6a-1a2b3c4d5E6f", true },
        { "braces", "{0E7C4A57-3B5D-4C9B-9F6A-1A2B3C4D5E6F}", false },
        { "no hyphens", "0E7C4A573B5D4C9B9F6A1A2B3C4D5E6F", false },
        { "hyphen out of place", "0E7C4A5-73B5D-4C9B-9F6A-1A2B3C4D5E6F", false },
        { "non-hex digit", "0E7C4A57-3B5D-4C9B-9F6A-1A2B3C4D5E6G", false },
        { "too short", "0E7C4A57-3B5D-4C9B-9F6A-1A2B3C4D5E6", false },
        { "trailing space", "0E7C4A57-3B5D-4C9B-9F6A-1A2B3C4D5E6F ", false },
        { "empty", "", false },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QJsonObject object = objectOf(R"({"name":"G","keys":["a"],"type":"group"})");
        object.insert(u"id"_s, QString::fromLatin1(row.text));
        const auto item = ConfigItem::fromJson(object);
        EXPECT_EQ(item.isOk(), row.valid);
        if (row.valid) {
            EXPECT_EQ(uuidText(item.value().id), QString::fromLatin1(kId));
        } else {
            // The message repeats the rejected text unchanged, including the trailing space in its
            // row, and starts with the key path, here just id.
            EXPECT_EQ(item.error().description(), u"id: \""_s + QString::fromLatin1(row.text) + u"\" is not a UUID"_s);
        }
    }
}

struct LegacyRow
{
    const char *name;
    const char *action;
    const char *pluginID;
    const char *actionID;
    JSONObject params;
};

TEST(ConfigActionTest, LegacyFormsConvertToPluginActions)
{
    // Missing values are filled in: a shellCommand with just the command "ls" becomes
    // core.shell/run with openInTerminal false and terminalApplication "terminal", and an
    // application without a path gets an empty one. A window arrangement moves its command to the
    // parameter arrangement. The current form is chosen when both pluginID and actionID are
    // present; with pluginID alone, the old type decides.
    const std::vector<LegacyRow> rows {
        { "application", R"({"type":"application","path":"/usr/bin/xterm"})", "core.application", "open",
            { { u"path"_s, u"/usr/bin/xterm"_s } } },
        { "application without path", R"({"type":"application"})", "core.application", "open",
            { { u"path"_s, u""_s } } },
        { "shell command with defaults", R"({"type":"shellCommand","command":"ls"})", "core.shell", "run",
            { { u"command"_s, u"ls"_s }, { u"openInTerminal"_s, false },
                { u"terminalApplication"_s, u"terminal"_s } } },
        { "shell command with every key",
            R"({"type":"shellCommand","command":"top","openInTerminal":true,"terminalApplication":"xterm"})",
            "core.shell", "run",
            { { u"command"_s, u"top"_s }, { u"openInTerminal"_s, true }, { u"terminalApplication"_s, u"xterm"_s } } },
        { "window arrangement reads command, drops path",
            R"({"type":"windowArrangement","command":"left-half","path":"/x"})", "core.window", "arrange",
            { { u"arrangement"_s, u"left-half"_s } } },
        { "keyboard shortcut", R"({"type":"keyboardShortcut","shortcut":"cmd+c"})", "core.shortcut", "press",
            { { u"shortcut"_s, u"cmd+c"_s } } },
        { "pluginID without actionID reads the legacy form",
            R"({"pluginID":"p","type":"keyboardShortcut","shortcut":"x"})", "core.shortcut", "press",
            { { u"shortcut"_s, u"x"_s } } },
        { "current form ignores a legacy type beside it",
            R"({"pluginID":"p","actionID":"a","type":"application","path":"/x"})", "p", "a", {} },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const auto action = ConfigAction::fromJson(objectOf(row.action));
        ASSERT_TRUE(action.isOk()) << action.error().description().toStdString();
        EXPECT_EQ(action.value().pluginID, QString::fromLatin1(row.pluginID));
        EXPECT_EQ(action.value().actionID, QString::fromLatin1(row.actionID));
        EXPECT_EQ(action.value().params, row.params);
        const QJsonObject written = action.value().toJson();
        EXPECT_EQ(written.keys(), (QStringList { u"actionID"_s, u"params"_s, u"pluginID"_s }));
    }
}

struct FailureRow
{
    const char *name;
    const char *document;
    JSONDecodingError::Kind kind;
    // Null where the row checks the kind of error and leaves its wording open.
    const char *description;
};

TEST(ConfigFileDocumentTest, StrictReadingFailsTheWholeDocumentWithTheKeyPath)
{
    // Paths name the spot from the top down: in items[0].keys[1] the token "a" was read and the 5
    // after it was refused. A plugin's name goes in quoted brackets, so its dot cannot look like
    // another step. String keys of an old action are type-checked even when its type does not use
    // them, so a numeric shortcut fails an application. A pluginID without actionID falls back to
    // the old form and then fails for the missing type.
    const std::vector<FailureRow> rows {
        { "unknown item type",
            R"({"items":[{"name":"a","keys":["a"],"type":"group"},{"name":"b","keys":["b"],"type":"folder"}],"pluginSettings":{}})",
            JSONDecodingError::Kind::DataCorrupted, R"(items[1].type: "folder" is neither "group" nor "action")" },
        { "missing pluginSettings", R"({"items":[]})", JSONDecodingError::Kind::KeyNotFound,
            "pluginSettings: required key is missing" },
        { "missing items", R"({"pluginSettings":{}})", JSONDecodingError::Kind::KeyNotFound,
            "items: required key is missing" },
        { "missing type", R"({"items":[{"name":"a","keys":["a"]}],"pluginSettings":{}})",
            JSONDecodingError::Kind::KeyNotFound, "items[0].type: required key is missing" },
        { "non-string pluginID",
            R"({"items":[{"name":"a","keys":["a"],"type":"action","action":{"pluginID":7,"actionID":"x"}}],"pluginSettings":{}})",
            JSONDecodingError::Kind::TypeMismatch, "items[0].action.pluginID: expected a string, found a number" },
        { "non-string actionID",
            R"({"items":[{"name":"a","keys":["a"],"type":"action","action":{"pluginID":"p","actionID":false}}],"pluginSettings":{}})",
            JSONDecodingError::Kind::TypeMismatch, "items[0].action.actionID: expected a string, found a boolean" },
        { "pluginID without actionID and without type",
            R"({"items":[{"name":"a","keys":["a"],"type":"action","action":{"pluginID":"p"}}],"pluginSettings":{}})",
            JSONDecodingError::Kind::KeyNotFound, "items[0].action.type: required key is missing" },
        { "unknown legacy type",
            R"({"items":[{"name":"a","keys":["a"],"type":"action","action":{"type":"teleport"}}],"pluginSettings":{}})",
            JSONDecodingError::Kind::DataCorrupted,
            R"(items[0].action.type: "teleport" is not a known legacy action type ("application", "shellCommand", "windowArrangement" or "keyboardShortcut"))" },
        { "wrong type under a legacy key the type does not use",
            R"({"items":[{"name":"a","keys":["a"],"type":"action","action":{"type":"application","shortcut":3}}],"pluginSettings":{}})",
            JSONDecodingError::Kind::TypeMismatch, "items[0].action.shortcut: expected a string, found a number" },
        { "non-string key token", R"({"items":[{"name":"a","keys":["a",5],"type":"group"}],"pluginSettings":{}})",
            JSONDecodingError::Kind::TypeMismatch, "items[0].keys[1]: expected a string, found a number" },
        { "null name", R"({"items":[{"name":null,"keys":["a"],"type":"group"}],"pluginSettings":{}})",
            JSONDecodingError::Kind::TypeMismatch, "items[0].name: expected a string, found null" },
        { "isEnabled of the wrong type",
            R"({"items":[{"name":"a","keys":["a"],"type":"group","isEnabled":"yes"}],"pluginSettings":{}})",
            JSONDecodingError::Kind::TypeMismatch, "items[0].isEnabled: expected a boolean, found a string" },
        { "params not an object",
            R"({"items":[{"name":"a","keys":["a"],"type":"action","action":{"pluginID":"p","actionID":"a","params":[]}}],"pluginSettings":{}})",
            JSONDecodingError::Kind::TypeMismatch, "items[0].action.params: expected an object, found an array" },
        { "plugin settings entry not an object", R"({"items":[],"pluginSettings":{"core.shell":1}})",
            JSONDecodingError::Kind::TypeMismatch,
            R"(pluginSettings["core.shell"]: expected an object, found a number)" },
        { "bare array is no document", R"([])", JSONDecodingError::Kind::TypeMismatch,
            R"(top level: expected an object with "items" and "pluginSettings", found an array)" },
        { "not JSON", "{\"items\": [,]}", JSONDecodingError::Kind::InvalidJSON, nullptr },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = ConfigFileDocument::decode(QByteArray(row.document));
        ASSERT_FALSE(result.isOk());
        EXPECT_EQ(result.error().kind, row.kind);
        if (row.description) {
            EXPECT_EQ(result.error().description(), QString::fromUtf8(row.description));
        }
    }
}

TEST(ConfigFileDocumentTest, WritesPrettyPrintedSortedCurrentForm)
{
    // The input has keys out of order at several levels (b.plugin before a.plugin, z before a), an
    // action in the old form, a first item without an id and an unknown key, extra. Writing must
    // sort the keys and drop extra, while the items keep their order, since that order is data.
    const QByteArray legacy = R"({"pluginSettings":{"b.plugin":{"z":1,"a":[true,null]},"a.plugin":{}},
        "items":[{"type":"action","name":"Ls","keys":["ctrl+j","l"],"action":{"type":"shellCommand","command":"ls"}},
                 {"type":"group","name":"Root","keys":["ctrl+j"],"id":"0e7c4a57-3b5d-4c9b-9f6a-1a2b3c4d5e6f"}],
        "extra":true})";
    const auto decoded = ConfigFileDocument::decode(legacy);
    ASSERT_TRUE(decoded.isOk()) << describe(decoded).toStdString();
    const auto encoded = decoded.value().encode();
    ASSERT_TRUE(encoded.isOk());
    const QByteArray text = encoded.value();

    // Pretty-printed with sorted keys, items in file order, the legacy keys gone.
    const QString expected = uR"({
    "items": [
        {
            "action": {
                "actionID": "run",
                "params": {
                    "command": "ls",
                    "openInTerminal": false,
                    "terminalApplication": "terminal"
                },
                "pluginID": "core.shell"
            },
            "id": "%1",
            "isEnabled": true,
            "keys": [
                "ctrl+j",
                "l"
            ],
            "name": "Ls",
            "type": "action"
        },
        {
            "action": null,
            "id": "0E7C4A57-3B5D-4C9B-9F6A-1A2B3C4D5E6F",
            "isEnabled": true,
            "keys": [
                "ctrl+j"
            ],
            "name": "Root",
            "type": "group"
        }
    ],
    "pluginSettings": {
        "a.plugin": {},
        "b.plugin": {
            "a": [
                true,
                null
            ],
            "z": 1
        }
    }
}
)"_s.arg(uuidText(decoded.value().items.at(0).id));
    // The expected text has %1 where the first item's id belongs: that item came without one, so
    // its id is known only after decoding. The second item keeps its own id, now in upper case.
    EXPECT_EQ(QString::fromUtf8(text), expected);

    const auto reread = ConfigFileDocument::decode(text);
    ASSERT_TRUE(reread.isOk());
    EXPECT_EQ(reread.value(), decoded.value());
    // Equality says nothing about ids, so this checks that a generated id, once written, survives
    // the next read.
    EXPECT_EQ(reread.value().items.at(0).id, decoded.value().items.at(0).id);
}

TEST(ConfigFileDocumentTest, EqualityIgnoresIdsButNotOrderOrSettings)
{
    const QByteArray text
        = R"({"items":[{"name":"a","keys":["a"],"type":"group"},{"name":"b","keys":["b"],"type":"group"}],
        "pluginSettings":{"p":{"k":1}}})";
    const ConfigFileDocument first = ConfigFileDocument::decode(text).value();
    const ConfigFileDocument second = ConfigFileDocument::decode(text).value();
    EXPECT_NE(first.items.at(0).id, second.items.at(0).id);
    EXPECT_EQ(first, second);

    ConfigFileDocument reordered = first;
    std::swap(reordered.items[0], reordered.items[1]);
    EXPECT_NE(reordered, first);

    ConfigFileDocument otherSettings = first;
    // Puts the string "1" in place of the number 1: values of different JSON types are unequal
    // even when they look alike.
    otherSettings.pluginSettings[u"p"_s].insert(u"k"_s, u"1"_s);
    EXPECT_NE(otherSettings, first);
}

TEST(ConfigFileDocumentTest, EncodingRefusesNumbersJSONCannotHold)
{
    ConfigFileDocument document;
    ConfigItem item;
    item.id = QUuid::createUuid();
    item.name = u"x"_s;
    item.keys = { u"a"_s };
    item.action = ConfigAction { u"p"_s, u"a"_s, { { u"ratio"_s, std::numeric_limits<double>::quiet_NaN() } } };
    document.items.append(item);
    const auto encoded = document.encode();
    ASSERT_FALSE(encoded.isOk());
    // This error comes from writing, yet it carries the same kind of path as a reading error, down
    // to the parameter that holds the NaN.
    EXPECT_EQ(encoded.error().path, u"items[0].action.params.ratio"_s);
}

// The file's text is written directly from the values; it must stay byte for byte what Qt's JSON
// writer made of the same document, so that files, backups and diffs do not change.
TEST(ConfigFileDocumentTest, TheTextIsByteForByteWhatQtsWriterMakesOfIt)
{
    const auto action = [](JSONObject params) {
        return ConfigAction { u"core.application"_s, u"open"_s, std::move(params) };
    };
    // The defaults describe an enabled item without action or passthrough flag, so the rows name
    // just what they change. A random id does no harm, because both texts are made from the same
    // document.
    const auto item = [](QString name, QStringList keys, ItemType type, std::optional<ConfigAction> action = {},
                          bool enabled = true, std::optional<bool> passthrough = {}) {
        ConfigItem result;
        result.id = QUuid::createUuid();
        result.name = std::move(name);
        result.keys = std::move(keys);
        result.type = type;
        result.action = std::move(action);
        result.isEnabled = enabled;
        result.allowsPassthroughPrefix = passthrough;
        return result;
    };
    // Characters that writers may treat differently: control characters with a short escape and
    // without one, DEL, the slash, text beyond ASCII, a character outside the basic plane and two
    // lone surrogate halves. The halves have no valid UTF-8 form, so both writers must replace or
    // escape them alike.
    const QString awkward = u"quote \" backslash \\ slash / tab \t newline \n return \r bell \u0007 unit \u001f del \u007f "_s
        + u"é ß ＡＢ 日本 "_s + QString::fromUcs4(U"\U0001F600") + u" lone "_s + QChar(0xD800) + u" end "_s + QChar(0xDC00);
    // Values at the edges of number formatting. 9007199254740992 is 2^53, up to which a double
    // holds every integer; the next double is 2^53+2, as 2^53+1 cannot be stored.
    // 9223372036854775808 is 2^63, one more than a signed 64-bit integer can hold. Others cover
    // negative zero, exponents, and the largest and smallest positive doubles. NaN is absent
    // because encode refuses it.
    const JSONObject numbers {
        { u"zero"_s, 0.0 }, { u"negativeZero"_s, -0.0 }, { u"four"_s, 4 }, { u"tenth"_s, 0.1 },
        { u"quadrillion"_s, 1e15 }, { u"twoPow53"_s, 9007199254740992.0 }, { u"twoPow53Plus2"_s, 9007199254740994.0 },
        { u"twoPow63"_s, 9223372036854775808.0 }, { u"large"_s, 1e21 }, { u"small"_s, 1.5e-7 }, { u"negative"_s, -3.25 },
        { u"max"_s, std::numeric_limits<double>::max() }, { u"minimum"_s, std::numeric_limits<double>::denorm_min() },
        { u"third"_s, 1.0 / 3.0 }, { u"integerish"_s, 123456789012.0 },
    };
    // Covers empty containers, nulls and arrays within arrays. As for the sorting, U+1F600 is
    // stored in UTF-16 as D83D DE00, so by code unit it comes before U+FF01 and by code point
    // after it.
    const JSONObject nested {
        { u"emptyObject"_s, JSONObject {} }, { u"emptyArray"_s, JSONArray {} }, { u"null"_s, nullptr },
        { u"flags"_s, JSONArray { true, false, nullptr, u"x"_s, 2.5 } },
        { u"deep"_s, JSONObject { { u"inner"_s, JSONArray { JSONObject { { u"a"_s, JSONArray { JSONArray {} } } } } } } },
        // Keys that sort differently by code unit and by code point.
        { u"\uFF01"_s, 1 }, { QString::fromUcs4(U"\U0001F600"), 2 }, { u"Z"_s, 3 }, { u"a"_s, 4 }, { u"é"_s, 5 },
        { awkward, awkward },
    };
    // The documents range from one without items to one that sets the optional fields. The awkward
    // text appears there as name, key token, parameter key and value, and plugin name, so escaping
    // is compared in each of those places.
    const std::vector<std::pair<const char *, ConfigFileDocument>> rows {
        { "empty", {} },
        { "one group", { { item(u"Root"_s, { u"ctrl+j"_s }, ItemType::Group) }, {} } },
        { "every field",
            { { item(u"Group"_s, { u"ctrl+j"_s, u"s"_s }, ItemType::Group, {}, false, true),
                  item(u"Off"_s, { u"ctrl+k"_s }, ItemType::Group, {}, true, false),
                  item(u"No keys"_s, {}, ItemType::Group),
                  item(u"Empty params"_s, { u"a"_s }, ItemType::Action, action({})),
                  item(awkward, { awkward, u"cmd+shift+f20"_s }, ItemType::Action, action(nested)),
                  item(u"Numbers"_s, { u"n"_s }, ItemType::Action, action(numbers)) },
                { { u"core.shell"_s, { { u"terminal"_s, u"xterm"_s } } }, { u"empty"_s, {} },
                    { awkward, nested } } } },
    };
    for (const auto &[name, document] : rows) {
        SCOPED_TRACE(name);
        const auto written = document.encode();
        ASSERT_TRUE(written.isOk());
        // The reference goes through toJson and QJsonDocument, whereas encode writes the text
        // itself. Comparing bytes also covers indentation, key order and escapes, which a
        // comparison of parsed values would miss.
        EXPECT_EQ(written.value(), prettyJSONText(QJsonDocument(document.toJson())));
    }
}

} // namespace
} // namespace pellix
