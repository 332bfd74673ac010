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
        { "compound text: Latin-1 on the right", "caf\xe9", X11TitleEncoding::CompoundText, u"café"_s },
        { "compound text: a UTF-8 segment, as xterm writes it", "notes \x1b%G\xe2\x80\x94\x1b%@ vim",
            X11TitleEncoding::CompoundText, u"notes \u2014 vim"_s },
        { "compound text: a UTF-8 segment to the end", "\x1b%G\xd0\x9f\xd0\xb8", X11TitleEncoding::CompoundText,
            u"Пи"_s },
        { "compound text: Cyrillic on the right, as xterm writes it", "\x1b-L\xbf\xe0\xd8\xd2\xd5\xe2 utf8",
            X11TitleEncoding::CompoundText, u"Привет utf8"_s },
        { "compound text: sets change and Latin-1 comes back", "a\x1b-F\xe1" "b\x1b-A\xe9",
            X11TitleEncoding::CompoundText, u"aαbé"_s },
        { "compound text: two-byte sets on either half", "\x1b$)B\xc6\xfc\xcb\xdc \x1b$(C\x30\x21\x1b(B!",
            X11TitleEncoding::CompoundText, u"日本 \uAC00!"_s },
        { "compound text: katakana on the right", "\x1b)I\xb1", X11TitleEncoding::CompoundText, u"\uFF71"_s },
        { "compound text: a set it cannot read gives replacements", "a\x1b$)G\xa1\xa1\x1b-A b",
            X11TitleEncoding::CompoundText, u"a\uFFFD\uFFFD b"_s },
        { "compound text: a no-break space of a 96-character set", "\x1b-L\xa0x", X11TitleEncoding::CompoundText,
            u"\u00A0x"_s },
        { "compound text: direction marks are dropped", "\x9b\x31]ab\x9b]", X11TitleEncoding::CompoundText, u"ab"_s },
        { "compound text: a cut escape ends it", "ab\x1b%", X11TitleEncoding::CompoundText, u"ab"_s },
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
