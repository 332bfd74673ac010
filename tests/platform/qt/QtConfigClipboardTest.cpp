// The configuration clipboard on the application's real QClipboard (offscreen platform).

#include "platform/qt/QtConfigClipboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// An action with a two-step key sequence and a nested parameter, so the round trip has lists and
// JSON values to lose. Each call draws a new random id.
ConfigItem shellItem()
{
    ConfigItem item;
    item.id = QUuid::createUuid();
    item.name = u"List files"_s;
    item.keys = { u"ctrl+j"_s, u"l"_s };
    item.type = ItemType::Action;
    item.action = ConfigAction { u"core.shell"_s, u"run"_s, { { u"command"_s, JSONValue(u"ls -l"_s) } } };
    return item;
}

class QtConfigClipboardTest : public testing::Test
{
protected:
    // The clipboard belongs to the application and outlives a test, so it is emptied before and
    // after. The paste test's first expectation relies on that.
    void SetUp() override { QGuiApplication::clipboard()->clear(); }
    void TearDown() override { QGuiApplication::clipboard()->clear(); }
};

TEST_F(QtConfigClipboardTest, ACopyRoundTripsThroughTheSystemClipboard)
{
    QtConfigClipboard clipboard;
    const ConfigItem copied = shellItem();
    // Read just before the copy because only growth is checked; clearing in SetUp may already have
    // moved the counter.
    const int before = clipboard.changeCount();
    ASSERT_TRUE(copyConfigItemToClipboard(clipboard, copied));
    EXPECT_GT(clipboard.changeCount(), before);

    // What other programs see: the private type and the same JSON as plain text.
    const QMimeData *offered = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(offered, nullptr);
    EXPECT_TRUE(offered->hasFormat(u"com.quorlenhaven.pellix.config-item"_s));
    // The item is encoded a second time here, so this holds only while the encoder gives the same
    // bytes for the same item.
    EXPECT_EQ(offered->data(u"com.quorlenhaven.pellix.config-item"_s), *encodeConfigItemForClipboard(copied));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(*encodeConfigItemForClipboard(copied)));

    const auto pasted = readConfigItemFromClipboard(clipboard);
    ASSERT_TRUE(pasted);
    // Equality has to hold together with the differing ids below, so comparing items leaves the id
    // out, and a paste gets an id of its own.
    EXPECT_EQ(*pasted, copied);
    EXPECT_NE(pasted->id, copied.id);
}

TEST_F(QtConfigClipboardTest, PastesWhatOtherProgramsPutThere)
{
    QtConfigClipboard clipboard;
    EXPECT_FALSE(readConfigItemFromClipboard(clipboard)) << "an empty clipboard";

    // Only plain text is offered here, so the item must be read from that. The JSON carries no id
    // and is accepted all the same.
    QGuiApplication::clipboard()->setText(u"{\"name\": \"Typed\", \"keys\": [\"t\"], \"type\": \"group\"}"_s);
    auto pasted = readConfigItemFromClipboard(clipboard);
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->name, u"Typed"_s);

    auto legacy = new QMimeData;
    legacy->setData(u"com.zazbel.config-item"_s, R"({"name": "Older", "keys": ["o"], "type": "group"})");
    // The text beside the older type is deliberately no item: getting "Older" shows that the typed
    // data was read.
    legacy->setText(u"not an item"_s);
    // The clipboard takes ownership of the object, so it must not be deleted here.
    QGuiApplication::clipboard()->setMimeData(legacy);
    pasted = readConfigItemFromClipboard(clipboard);
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->name, u"Older"_s);

    QGuiApplication::clipboard()->setText(u"plain words"_s);
    EXPECT_FALSE(readConfigItemFromClipboard(clipboard));
    EXPECT_EQ(clipboard.string(u"text/plain"_s), u"plain words"_s);
    EXPECT_FALSE(clipboard.data(u"com.quorlenhaven.pellix.config-item"_s));
}

TEST_F(QtConfigClipboardTest, ClearingEmptiesTheClipboardAndWritesAddUp)
{
    QtConfigClipboard clipboard;
    QGuiApplication::clipboard()->setText(u"old"_s);
    const int count = clipboard.clearContents();
    EXPECT_EQ(count, clipboard.changeCount());
    EXPECT_FALSE(clipboard.string(u"text/plain"_s));

    ASSERT_TRUE(clipboard.setData("bytes", u"application/x-first"_s));
    // QClipboard replaces its whole contents on each write, so the bytes stored under the first
    // type have to be carried over into this one.
    ASSERT_TRUE(clipboard.setString(u"text"_s, u"text/plain"_s));
    EXPECT_EQ(clipboard.data(u"application/x-first"_s), QByteArray("bytes"));
    EXPECT_EQ(clipboard.string(u"text/plain"_s), u"text"_s);
}

} // namespace
} // namespace pellix
