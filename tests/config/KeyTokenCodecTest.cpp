/*
 * Tests the text form of key presses, such as "cmd+shift+a", in both directions. parseToken turns
 * text into a key, a code, modifier bits and a normalized token; formatToken builds the same form
 * from a key name and bits. Tables of named rows cover parsing, printing and the modifier
 * predicates, while plain tests cover the name tables, the modifier keys and the step between cmd
 * as stored and super as shown. Several tests feed one function's result to another, because
 * tokens have to survive the round trip.
 */
#include "config/KeyTokenCodec.h"

#include <gtest/gtest.h>

#include <QString>

#include <optional>
#include <ostream>

using namespace pellix;
using namespace Qt::StringLiterals;
namespace Codec = pellix::KeyTokenCodec;

namespace {

// The masks come from the codec, so these tests pin how bits and names belong together and not the
// numeric value of a mask.
constexpr ModifierFlags kCmd = Codec::kCmdMask;
constexpr ModifierFlags kCtrl = Codec::kCtrlMask;
constexpr ModifierFlags kAlt = Codec::kAltMask;
constexpr ModifierFlags kShift = Codec::kShiftMask;
// Bits an event may carry besides the four modifiers: Caps Lock and Function.
constexpr ModifierFlags kCapsLockBit = 0x10000;
// Used together with Caps Lock to show that formatToken prints only the four modifiers and passes
// over other bits.
constexpr ModifierFlags kFunctionBit = 0x800000;

// ---- parseToken ----

struct ParseRow
{
    // Becomes part of the test's name through the generator at the end of the table, so it may
    // hold only letters, digits and underscores and must not repeat within the table.
    const char *name;
    QString token;
    // Empty means the token must be refused.
    std::optional<ParsedKeyToken> expected;
};

// Prints a row as its name; GoogleTest would otherwise dump the raw contents of the struct.
void PrintTo(const ParseRow &row, std::ostream *os)
{
    *os << row.name;
}

// The normalized token is written out by hand in each row instead of being made with formatToken,
// so a fault in the printer cannot hide one in the parser.
ParsedKeyToken parsed(const QString &key, quint16 keyCode, ModifierFlags flags, const QString &normalized)
{
    return ParsedKeyToken { key, keyCode, flags, normalized };
}

class ParseTokenTable : public testing::TestWithParam<ParseRow>
{
};

TEST_P(ParseTokenTable, ReadsTokenIntoParts)
{
    const ParseRow &row = GetParam();
    const std::optional<ParsedKeyToken> result = Codec::parseToken(row.token);
    // Whether the token was read at all is settled first. After this a result implies an expected
    // value, so the dereferences below hold.
    ASSERT_EQ(result.has_value(), row.expected.has_value())
        << "token \"" << row.token.toStdString() << "\" read as "
        << (result ? result->normalizedToken.toStdString() : std::string("nothing"));
    if (result) {
        // `key` keeps the name as written, lowered and trimmed, even where another name has the
        // same code: "enter" and "return" both give 36 but stay distinct.
        EXPECT_EQ(result->key, row.expected->key);
        EXPECT_EQ(result->keyCode, row.expected->keyCode);
        EXPECT_EQ(result->flags, row.expected->flags);
        EXPECT_EQ(result->normalizedToken, row.expected->normalizedToken);
    }
}

// Text is split at each plus, and pieces are trimmed, lowered and dropped when empty: "+ctrl++j+"
// leaves ctrl and j, which is ctrl+j with code 38. Modifiers may come in any order and are
// normalized to cmd, ctrl, alt, shift. Exactly one key must remain, so "a+b" and "cmd+shift" both
// fail. A number after key or keycode has to fit 16 bits: 65535 is read, 65536 is refused. "key-0"
// passes because it reads as 0, and its spelling is kept.
INSTANTIATE_TEST_SUITE_P(Rows, ParseTokenTable,
    testing::Values(ParseRow { "SpacesAndCapitalsAreDropped", u" Cmd + Shift + F20 "_s,
                        parsed(u"f20"_s, 90, kCmd | kShift, u"cmd+shift+f20"_s) },
        ParseRow { "ModifiersAreReordered", u"shift+cmd+a"_s, parsed(u"a"_s, 0, kCmd | kShift, u"cmd+shift+a"_s) },
        ParseRow { "AllModifiersInPrintingOrder", u"shift+alt+ctrl+cmd+z"_s,
            parsed(u"z"_s, 6, kCmd | kCtrl | kAlt | kShift, u"cmd+ctrl+alt+shift+z"_s) },
        ParseRow { "RepeatedModifierCountsOnce", u"cmd+cmd+a"_s, parsed(u"a"_s, 0, kCmd, u"cmd+a"_s) },
        ParseRow { "EmptyPiecesAreDropped", u"+ctrl++j+"_s, parsed(u"j"_s, 38, kCtrl, u"ctrl+j"_s) },
        ParseRow { "LineBreaksAreTrimmed", u"\tcmd\n+\r\na\n"_s, parsed(u"a"_s, 0, kCmd, u"cmd+a"_s) },
        ParseRow { "EnterKeepsItsNameWithReturnCode", u"enter"_s, parsed(u"enter"_s, 36, 0, u"enter"_s) },
        ParseRow { "Return", u"cmd+return"_s, parsed(u"return"_s, 36, kCmd, u"cmd+return"_s) },
        ParseRow { "KeypadEnter", u"keypadenter"_s, parsed(u"keypadenter"_s, 76, 0, u"keypadenter"_s) },
        ParseRow { "KeyWithLargestCode", u"key65535"_s, parsed(u"key65535"_s, 65535, 0, u"key65535"_s) },
        ParseRow { "KeycodeZero", u"keycode0"_s, parsed(u"keycode0"_s, 0, 0, u"keycode0"_s) },
        ParseRow {
            "KeycodeKeepsWrittenName", u"Ctrl+KeyCode36"_s, parsed(u"keycode36"_s, 36, kCtrl, u"ctrl+keycode36"_s) },
        ParseRow { "NegativeZeroIsZero", u"key-0"_s, parsed(u"key-0"_s, 0, 0, u"key-0"_s) },
        ParseRow { "LeadingZeros", u"key007"_s, parsed(u"key007"_s, 7, 0, u"key007"_s) },
        ParseRow { "KeyAboveCodeRangeFails", u"key65536"_s, std::nullopt },
        ParseRow { "KeycodeAboveCodeRangeFails", u"keycode65536"_s, std::nullopt },
        ParseRow { "HugeNumberFails", u"key99999999999999999999"_s, std::nullopt },
        ParseRow { "KeycodeWithoutNumberFails", u"keycode"_s, std::nullopt },
        ParseRow { "KeyWithoutNumberFails", u"key"_s, std::nullopt },
        ParseRow { "NegativeKeyFails", u"key-1"_s, std::nullopt },
        ParseRow { "NegativeKeycodeFails", u"keycode-1"_s, std::nullopt },
        ParseRow { "MinusAloneFails", u"key-"_s, std::nullopt },
        ParseRow { "LetterAfterKeyFails", u"keyx"_s, std::nullopt },
        ParseRow { "SpaceInsideNumberFails", u"key 5"_s, std::nullopt },
        ParseRow { "TwoKeysFail", u"a+b"_s, std::nullopt },
        ParseRow { "PlusSplitsKeyNumber", u"key+5"_s, std::nullopt },
        ParseRow { "UnknownKeyFails", u"ctrl+banana"_s, std::nullopt },
        ParseRow { "ModifierAloneFails", u"ctrl"_s, std::nullopt },
        ParseRow { "ModifiersOnlyFail", u"cmd+shift"_s, std::nullopt }, ParseRow { "EmptyFails", u""_s, std::nullopt },
        ParseRow { "PlusAloneFails", u"+"_s, std::nullopt }, ParseRow { "BlankFails", u"  "_s, std::nullopt }),
    [](const testing::TestParamInfo<ParseRow> &info) { return std::string(info.param.name); });

// ---- formatToken ----

struct FormatRow
{
    // Also serves as the test's name, under the same limits as in the parse table.
    const char *name;
    QString keyName;
    ModifierFlags flags;
    QString expected;
};

void PrintTo(const FormatRow &row, std::ostream *os)
{
    *os << row.name;
}

// Holds no state; it only gives the rows a parameter type of their own.
class FormatTokenTable : public testing::TestWithParam<FormatRow>
{
};

TEST_P(FormatTokenTable, PrintsCanonicalToken)
{
    const FormatRow &row = GetParam();
    EXPECT_EQ(Codec::formatToken(row.keyName, row.flags), row.expected);
}

// formatToken trims and lowers the key but does not check it: an empty key with cmd gives "cmd+",
// which is no complete token. The bits alone decide the modifiers, so kShift | kAlt | kCmd prints
// as cmd+alt+shift whatever order they were combined in.
INSTANTIATE_TEST_SUITE_P(Rows, FormatTokenTable,
    testing::Values(FormatRow { "ModifiersInFixedOrder", u" A "_s, kShift | kAlt | kCmd, u"cmd+alt+shift+a"_s },
        FormatRow { "AllFourModifiers", u"x"_s, kShift | kAlt | kCtrl | kCmd, u"cmd+ctrl+alt+shift+x"_s },
        FormatRow { "EmptyKeyIsStillAppended", u""_s, kCmd, u"cmd+"_s },
        FormatRow { "NoModifiers", u"Return"_s, 0, u"return"_s },
        FormatRow { "OtherFlagBitsIgnored", u"s"_s, kCmd | kCapsLockBit | kFunctionBit, u"cmd+s"_s },
        FormatRow { "NonAsciiKeyIsLowered", u"Ä"_s, kCtrl, u"ctrl+ä"_s }),
    [](const testing::TestParamInfo<FormatRow> &info) { return std::string(info.param.name); });

TEST(KeyTokenCodec, PrintsEventTokensAndRoundTripsThem)
{
    // What the token stream prints for a key event, read back by the keyboard shortcut command.
    const QString token = Codec::formatToken(Codec::keyNameOrCode(36), kCmd | kShift);
    // Code 36 is named "return", so this is a token the parser must take back to the same code,
    // bits and text.
    EXPECT_EQ(token, u"cmd+shift+return"_s);
    const std::optional<ParsedKeyToken> parsedToken = Codec::parseToken(token);
    ASSERT_TRUE(parsedToken.has_value());
    EXPECT_EQ(parsedToken->keyCode, 36);
    EXPECT_EQ(parsedToken->flags, kCmd | kShift);
    EXPECT_EQ(parsedToken->normalizedToken, token);

    // Code 10 has no name, so its number is printed instead; parseToken reads the number back to
    // 10 without needing a table entry.
    EXPECT_EQ(Codec::keyNameOrCode(10), u"key10"_s);
    const std::optional<ParsedKeyToken> unnamed = Codec::parseToken(Codec::formatToken(u"key10"_s, kAlt));
    ASSERT_TRUE(unnamed.has_value());
    EXPECT_EQ(unnamed->keyCode, 10);
}

// ---- keyName and the tables ----

TEST(KeyTokenCodec, KeyNamesOfCodes)
{
    struct Row
    {
        // An int and not a 16-bit code, so that -1 can be asked for as well.
        int code;
        std::optional<QString> name;
    };
    // Codes 36 and 76 share the name "return". The modifier key 55 has no name here, and codes
    // outside the table, negative ones included, give nothing instead of failing.
    const Row rows[] = {
        { 0, u"a"_s },
        { 36, u"return"_s },
        { 76, u"return"_s },
        { 90, u"f20"_s },
        { 126, u"up"_s },
        { 117, u"forwarddelete"_s },
        { 10, std::nullopt },
        { 55, std::nullopt },
        { 57, std::nullopt },
        { 63, std::nullopt },
        { 127, std::nullopt },
        { 200, std::nullopt },
        { -1, std::nullopt },
        { 65535, std::nullopt },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(Codec::keyName(row.code), row.name);
    }
}

TEST(KeyTokenCodec, NameTablesAreInverseApartFromEnterKeys)
{
    int namedCodes = 0;
    // Goes well past the highest named code in the rows above, 126, so a name added further up
    // would be counted too.
    for (int code = 0; code < 0x200; ++code) {
        const std::optional<QString> name = Codec::keyName(code);
        if (!name)
            continue;
        ++namedCodes;
        SCOPED_TRACE(name->toStdString());
        // Keypad Enter prints as "return", which reads back as the main Return key.
        EXPECT_EQ(Codec::keyCodeForName(*name), code == 76 ? 36 : code);
    }
    // Keeps the loop honest: if keyName returned nothing for every code, no comparison would run
    // and the test would pass. Adding or removing a named code means changing this number.
    EXPECT_EQ(namedCodes, 100);

    // Names that are read but never printed: keyName gives "return" for both codes.
    EXPECT_EQ(Codec::keyCodeForName(u"enter"), 36);
    EXPECT_EQ(Codec::keyCodeForName(u"keypadenter"), 76);
    // The lookup knows plain names only. Numbers such as key10 are read by parseToken, and
    // capitals are not matched here, since lowering is not the lookup's task.
    EXPECT_EQ(Codec::keyCodeForName(u"key10"), std::nullopt);
    EXPECT_EQ(Codec::keyCodeForName(u"A"), std::nullopt);
}

// ---- modifier predicates ----

struct ModifierTokenRow
{
    // The row's name, again used as the test's name.
    const char *name;
    QString token;
    // True for exactly one modifier and nothing else.
    bool isTap;
    // True for one or more modifiers with no other key, so it holds in each row where `isTap`
    // does.
    bool isModifierOnly;
};

void PrintTo(const ModifierTokenRow &row, std::ostream *os)
{
    *os << row.name;
}

class ModifierTokenTable : public testing::TestWithParam<ModifierTokenRow>
{
};

TEST_P(ModifierTokenTable, ClassifiesModifierTokens)
{
    const ModifierTokenRow &row = GetParam();
    EXPECT_EQ(Codec::isModifierTapToken(row.token), row.isTap);
    EXPECT_EQ(Codec::isModifierOnlyToken(row.token), row.isModifierOnly);
}

// "cmd+" is still a tap because the empty piece after the plus does not count. "shift+shift" is
// not, although it names one modifier: the pieces are counted, not the distinct names. With no
// piece left, as in "" and "+", both answers are false.
INSTANTIATE_TEST_SUITE_P(Rows, ModifierTokenTable,
    testing::Values(ModifierTokenRow { "BareModifier", u"cmd"_s, true, true },
        ModifierTokenRow { "SpacedCapitalModifier", u" CMD "_s, true, true },
        ModifierTokenRow { "TrailingPlus", u"cmd+"_s, true, true },
        ModifierTokenRow { "TwoModifiers", u"cmd+shift"_s, false, true },
        ModifierTokenRow { "SameModifierTwice", u"shift+shift"_s, false, true },
        ModifierTokenRow { "Chord", u"cmd+a"_s, false, false }, ModifierTokenRow { "PlainKey", u"a"_s, false, false },
        ModifierTokenRow { "Empty", u""_s, false, false }, ModifierTokenRow { "PlusOnly", u"+"_s, false, false },
        ModifierTokenRow { "UnknownModifierName", u"meta"_s, false, false }),
    [](const testing::TestParamInfo<ModifierTokenRow> &info) { return std::string(info.param.name); });

TEST(KeyTokenCodec, ModifierActiveTestsOneMask)
{
    struct Row
    {
        QString name;
        ModifierFlags flags;
        bool active;
    };
    // The name is trimmed and lowered before its mask is tested. An unknown or empty name is
    // inactive whatever bits are set, and bits of other modifiers do not matter.
    const Row rows[] = {
        { u" CMD "_s, kCmd, true },
        { u"cmd"_s, kCtrl | kAlt | kShift, false },
        { u"shift"_s, kShift | kCapsLockBit, true },
        { u"alt"_s, kAlt, true },
        { u"ctrl"_s, kCtrl, true },
        { u"meta"_s, kCmd | kCtrl | kAlt | kShift, false },
        { u""_s, kCmd, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        EXPECT_EQ(Codec::isModifierActive(row.name, row.flags), row.active);
    }
}

TEST(KeyTokenCodec, DisplayTokensNameTheSuperKey)
{
    // Only the piece naming the modifier changes. Order is left as it is, so
    // ctrl+cmd+alt+shift+f13 keeps ctrl in front, and text without that piece, even a lone plus,
    // comes back untouched.
    const std::pair<QString, QString> rows[] = {
        { u"cmd+shift+p"_s, u"super+shift+p"_s },
        { u"cmd"_s, u"super"_s },
        { u"CMD+g"_s, u"super+g"_s },
        { u"ctrl+cmd+alt+shift+f13"_s, u"ctrl+super+alt+shift+f13"_s },
        { u"ctrl+j"_s, u"ctrl+j"_s },
        { u"comma"_s, u"comma"_s },
        { u"+"_s, u"+"_s },
        { u""_s, u""_s },
        // Only the whole modifier name is the Super key.
        { u"command+x"_s, u"command+x"_s },
        { u"keycode55"_s, u"keycode55"_s },
    };
    for (const auto &[token, shown] : rows)
        EXPECT_EQ(Codec::displayToken(token), shown) << token.toStdString();
}

// What the user writes as keys are drawn is kept as the file names it, and what is drawn comes
// back unchanged.
TEST(KeyTokenCodec, TokensWrittenWithTheSuperKeyAreKeptWithCmd)
{
    // The other direction works piece by piece too: "Super + g" has the pieces "Super " and " g".
    // The first is replaced together with its space and the second is left alone, which gives
    // "cmd+ g".
    const std::pair<QString, QString> rows[] = {
        { u"super+shift+p"_s, u"cmd+shift+p"_s },
        { u"super"_s, u"cmd"_s },
        { u"Super + g"_s, u"cmd+ g"_s },
        { u"ctrl+super+alt+shift+f13"_s, u"ctrl+cmd+alt+shift+f13"_s },
        // The file's own name still reads.
        { u"cmd+c"_s, u"cmd+c"_s },
        { u"ctrl+j"_s, u"ctrl+j"_s },
        { u""_s, u""_s },
        { u"superb+x"_s, u"superb+x"_s },
    };
    for (const auto &[text, stored] : rows) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(Codec::storedToken(text), stored);
        // Starts from the stored form, since that is what must not change: "cmd+ g" is shown as
        // "super+ g" and stored as "cmd+ g" again.
        EXPECT_EQ(Codec::storedToken(Codec::displayToken(stored)), stored);
    }
    // The stored form is one that parseToken accepts, here cmd+shift+f20.
    EXPECT_TRUE(Codec::parseToken(Codec::storedToken(u"super+shift+f20"_s)).has_value());
}

TEST(KeyTokenCodec, ModifierKeysOfBothSides)
{
    // A null name marks a code that is no modifier. Left and right keys give the same name, so
    // nothing downstream can tell the sides apart by it.
    const std::pair<int, const char *> rows[]
        = { { 55, "cmd" }, { 54, "cmd" }, { 59, "ctrl" }, { 62, "ctrl" }, { 58, "alt" }, { 61, "alt" }, { 56, "shift" },
              { 60, "shift" }, { 57, nullptr }, { 63, nullptr }, { 0, nullptr } };
    for (const auto &[code, name] : rows) {
        SCOPED_TRACE(code);
        const std::optional<Codec::ModifierKey> modifier = Codec::modifierForKeyCode(code);
        // Besides checking the row, this makes sure that `name` is not null where it is turned
        // into a QString below.
        ASSERT_EQ(modifier.has_value(), name != nullptr);
        if (modifier) {
            EXPECT_EQ(QString(modifier->name), QString::fromLatin1(name));
        }
    }
    // The same order in which formatToken prints them.
    EXPECT_EQ(Codec::modifierNames(), (QStringList { u"cmd"_s, u"ctrl"_s, u"alt"_s, u"shift"_s }));
}

} // namespace
