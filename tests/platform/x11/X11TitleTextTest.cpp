#include "platform/x11/X11TitleText.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

TEST(X11TitleTextTest, UntrustedTitlesAreDecodedSafely)
{
    struct Row
    {
        const char *name;
        QByteArray bytes;
        X11TitleEncoding encoding;
        std::optional<QString> expected;
    };
    const std::vector<Row> rows {
        { "UTF-8", "Po\xd1\x87ta", X11TitleEncoding::Utf8, u"Poчta"_s },
        { "empty stays empty", "", X11TitleEncoding::Utf8, QString() },
        { "invalid UTF-8 is absent", "ab\xff", X11TitleEncoding::Utf8, std::nullopt },
        { "an overlong encoding is invalid", "\xc0\xaf", X11TitleEncoding::Utf8, std::nullopt },
        { "a cut multi-byte sequence at the end is dropped", "ab\xd1", X11TitleEncoding::Utf8, u"ab"_s },
        { "controls become blanks", "a\nb\tc\x1b", X11TitleEncoding::Utf8, u"a b c "_s },
        { "bidirectional overrides are removed", "abc\xe2\x80\xaetxt.exe", X11TitleEncoding::Utf8, u"abctxt.exe"_s },
        { "Latin-1", "caf\xe9", X11TitleEncoding::Latin1, u"café"_s },
        { "other encodings keep ASCII only", "ab\xa4", X11TitleEncoding::Other, u"ab\uFFFD"_s },
        { "emoji stay whole", "\xf0\x9f\x93\xa7 Mail", X11TitleEncoding::Utf8, u"\U0001F4E7 Mail"_s },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(decodeX11WindowTitle(row.bytes, row.encoding), row.expected);
    }
}

TEST(X11TitleTextTest, LongTitlesAreCutWithoutSplittingACharacter)
{
    EXPECT_EQ(decodeX11WindowTitle(QByteArray(5000, 'x'), X11TitleEncoding::Utf8)->size(), kMaximumWindowTitleLength);
    // 511 ASCII characters, then one that needs two UTF-16 units: it does not fit and is left out.
    const QByteArray bytes = QByteArray(511, 'x') + "\xf0\x9f\x93\xa7";
    const QString title = *decodeX11WindowTitle(bytes, X11TitleEncoding::Utf8);
    EXPECT_EQ(title.size(), 511);
    EXPECT_FALSE(title.back().isSurrogate());
}

} // namespace
} // namespace pellix
