/*
 * Holds a direct JSON decoder for configuration files to the reading that Qt's parser gives. The
 * reference result comes from parsing with Qt and converting the items, and a helper compares
 * documents, ids and error texts. The first table lists texts the direct decoder has to accept
 * itself. The second lists texts it may decline, but if it does answer, the answer must match
 * Qt's. In both tables the general entry point must give the same result as the reference,
 * whichever way it got there.
 */
#include "config/ConfigManager.h"
#include "config/WellFormedConfigDecoder.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

/// What Qt's reader and the item conversion make of a text: the reading every file had before the
/// direct decoder, and still has for whatever the decoder declines.
DecodeResult<ConfigFileDocument> readWithQt(const QByteArray &text)
{
    // A syntax error ends here with the parser's own error, which is the text the rejection rows
    // compare against.
    auto parsed = parseJSONText(text);
    if (!parsed)
        return parsed.error();
    auto document = ConfigFileDocument::fromJson(parsed.value());
    // An object that fails to convert keeps its error. Only text whose top level is not an object
    // goes on to be tried as a bare list of items.
    if (document || parsed.value().isObject())
        return document;
    ConfigFileDocument bare;
    // Ids made up for items that state none are collected here, so the bare document records them
    // as a full one does.
    auto items = ConfigItem::listFromJson(parsed.value(), {}, &bare.unstatedIDs);
    if (!items)
        return items.error();
    bare.items = std::move(items).value();
    return bare;
}

/// Same outcome: equal documents with equal ids where the text gives them and made-up ones where it
/// does not, or the same error.
void expectSameReading(const DecodeResult<ConfigFileDocument> &actual, const DecodeResult<ConfigFileDocument> &expected)
{
    // These ASSERTs leave only this helper, so the calling loop still goes on to the next row.
    ASSERT_EQ(actual.isOk(), expected.isOk())
        << (actual.isOk() ? expected.error().description() : actual.error().description()).toStdString();
    if (!expected.isOk()) {
        EXPECT_EQ(actual.error().description(), expected.error().description());
        return;
    }
    // Two reads of an item without an id make up different ids, yet the documents must compare
    // equal. Ids therefore need the separate checks in the loop.
    EXPECT_EQ(actual.value(), expected.value());
    EXPECT_EQ(actual.value().unstatedIDs.size(), expected.value().unstatedIDs.size());
    ASSERT_EQ(actual.value().items.size(), expected.value().items.size());
    for (qsizetype i = 0; i < expected.value().items.size(); ++i) {
        // The prefix tested below belongs to the id that item() writes. QUuid prints in lower case
        // with braces, so it matches although the JSON has it in upper case.
        const QUuid &id = expected.value().items.at(i).id;
        const QUuid &actualID = actual.value().items.at(i).id;
        // A missing id is a fresh one on every read, so only given ids can match.
        if (id.toString().startsWith(u"{0e7c4a57"))
            EXPECT_EQ(actualID, id) << i;
        else
            EXPECT_FALSE(actualID.isNull()) << i;
        // Both readings must agree, item by item, on whether the id was made up, even when the ids
        // themselves differ.
        EXPECT_EQ(actual.value().unstatedIDs.contains(actualID), expected.value().unstatedIDs.contains(id)) << i;
    }
}

// The fixed part ends with a comma, so the fields must hold at least one member for the text to be
// valid. It already has an id, a name and keys, so passing one of these again creates a duplicate
// key.
QByteArray item(const char *fields)
{
    return QByteArray(R"({"id": "0E7C4A57-3B5D-4C9B-9F6A-1A2B3C4D5E6F", "name": "N", "keys": ["ctrl+j", "a"], )") + fields
        + '}';
}

// The items text goes between the brackets unchecked: an empty one gives an empty list, and broken
// JSON reaches the readers as it is.
QByteArray document(const QByteArray &items, const char *settings = "{}")
{
    return R"({"items": [)" + items + R"(], "pluginSettings": )" + settings + '}';
}

TEST(WellFormedConfigDecoderTest, RegularFilesAreReadDirectlyExactlyAsQtReadsThem)
{
    ConfigFileDocument written;
    // The remainders mix the optional fields: item 6 is an enabled group with passthrough on, item
    // 9 a group with it off, item 8 a disabled action. The letters repeat after 26, so items 0 and
    // 26 share the trigger "ctrl+j a", and decoding must keep both.
    for (int i = 0; i < 30; ++i) {
        ConfigItem entry;
        entry.id = QUuid::createUuid();
        // Covers escaped quotes, two- and three-byte UTF-8 and a character that needs a surrogate
        // pair in UTF-16.
        entry.name = u"Item \"quoted\" é 日本 "_s + QString::fromUcs4(U"\U0001F600") + QString::number(i);
        entry.keys = { u"ctrl+j"_s, QString(QChar(u'a' + i % 26)) };
        entry.type = i % 3 == 0 ? ItemType::Group : ItemType::Action;
        if (i % 3 == 0)
            entry.allowsPassthroughPrefix = i % 2 == 0;
        else
            entry.action = ConfigAction { u"core.shell"_s, u"run"_s,
                { { u"command"_s, u"echo \\ /\t\n"_s }, { u"delay"_s, 0.25 * i }, { u"count"_s, i },
                    { u"nested"_s, JSONObject { { u"list"_s, JSONArray { true, nullptr, u"x"_s, JSONObject {} } } } } } };
        entry.isEnabled = i % 4 != 0;
        written.items.append(entry);
    }
    written.pluginSettings = { { u"core.shell"_s, { { u"terminal"_s, u"xterm"_s } } }, { u"empty"_s, {} } };
    const QByteArray pretty = written.encode().value();

    // The numbers row sits where integer and double readings part: 9007199254740993 is 2^53 + 1,
    // 12345678901234567890 is too big for a signed 64-bit integer, and -9223372036854775808 is the
    // smallest one that fits. The direct decoder must land on the same value as Qt for each.
    const std::vector<std::pair<const char *, QByteArray>> rows {
        { "pellix's own pretty text", pretty },
        { "with a byte-order mark and CRLF lines", "\xEF\xBB\xBF" + QByteArray(pretty).replace("\n", "\r\n") },
        { "compact, tabs", "{\"items\":[\t" + item(R"("type":"group")") + R"(],"pluginSettings":{}})" },
        { "empty", R"({"items": [], "pluginSettings": {}})" },
        { "bare list", '[' + item(R"("type": "group")") + ']' },
        { "empty bare list", "[]" },
        { "nulls for optional keys",
            document(item(R"("type": "group", "action": null, "isEnabled": null, "allowsPassthroughPrefix": null)")) },
        { "no id, null id",
            document(R"({"name": "A", "keys": [], "type": "group"}, {"id": null, "name": "B", "keys": [], "type": "group"})") },
        { "passthrough on an action is not read",
            document(item(R"("type": "action", "allowsPassthroughPrefix": "yes", "isEnabled": false)")) },
        { "unknown keys everywhere",
            document(item(R"("type": "action", "extra": [1, {"x": null}], "action": {"pluginID": "p", "actionID": "a", "type": 5, "params": {"k": 1}}, "more": true)"),
                R"({"p": {"k": [true]}})")
                .replace(R"({"items")", R"({"version": 3, "items")") },
        { "params null or absent",
            document(item(R"("type": "action", "action": {"pluginID": "p", "actionID": "a", "params": null})") + ','
                + item(R"("type": "action", "action": {"pluginID": "p", "actionID": "a"})")) },
        { "numbers",
            document(item(R"("type": "action", "action": {"pluginID": "p", "actionID": "a", "params": {"a": 0, "b": -0, "c": -12, "d": 1.5e3, "e": 2E-2, "f": 0.1, "g": 9007199254740993, "h": 12345678901234567890, "i": -9223372036854775808, "j": 1.7976931348623157e308}})")) },
        { "escapes",
            document(R"({"name": "\"\\\/\b\f\n\r\t\u00e9\u65E5\ud83d\ude00\u0000", "keys": ["\u0041"], "type": "group"})") },
    };
    for (const auto &[name, text] : rows) {
        SCOPED_TRACE(name);
        // Asked of the direct decoder alone, since the next check would also pass if it declined
        // and Qt did the reading.
        EXPECT_TRUE(decodeWellFormedConfig(text, true).has_value());
        expectSameReading(decodeConfigData(text), readWithQt(text));
    }
    // Compared with the document built above and not with Qt's reading, so a mistake shared by
    // both readers would still show.
    EXPECT_EQ(ConfigFileDocument::decode(pretty).value(), written);
}

TEST(WellFormedConfigDecoderTest, AnythingElseIsReadByQtWithItsExactMessage)
{
    // The brackets balance, so the text is complete and what this row adds is the depth.
    const QByteArray deep = QByteArray(200, '[') + QByteArray(200, ']');
    // Raw literals hand their backslashes on to the JSON reader, while the ordinary ones put the
    // bytes in directly, as with the real tab. C3 28 starts a two-byte sequence without a valid
    // second byte, C0 AF is an overlong "/", and ED A0 80 encodes the surrogate U+D800. 1e400 is
    // above the largest double, and 1e-400 is below the smallest one greater than zero.
    const std::vector<std::pair<const char *, QByteArray>> rows {
        // Syntax the direct reader must never accept where Qt refuses it.
        { "truncated", document(item(R"("type": "group")")).chopped(3) },
        { "trailing comma in a list", document(item(R"("type": "group")") + ',') },
        { "trailing comma in an object", document(item(R"("type": "group",)")) },
        { "text after the value", document(item(R"("type": "group")")) + " x" },
        { "two values", R"([] [])" },
        { "single quotes", R"({'items': [], 'pluginSettings': {}})" },
        { "leading zero", document(item(R"("type": "action", "action": {"pluginID": "p", "actionID": "a", "params": {"n": 01}})")) },
        { "bare fraction point", document(item(R"("type": "action", "action": {"pluginID": "p", "actionID": "a", "params": {"n": 1.}})")) },
        { "plus sign", document(item(R"("type": "action", "action": {"pluginID": "p", "actionID": "a", "params": {"n": +1}})")) },
        { "NaN", document(item(R"("type": "action", "action": {"pluginID": "p", "actionID": "a", "params": {"n": NaN}})")) },
        { "number out of range", document(item(R"("type": "action", "action": {"pluginID": "p", "actionID": "a", "params": {"n": 1e400}})")) },
        { "number below range", document(item(R"("type": "action", "action": {"pluginID": "p", "actionID": "a", "params": {"n": 1e-400}})")) },
        { "raw tab in a string", document(item("\"type\": \"group\", \"name\": \"a\tb\"")) },
        { "unknown escape", document(item(R"("type": "group", "name": "a\qb")")) },
        { "short unicode escape", document(item(R"("type": "group", "name": "\u12")")) },
        { "lone high surrogate", document(item(R"("type": "group", "name": "\ud800x")")) },
        { "lone low surrogate", document(item(R"("type": "group", "name": "\udc00")")) },
        { "invalid UTF-8", document(item("\"type\": \"group\", \"name\": \"\xC3\x28\"")) },
        { "overlong UTF-8", document(item("\"type\": \"group\", \"name\": \"\xC0\xAF\"")) },
        { "encoded surrogate", document(item("\"type\": \"group\", \"name\": \"\xED\xA0\x80\"")) },
        { "TRUE", document(item(R"("type": "group", "isEnabled": TRUE)")) },
        { "deep nesting", deep },
        { "empty text", "" },
        { "a lone value", "\"items\"" },
        // Well-formed, but not the current item form.
        { "duplicate key in an item", document(item(R"("type": "group", "name": "again")")) },
        { "duplicate key in params", document(item(R"("type": "action", "action": {"pluginID": "p", "actionID": "a", "params": {"k": 1, "k": 2}})")) },
        { "duplicate plugin", document(item(R"("type": "group")"), R"({"p": {}, "p": {"k": 1}})") },
        { "legacy action", document(item(R"("type": "action", "action": {"type": "shellCommand", "command": "ls", "openInTerminal": true})")) },
        { "plugin without action id", document(item(R"("type": "action", "action": {"pluginID": "p", "path": "/x", "type": "application"})")) },
        { "missing name", document(R"({"keys": [], "type": "group"})") },
        { "missing keys", document(R"({"name": "A", "type": "group"})") },
        { "missing type", document(R"({"name": "A", "keys": []})") },
        { "null name", document(R"({"name": null, "keys": [], "type": "group"})") },
        { "name a number", document(R"({"name": 5, "keys": [], "type": "group"})") },
        { "key not a string", document(R"({"name": "A", "keys": ["a", 1], "type": "group"})") },
        { "unknown type", document(R"({"name": "A", "keys": [], "type": "folder"})") },
        { "id not a UUID", document(R"({"id": "0E7C4A57", "name": "A", "keys": [], "type": "group"})") },
        { "id a number", document(R"({"id": 7, "name": "A", "keys": [], "type": "group"})") },
        { "isEnabled a string", document(item(R"("type": "group", "isEnabled": "no")")) },
        { "passthrough a number on a group", document(item(R"("type": "group", "allowsPassthroughPrefix": 1)")) },
        { "action a list", document(item(R"("type": "action", "action": [])")) },
        { "params a list", document(item(R"("type": "action", "action": {"pluginID": "p", "actionID": "a", "params": []})")) },
        { "item a string", document(R"("item")") },
        { "no plugin settings", R"({"items": []})" },
        { "no items", R"({"pluginSettings": {}})" },
        { "plugin settings a list", R"({"items": [], "pluginSettings": []})" },
        { "a plugin's settings a string", document("", R"({"p": "x"})") },
        { "bare list of numbers", "[1, 2]" },
    };
    for (const auto &[name, text] : rows) {
        SCOPED_TRACE(name);
        // An empty result means the decoder declined, which is allowed for these rows. A reading
        // that differs from Qt's is not.
        const auto direct = decodeWellFormedConfig(text, true);
        const auto withQt = readWithQt(text);
        // Declined, or exactly Qt's reading.
        if (direct)
            expectSameReading(*direct, withQt);
        // Runs whether or not the decoder declined, because callers must get Qt's document or its
        // exact error text either way.
        expectSameReading(decodeConfigData(text), withQt);
    }
}

} // namespace
} // namespace pellix
