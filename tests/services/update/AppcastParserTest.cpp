// Reading update feeds: the items and their channels, release pages that are safe to open, numeric
// build comparison and the choice of the newest offered item; broken documents give a clear error.

#include "services/update/AppcastParser.h"

#include <gtest/gtest.h>

using namespace pellix;
using namespace Qt::StringLiterals;

namespace {

// Checks reading of an update feed, version ordering and the choice of an update against fixed
// inputs. The parse tests call AppcastParser::parse and look at both halves of its result, the
// optional error and the item list. The later tests skip parsing and hand version strings or
// hand-built items straight to compareVersions and bestUpdate. The one shared input is this feed,
// which the broken-document table also cuts short, so an edit to its text can affect both parse
// tests.
const QByteArray kFeed = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sp="http://example.invalid/appcast-extensions">
  <channel>
    <title>pellix</title>
    <item>
      <title>Version 1.5</title>
      <link>https://updates.example/pellix/1.5</link>
      <sp:version>58</sp:version>
      <sp:shortVersionString>1.5</sp:shortVersionString>
      <enclosure url="https://updates.example/pellix-1.5.tar.gz" length="10" type="application/octet-stream"/>
    </item>
    <item>
      <title>Version 1.6 beta</title>
      <sp:channel>beta</sp:channel>
      <sp:releaseNotesLink>https://updates.example/pellix/1.6b</sp:releaseNotesLink>
      <enclosure url="https://updates.example/x" sp:version="59" sp:shortVersionString="1.6 beta"/>
    </item>
    <item>
      <title>Local page</title>
      <link>file:///etc/passwd</link>
      <sp:version>57</sp:version>
    </item>
    <item><title>No version: left out</title></item>
  </channel>
</rss>
)";

TEST(AppcastParser, ReadsItemsFromElementsAndEnclosures)
{
    const AppcastParseResult result = AppcastParser::parse(kFeed);
    // The streamed part is evaluated only on failure, so the empty optional is not dereferenced
    // when parsing succeeds.
    ASSERT_FALSE(result.error) << result.error->toStdString();
    // The feed holds four items and the one without a version is dropped, which leaves 3. A fatal
    // assertion is needed because indexes 0 to 2 are read below.
    ASSERT_EQ(result.items.size(), 3);

    EXPECT_EQ(result.items[0].title, u"Version 1.5"_s);
    EXPECT_EQ(result.items[0].version, u"58"_s);
    EXPECT_EQ(result.items[0].displayVersionString, u"1.5"_s);
    EXPECT_FALSE(result.items[0].channel);
    EXPECT_EQ(result.items[0].releasePage, QUrl(u"https://updates.example/pellix/1.5"_s));

    // This item has no version elements of its own: 59 and "1.6 beta" come from attributes of its
    // enclosure, and the page comes from the release notes link because it has no plain link.
    EXPECT_EQ(result.items[1].version, u"59"_s);
    EXPECT_EQ(result.items[1].displayVersionString, u"1.6 beta"_s);
    EXPECT_EQ(result.items[1].channel, u"beta"_s);
    EXPECT_EQ(result.items[1].releasePage, QUrl(u"https://updates.example/pellix/1.6b"_s));

    // Only web pages are ever offered for opening; without a display version the build shows.
    EXPECT_FALSE(result.items[2].releasePage);
    EXPECT_EQ(result.items[2].displayVersionString, u"57"_s);
}

TEST(AppcastParser, BrokenDocumentsGiveAClearErrorAndNoItems)
{
    struct Row
    {
        const char *name;
        QByteArray document;
        // Compared as a prefix, because the line number and the text after it depend on the
        // document.
        QString errorStart;
    };
    // The first 300 bytes end inside the first item, after its title, link and version 58, so the
    // truncated row also shows that items read before the error are not returned. The binary row
    // passes its size explicitly; without it the leading zero byte would end the string and the
    // row would test an empty document instead.
    const Row rows[] = {
        { "truncated", QByteArray(kFeed).left(300), u"The update feed is not valid XML (line "_s },
        { "undeclared prefix", "<rss><channel><item><sp:version>9</sp:version></item></channel></rss>",
            u"The update feed is not valid XML (line "_s },
        { "not a feed", "<html><body>maintenance</body></html>", u"The update feed is not an RSS document."_s },
        { "empty", "", u"The update feed is empty."_s },
        { "binary", QByteArray("\x00\xff\xfe garbage", 12), u"The update feed is not valid XML (line "_s },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const AppcastParseResult result = AppcastParser::parse(row.document);
        // Fatal, because the next line dereferences the error.
        ASSERT_TRUE(result.error);
        EXPECT_TRUE(result.error->startsWith(row.errorStart)) << result.error->toStdString();
        EXPECT_TRUE(result.items.isEmpty());
    }
}

TEST(AppcastParser, VersionsCompareNumerically)
{
    struct Row
    {
        QString left;
        QString right;
        int sign;
    };
    // Components compare as numbers, so "1.10" is above "1.9" since 10 > 9. A missing component
    // counts as zero ("2.0" equals "2"), blanks around a version are ignored, and text without a
    // number ranks below "1".
    const Row rows[] = {
        { u"58"_s, u"57"_s, 1 },
        { u"9"_s, u"10"_s, -1 },
        { u"1.10"_s, u"1.9"_s, 1 },
        { u"2.0"_s, u"2"_s, 0 },
        { u"1.2.3"_s, u"1.2.3"_s, 0 },
        { u"1.2.3"_s, u"1.3"_s, -1 },
        { u" 12 "_s, u"12"_s, 0 },
        { u"nightly"_s, u"1"_s, -1 },
        { u"1"_s, u""_s, 1 },
    };
    for (const Row &row : rows) {
        const int result = AppcastParser::compareVersions(row.left, row.right);
        // Folds the result to -1, 0 or 1, so the test depends on the sign and not on the size of
        // the returned number.
        EXPECT_EQ((result > 0) - (result < 0), row.sign) << row.left.toStdString() << " vs " << row.right.toStdString();
    }
}

TEST(AppcastParser, BestUpdateIsTheNewestOfferedItemNewerThanTheBuild)
{
    const auto item = [](const QString &version, std::optional<QString> channel) {
        return AppcastItem { {}, version, version, std::move(channel), {} };
    };
    // Deliberately out of order: for build 57, taking the first newer item would give 58 instead
    // of 59.
    const QList<AppcastItem> items
        = { item(u"58"_s, {}), item(u"61"_s, u"beta"_s), item(u"60"_s, u"nightly"_s), item(u"59"_s, {}) };
    struct Row
    {
        const char *name;
        QString current;
        QSet<QString> allowed;
        std::optional<QString> expected;
    };
    // From build 57 with no allowed channels, 58 and 59 qualify and 59 wins. Allowing beta adds
    // 61, while 60 stays out because nightly is not in the set.
    const Row rows[] = {
        { "stable only", u"57"_s, {}, u"59"_s },
        { "beta allowed", u"57"_s, { u"beta"_s }, u"61"_s },
        { "already newest stable", u"59"_s, {}, std::nullopt },
        { "newer than everything", u"70"_s, { u"beta"_s, u"nightly"_s }, std::nullopt },
        { "an equal build is no update", u"61"_s, { u"beta"_s }, std::nullopt },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto best = AppcastParser::bestUpdate(items, row.current, row.allowed);
        // Both sides are optionals, so "no update" compares as nullopt without reading a missing
        // item.
        EXPECT_EQ(best ? std::optional(best->version) : std::nullopt, row.expected);
    }
}

} // namespace
