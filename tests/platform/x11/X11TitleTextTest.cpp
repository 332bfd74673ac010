/*
 * Checks how the raw bytes of a window title become a QString, given the encoding they came in.
 * One table covers UTF-8, Latin-1, compound text and other encodings together with malformed
 * input, a second goes through the ISO 8859 parts that compound text can switch to, and the last
 * test covers the length limit. The decoder answers an optional: no value means the bytes were
 * rejected, which differs from a title that is validly empty. Each call gets all its bytes at
 * once, so no decoding state is shared between rows.
 */
#include "platform/x11/X11TitleText.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// Malformed input has three different outcomes: invalid UTF-8 rejects the whole title, a sequence
// merely cut off at the end loses only its own bytes, and an unreadable compound text set gives
// U+FFFD in place of its bytes.
TEST(X11TitleTextTest, UntrustedTitlesAreDecodedSafely)
{
    struct Row
    {
        const char *name;
        QByteArray bytes;
        X11TitleEncoding encoding;
        std::optional<QString> expected;
    };
    // 0xD1 opens a two-byte UTF-8 sequence, so at the end it counts as cut, while 0xFF can never
    // occur in UTF-8. In compound text, ESC - and ESC ) designate a set for bytes from 0xA0 up,
    // and ESC ( one for the lower half, so ESC ( B must bring ASCII back before the "!" after the
    // Korean character. The literal after 0xE1 is split because a hex escape would otherwise take
    // the following "b" as another digit.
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

// Every part of ISO 8859 that compound text designates, by the final byte of its escape sequence,
// read from the same bytes where the set defines them: a set read as another one shows other
// letters.
TEST(X11TitleTextTest, CompoundTextReadsEveryIso8859Part)
{
    struct Row
    {
        const char *name;
        char final;
        QByteArray bytes;
        QString expected;
    };
    // These bytes separate sets that are nearly alike: parts 1 and 9 differ here only at 0xD0,
    // parts 1 and 15 only at 0xA6. Rows whose set leaves one of the bytes undefined bring their
    // own, as part 3 does with 0xD1 for 0xD0.
    const QByteArray common = "\xa1\xa6\xb6\xc5\xc7\xd0";
    const std::vector<Row> rows {
        { "ISO 8859-1", 'A', common, u"\u00A1\u00A6\u00B6\u00C5\u00C7\u00D0"_s },
        { "ISO 8859-2", 'B', common, u"\u0104\u015A\u015B\u0139\u00C7\u0110"_s },
        { "ISO 8859-3", 'C', "\xa1\xa6\xb6\xc5\xc7\xd1", u"\u0126\u0124\u0125\u010A\u00C7\u00D1"_s },
        { "ISO 8859-4", 'D', common, u"\u0104\u013B\u013C\u00C5\u012E\u0110"_s },
        { "ISO 8859-5", 'L', common, u"\u0401\u0406\u0416\u0425\u0427\u0430"_s },
        { "ISO 8859-6", 'G', "\xc5\xc7\xd0\xd1\xe1\xe6", u"\u0625\u0627\u0630\u0631\u0641\u0646"_s },
        { "ISO 8859-7", 'F', common, u"\u2018\u00A6\u0386\u0395\u0397\u03A0"_s },
        { "ISO 8859-8", 'H', "\xa6\xb6\xe1\xe6\xea\xf0", u"\u00A6\u00B6\u05D1\u05D6\u05DA\u05E0"_s },
        { "ISO 8859-9", 'M', common, u"\u00A1\u00A6\u00B6\u00C5\u00C7\u011E"_s },
        { "ISO 8859-10", 'V', common, u"\u0104\u0136\u0137\u00C5\u012E\u00D0"_s },
        { "ISO 8859-11", 'T', common, u"\u0E01\u0E06\u0E16\u0E25\u0E27\u0E30"_s },
        { "ISO 8859-13", 'Y', common, u"\u201D\u00A6\u00B6\u00C5\u0112\u0160"_s },
        { "ISO 8859-14", '_', common, u"\u1E02\u1E0A\u00B6\u00C5\u00C7\u0174"_s },
        { "ISO 8859-15", 'b', common, u"\u00A1\u0160\u00B6\u00C5\u00C7\u00D0"_s },
        { "ISO 8859-16", 'f', common + "\xaa\xfe\xff", u"\u0104\u0160\u00B6\u0106\u00C7\u0110\u0218\u021B\u00FF"_s },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Designated to the right half after a word in ASCII, and left for Latin-1 again after.
        const QByteArray bytes = "a \x1b-" + QByteArray(1, row.final) + row.bytes + " z\x1b-A\xe9";
        // The closing 0xE9 proves that the switch back took effect: it is é in Latin-1, but would
        // be a Cyrillic letter if part 5 were still designated. The ASCII "a" and "z" must come
        // through unchanged whatever set is on the right.
        EXPECT_EQ(decodeX11WindowTitle(bytes, X11TitleEncoding::CompoundText), u"a "_s + row.expected + u" z\u00E9"_s);
    }
}

// The limit is measured in UTF-16 units, as QString::size() counts them, not in bytes or visible
// characters.
TEST(X11TitleTextTest, LongTitlesAreCutWithoutSplittingACharacter)
{
    EXPECT_EQ(decodeX11WindowTitle(QByteArray(5000, 'x'), X11TitleEncoding::Utf8)->size(), kMaximumWindowTitleLength);
    // 511 ASCII characters, then one that needs two UTF-16 units: it does not fit and is left out.
    const QByteArray bytes = QByteArray(511, 'x') + "\xf0\x9f\x93\xa7";
    // The emoji would bring the title to 511 + 2 = 513 units. A plain cut could keep the first
    // half of the pair, so the whole character has to go, and the result is one unit shorter than
    // such a cut would give.
    const QString title = *decodeX11WindowTitle(bytes, X11TitleEncoding::Utf8);
    EXPECT_EQ(title.size(), 511);
    EXPECT_FALSE(title.back().isSurrogate());
}

} // namespace
} // namespace pellix
