/*
 * Takes one configuration item through a copy and a paste and checks what comes out. A copy
 * encodes the item as JSON, then clears the clipboard, then stores the same bytes under a private
 * type and as plain text; with that order, an item that cannot be encoded does not cost the old
 * contents. A paste tries the current private type, then an older one, then the text, and takes
 * the first that decodes as an item. The tests use fake clipboards, and compare identifiers
 * separately because item equality ignores them.
 */
#include "config/ConfigClipboard.h"

#include "fakes/FakeConfigClipboard.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// Every call makes a fresh random identifier, so two results compare equal yet differ in id. A
// test of the exact text has to set a fixed id first.
ConfigItem terminalItem()
{
    ConfigItem item;
    item.id = QUuid::createUuid();
    item.name = u"Terminal"_s;
    item.keys = { u"ctrl+j"_s, u"s"_s, u"t"_s };
    item.type = ItemType::Action;
    item.action = ConfigAction { u"core.application"_s, u"open"_s,
        { { u"path"_s, JSONValue(u"/usr/share/applications/xterm.desktop"_s) } } };
    return item;
}

// Leaves the action and allowsPassthroughPrefix unset; the check for a null action and a missing
// passthrough key depends on that.
ConfigItem groupItem()
{
    ConfigItem item;
    item.id = QUuid::createUuid();
    item.name = u"System"_s;
    item.keys = { u"ctrl+j"_s, u"s"_s };
    item.type = ItemType::Group;
    return item;
}

TEST(ConfigClipboardTest, ACopyPastesAsEqualItemsWithNewIdentifiers)
{
    const ConfigItem copied = terminalItem();
    test::FakeConfigClipboard clipboard;
    ASSERT_TRUE(copyConfigItemToClipboard(clipboard, copied));
    // Two representations but one change: the fake counts the clearing, not the writes that follow
    // it.
    EXPECT_EQ(clipboard.changeCount, 1);
    EXPECT_EQ(clipboard.contents.keys(), (QStringList { u"com.quorlenhaven.pellix.config-item"_s, u"text/plain"_s }));

    const auto first = readConfigItemFromClipboard(clipboard);
    const auto second = readConfigItemFromClipboard(clipboard);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, copied);
    EXPECT_EQ(*second, copied);
    // The copied JSON carries the original's id, so a paste has to replace it; otherwise pasting
    // beside the original would leave two items with one identifier.
    EXPECT_NE(first->id, copied.id);
    EXPECT_NE(second->id, copied.id);
    EXPECT_NE(first->id, second->id);
}

TEST(ConfigClipboardTest, TheCopyIsSortedPrettyJSONUnderBothTypes)
{
    ConfigItem action = terminalItem();
    action.id = QUuid(u"0E7C4A57-3B5D-4C9B-9F6A-1A2B3C4D5E6F"_s);
    test::FakeConfigClipboard clipboard;
    ASSERT_TRUE(copyConfigItemToClipboard(clipboard, action));
    const QByteArray data = clipboard.contents.value(configItemPasteboardType());
    EXPECT_EQ(data, clipboard.contents.value(u"text/plain"_s));
    // The encoder returns an optional; an empty one compares unequal to the bytes, so this also
    // fails when encoding fails.
    EXPECT_EQ(data, encodeConfigItemForClipboard(action));
    EXPECT_EQ(QString::fromUtf8(data), uR"({
    "action": {
        "actionID": "open",
        "params": {
            "path": "/usr/share/applications/xterm.desktop"
        },
        "pluginID": "core.application"
    },
    "id": "0E7C4A57-3B5D-4C9B-9F6A-1A2B3C4D5E6F",
    "isEnabled": true,
    "keys": [
        "ctrl+j",
        "s",
        "t"
    ],
    "name": "Terminal",
    "type": "action"
}
)"_s);

    // A group has a null action; the passthrough key appears only when set.
    ConfigItem group = groupItem();
    QJsonObject encoded = QJsonDocument::fromJson(*encodeConfigItemForClipboard(group)).object();
    // QJsonObject::value gives Undefined for a missing key, and Undefined is not null, so this
    // demands a written null.
    EXPECT_TRUE(encoded.value(u"action"_s).isNull());
    EXPECT_TRUE(encoded.contains(u"action"_s));
    EXPECT_FALSE(encoded.contains(u"allowsPassthroughPrefix"_s));
    group.allowsPassthroughPrefix = true;
    encoded = QJsonDocument::fromJson(*encodeConfigItemForClipboard(group)).object();
    EXPECT_EQ(encoded.value(u"allowsPassthroughPrefix"_s), QJsonValue(true));
}

TEST(ConfigClipboardTest, AnItemThatCannotBeEncodedLeavesTheClipboardAsItWas)
{
    ConfigItem broken = terminalItem();
    // JSON has no notation for NaN, so this one parameter is enough to fail the whole item.
    broken.action->params.insert(u"ratio"_s, JSONValue(std::numeric_limits<double>::quiet_NaN()));
    test::FakeConfigClipboard clipboard;
    // The fake's setString leaves changeCount at 0, so a count of 0 at the end shows that copying
    // never got as far as clearing.
    clipboard.setString(u"kept"_s, plainTextPasteboardType());
    EXPECT_FALSE(encodeConfigItemForClipboard(broken));
    EXPECT_FALSE(copyConfigItemToClipboard(clipboard, broken));
    EXPECT_EQ(clipboard.changeCount, 0);
    EXPECT_EQ(clipboard.string(plainTextPasteboardType()), u"kept"_s);
}

TEST(ConfigClipboardTest, APasteboardThatCannotBeClearedIsAFailedCopy)
{
    // Clearing answers no new change count: nothing of the item may be reported as copied.
    class Stuck final : public ConfigClipboardWriting
    {
    public:
        int clearContents() override { return 0; }
        // The comma expression counts the attempt and then reports success, so the failed clearing
        // is the one thing that can make the copy fail.
        bool setData(const QByteArray &, const QString &) override { return ++writes, true; }
        bool setString(const QString &, const QString &) override { return ++writes, true; }
        std::optional<QString> string(const QString &) const override { return std::nullopt; }
        std::optional<QByteArray> data(const QString &) const override { return std::nullopt; }
        int writes = 0;
    } clipboard;
    EXPECT_FALSE(copyConfigItemToClipboard(clipboard, terminalItem()));
    EXPECT_EQ(clipboard.writes, 0);
}

TEST(ConfigClipboardTest, PastingTakesTheFirstRepresentationThatHoldsAnItem)
{
    const QByteArray privateItem = *encodeConfigItemForClipboard(terminalItem());
    const QByteArray textItem = R"({"name": "From text", "keys": ["x"], "type": "group"})";
    const QByteArray legacyItem
        = R"({"name": "Legacy", "keys": ["l"], "type": "action", "action": {"type": "shellCommand", "command": "ls"}})";
    const QByteArray damaged = R"({"name": "Half", "keys": )";
    // Valid JSON that even contains an item, but its top level has no name, keys or type, so it
    // must not paste as one.
    const QByteArray wholeDocument = R"({"items": [{"name": "In a file", "keys": ["f"], "type": "group"}],
        "pluginSettings": {}})";
    const QString current = configItemPasteboardType();
    const QString legacy = u"com.zazbel.config-item"_s;
    const QString text = u"text/plain"_s;

    // Each representation holds a different name, so the pasted name tells which one was read.
    // With damaged data under the current type and an item named "From text" under text/plain, the
    // paste must give "From text". An empty pastedName means that nothing may be pasted.
    const struct
    {
        const char *name;
        QMap<QString, QByteArray> contents;
        std::optional<QString> pastedName;
    } cases[] = {
        { "the private type wins over the text", { { current, privateItem }, { text, textItem } }, u"Terminal"_s },
        { "damaged private data falls back to the text", { { current, damaged }, { text, textItem } },
            u"From text"_s },
        { "the legacy type when the current one is absent", { { legacy, legacyItem }, { text, textItem } },
            u"Legacy"_s },
        { "the legacy type after damaged current data", { { current, damaged }, { legacy, legacyItem } },
            u"Legacy"_s },
        { "text typed in another program", { { text, textItem } }, u"From text"_s },
        { "text that is no item", { { text, "hello" } }, std::nullopt },
        { "a whole configuration document", { { text, wholeDocument } }, std::nullopt },
        { "nothing at all", {}, std::nullopt },
        { "damaged everywhere", { { current, damaged }, { legacy, "[]" }, { text, damaged } }, std::nullopt },
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        test::FakeConfigClipboard clipboard;
        clipboard.contents = testCase.contents;
        const auto pasted = readConfigItemFromClipboard(clipboard);
        // Stops on a mismatch, since the code below dereferences both optionals after testing just
        // one.
        ASSERT_EQ(pasted.has_value(), testCase.pastedName.has_value());
        if (pasted) {
            EXPECT_EQ(pasted->name, *testCase.pastedName);
        }
    }
}

TEST(ConfigClipboardTest, PastedItemsGetNewIdentifiersAndTheCurrentActionForm)
{
    test::FakeConfigClipboard clipboard;
    clipboard.contents.insert(u"com.zazbel.config-item"_s,
        R"({"id": "0E7C4A57-3B5D-4C9B-9F6A-1A2B3C4D5E6F", "name": "Old", "keys": ["o"], "type": "action",
            "action": {"type": "application", "path": "/usr/bin/xterm"}})");
    const auto pasted = readConfigItemFromClipboard(clipboard);
    ASSERT_TRUE(pasted);
    EXPECT_NE(uuidText(pasted->id), u"0E7C4A57-3B5D-4C9B-9F6A-1A2B3C4D5E6F"_s);
    ASSERT_TRUE(pasted->action);
    EXPECT_EQ(pasted->action->pluginID, u"core.application"_s);
    EXPECT_EQ(pasted->action->actionID, u"open"_s);
    EXPECT_EQ(pasted->action->params.value(u"path"_s), JSONValue(u"/usr/bin/xterm"_s));

    // Without an identifier in the text, each paste still makes a distinct one.
    test::FakeConfigClipboard text;
    text.setString(uR"({"name": "No id", "keys": ["n"], "type": "group"})"_s, plainTextPasteboardType());
    const auto a = readConfigItemFromClipboard(text);
    const auto b = readConfigItemFromClipboard(text);
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(a->id.isNull());
    EXPECT_NE(a->id, b->id);
}

} // namespace
} // namespace pellix
