/*
 * Converts between key-token text such as "cmd+shift+f20" and a key code with modifier flags.
 * Reading splits the text at "+", takes each normalized piece as a modifier or as the single key
 * part, and turns that key part into a code by name first and by number second. Printing goes the
 * other way through formatToken, which parsing also calls to produce its normalized spelling. Both
 * directions rest on two constant arrays that are checked while compiling and copied into lookup
 * containers on first use. The display and storage helpers skip all this and rename parts of the
 * raw text.
 */
#include "config/KeyTokenCodec.h"

#include <QHash>
#include <QStringTokenizer>

#include <string_view>

using namespace Qt::StringLiterals;

namespace pellix::KeyTokenCodec {

namespace {

// Names must be lowercase, because key parts are lowercased before the lookup and an entry with a
// capital would not be found.
struct KeyNameEntry
{
    std::string_view name;
    quint16 code;
};

// Name to code, in reading order. "enter" and "keypadenter" are read but never printed.
// clang-format off
constexpr KeyNameEntry kKeyCodesByName[] = {
    {"a", 0}, {"s", 1}, {"d", 2}, {"f", 3}, {"h", 4}, {"g", 5}, {"z", 6}, {"x", 7}, {"c", 8}, {"v", 9},
    {"b", 11}, {"q", 12}, {"w", 13}, {"e", 14}, {"r", 15}, {"y", 16}, {"t", 17}, {"1", 18}, {"2", 19},
    {"3", 20}, {"4", 21}, {"5", 23}, {"6", 22}, {"7", 26}, {"8", 28}, {"9", 25}, {"0", 29}, {"o", 31},
    {"u", 32}, {"i", 34}, {"p", 35}, {"l", 37}, {"j", 38}, {"k", 40}, {"n", 45}, {"m", 46}, {"minus", 27},
    {"equal", 24}, {"leftbracket", 33}, {"rightbracket", 30}, {"semicolon", 41}, {"quote", 39},
    {"backslash", 42}, {"comma", 43}, {"slash", 44}, {"period", 47}, {"grave", 50}, {"return", 36},
    {"enter", 36}, {"tab", 48}, {"space", 49}, {"delete", 51}, {"forwarddelete", 117}, {"escape", 53},
    {"home", 115}, {"end", 119}, {"pageup", 116}, {"pagedown", 121}, {"help", 114}, {"left", 123},
    {"right", 124}, {"down", 125}, {"up", 126}, {"keypad0", 82}, {"keypad1", 83}, {"keypad2", 84},
    {"keypad3", 85}, {"keypad4", 86}, {"keypad5", 87}, {"keypad6", 88}, {"keypad7", 89}, {"keypad8", 91},
    {"keypad9", 92}, {"keypaddecimal", 65}, {"keypadmultiply", 67}, {"keypadplus", 69}, {"keypadclear", 71},
    {"keypaddivide", 75}, {"keypadenter", 76}, {"keypadminus", 78}, {"keypadequals", 81}, {"f1", 122},
    {"f2", 120}, {"f3", 99}, {"f4", 118}, {"f5", 96}, {"f6", 97}, {"f7", 98}, {"f8", 100}, {"f9", 101},
    {"f10", 109}, {"f11", 103}, {"f12", 111}, {"f13", 105}, {"f14", 107}, {"f15", 113}, {"f16", 106},
    {"f17", 64}, {"f18", 79}, {"f19", 80}, {"f20", 90},
};
// clang-format on

// Code to printed name. The inverse of the table above, except that 36 and the keypad Enter key 76
// both print as "return".
// clang-format off
constexpr KeyNameEntry kKeyNamesByCode[] = {
    {"a", 0}, {"s", 1}, {"d", 2}, {"f", 3}, {"h", 4}, {"g", 5}, {"z", 6}, {"x", 7}, {"c", 8}, {"v", 9},
    {"b", 11}, {"q", 12}, {"w", 13}, {"e", 14}, {"r", 15}, {"y", 16}, {"t", 17}, {"1", 18}, {"2", 19},
    {"3", 20}, {"4", 21}, {"5", 23}, {"6", 22}, {"7", 26}, {"8", 28}, {"9", 25}, {"0", 29}, {"o", 31},
    {"u", 32}, {"i", 34}, {"p", 35}, {"l", 37}, {"j", 38}, {"k", 40}, {"n", 45}, {"m", 46}, {"minus", 27},
    {"equal", 24}, {"leftbracket", 33}, {"rightbracket", 30}, {"semicolon", 41}, {"quote", 39},
    {"backslash", 42}, {"comma", 43}, {"slash", 44}, {"period", 47}, {"grave", 50}, {"return", 36},
    {"tab", 48}, {"space", 49}, {"delete", 51}, {"forwarddelete", 117}, {"escape", 53}, {"home", 115},
    {"end", 119}, {"pageup", 116}, {"pagedown", 121}, {"help", 114}, {"left", 123}, {"right", 124},
    {"down", 125}, {"up", 126}, {"keypad0", 82}, {"keypad1", 83}, {"keypad2", 84}, {"keypad3", 85},
    {"keypad4", 86}, {"keypad5", 87}, {"keypad6", 88}, {"keypad7", 89}, {"keypad8", 91}, {"keypad9", 92},
    {"keypaddecimal", 65}, {"keypadmultiply", 67}, {"keypadplus", 69}, {"keypadclear", 71},
    {"keypaddivide", 75}, {"return", 76}, {"keypadminus", 78}, {"keypadequals", 81}, {"f1", 122},
    {"f2", 120}, {"f3", 99}, {"f4", 118}, {"f5", 96}, {"f6", 97}, {"f7", 98}, {"f8", 100}, {"f9", 101},
    {"f10", 109}, {"f11", 103}, {"f12", 111}, {"f13", 105}, {"f14", 107}, {"f15", 113}, {"f16", 106},
    {"f17", 64}, {"f18", 79}, {"f19", 80}, {"f20", 90},
};
// clang-format on

static_assert(std::size(kKeyCodesByName) == 101);
// One less than the reading table: code 36 has two names there, but a code can have just one
// printed name.
static_assert(std::size(kKeyNamesByCode) == 100);

// A table with a repeated key is a programming error; catch it while compiling.
constexpr bool hasRepeatedNames(const KeyNameEntry *entries, std::size_t count)
{
    // Starting j after i compares each pair once. The quadratic cost is paid by the compiler,
    // since both checks run inside static_assert.
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t j = i + 1; j < count; ++j)
            if (entries[i].name == entries[j].name)
                return true;
    return false;
}

constexpr bool hasRepeatedCodes(const KeyNameEntry *entries, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t j = i + 1; j < count; ++j)
            if (entries[i].code == entries[j].code)
                return true;
    return false;
}

// Here the names must be unique while codes may repeat (36 does). A repeated name would let the
// later insert silently replace the earlier code.
static_assert(!hasRepeatedNames(kKeyCodesByName, std::size(kKeyCodesByName)));
// Here the codes must be unique while names may repeat ("return" does). A repeated code would
// overwrite an array slot already filled.
static_assert(!hasRepeatedCodes(kKeyNamesByCode, std::size(kKeyNamesByCode)));

// Every named code is below this bound, so the printing table is a plain array.
constexpr int kNamedCodeLimit = 128;

struct Tables
{
    QHash<QString, quint16> codesByName;
    // Indexed by key code. A code without a name, such as 10, keeps an empty string, which keyName
    // reports as no name.
    std::array<QString, kNamedCodeLimit> namesByCode;
};

const Tables &tables()
{
    // The language runs this initializer once even when several threads arrive together, and the
    // result is const, so later reads need no lock.
    static const Tables s_tables = [] {
        Tables t;
        t.codesByName.reserve(std::size(kKeyCodesByName));
        for (const KeyNameEntry &entry : kKeyCodesByName)
            t.codesByName.insert(QString::fromLatin1(entry.name.data(), qsizetype(entry.name.size())), entry.code);
        for (const KeyNameEntry &entry : kKeyNamesByCode) {
            // The array's index operator checks no bounds, so a new entry with code 128 or above
            // needs a larger kNamedCodeLimit first.
            Q_ASSERT(entry.code < kNamedCodeLimit);
            t.namesByCode[entry.code] = QString::fromLatin1(entry.name.data(), qsizetype(entry.name.size()));
        }
        return t;
    }();
    return s_tables;
}

bool isAscii(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// Appends the text trimmed and lowercased; ASCII (every key name) is lowered in place without a
// temporary string.
void appendNormalized(QString &out, QStringView text)
{
    text = text.trimmed();
    // Lowercasing outside ASCII can change the length of the text, so it cannot be done in place
    // and takes the slower route through a temporary.
    if (!isAscii(text)) {
        out += text.toString().toLower();
        return;
    }
    // The output may already hold a prefix, such as the modifiers written by formatToken; only the
    // characters from here on are lowered.
    const qsizetype start = out.size();
    out += text;
    // The pointer is taken after the append, which may have moved the buffer.
    QChar *data = out.data() + start;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = data[i].unicode();
        if (c >= u'A' && c <= u'Z')
            data[i] = QChar(char16_t(c + (u'a' - u'A')));
    }
}

QString normalized(QStringView text)
{
    QString result;
    appendNormalized(result, text);
    return result;
}

// The comparison is exact, so callers pass names already trimmed and lowercased. "super" is not
// among them: in "super+c" it counts as a key part, which makes two, so such text has to go
// through storedToken before parseToken.
std::optional<ModifierFlags> modifierMask(QStringView normalizedName)
{
    for (const ModifierKey &modifier : kModifiers) {
        if (normalizedName == modifier.name)
            return modifier.mask;
    }
    return std::nullopt;
}

// The parts of a token: split at "+", each piece trimmed and lowercased, empty pieces dropped.
QStringList splitParts(QStringView token)
{
    QStringList parts;
    for (QStringView piece : QStringTokenizer(token, u'+', Qt::SkipEmptyParts)) {
        QString part = normalized(piece);
        // The tokenizer drops pieces of length zero, but a piece of spaces becomes empty only
        // after trimming. Thus "cmd+ +j" gives "cmd" and "j".
        if (!part.isEmpty())
            parts.append(std::move(part));
    }
    return parts;
}

// A whole decimal integer in 0...65535: ASCII digits, optionally after one minus sign, so "-0" is
// 0 and every other negative value fails.
std::optional<quint16> parseKeyCodeNumber(QStringView digits)
{
    bool negative = false;
    if (digits.startsWith(u'-')) {
        negative = true;
        digits = digits.sliced(1);
    }
    // Catches "key" and "keycode" without a number, and a lone minus sign.
    if (digits.isEmpty())
        return std::nullopt;
    quint32 value = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        // Checking after each digit keeps the sum from overflowing however long the text is: the
        // value before a step is at most 65535, so the step yields at most 655359. Leading zeros
        // are accepted.
        if (value > 0xFFFF)
            return std::nullopt;
    }
    if (negative && value != 0)
        return std::nullopt;
    return quint16(value);
}

std::optional<quint16> keyCodeOfKeyPart(const QString &key)
{
    // Names come first because the keypad names also begin with "key": "keypad0" would otherwise
    // reach the last branch and fail on "pad0".
    if (auto code = keyCodeForName(key))
        return code;
    // The longer prefix is tried before "key", which it contains. "keycode36" leaves "36" here,
    // whereas the branch below would be left with "code36".
    if (key.startsWith(u"keycode"_s)) {
        if (auto code = parseKeyCodeNumber(QStringView(key).sliced(7)))
            return code;
    }
    if (key.startsWith(u"key"_s))
        return parseKeyCodeNumber(QStringView(key).sliced(3));
    return std::nullopt;
}

} // namespace

const QStringList &modifierNames()
{
    // The list keeps the order of kModifiers; KeyboardTokenStream picks a name from it by its
    // index in that table.
    static const QStringList s_names = [] {
        QStringList names;
        for (const ModifierKey &modifier : kModifiers)
            names.append(QString(modifier.name));
        return names;
    }();
    return s_names;
}

std::optional<ModifierKey> modifierForKeyCode(int keyCode)
{
    for (const ModifierKey &modifier : kModifiers) {
        if (keyCode == modifier.leftKeyCode || keyCode == modifier.rightKeyCode)
            return modifier;
    }
    return std::nullopt;
}

std::optional<QString> keyName(int keyCode)
{
    // Must precede the cast below, which would turn a negative code into a huge index.
    if (keyCode < 0 || keyCode >= kNamedCodeLimit)
        return std::nullopt;
    const QString &name = tables().namesByCode[std::size_t(keyCode)];
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

namespace {

/// The text with every part (between "+") that is `from`, trimmed and in any case, named `to`.
QString renamedModifier(const QString &text, QLatin1StringView from, QLatin1StringView to)
{
    // A cheap way out for text without the name. It is a substring test, so "cmdx" passes it and
    // is left alone by the whole-part comparison below.
    if (!text.contains(from, Qt::CaseInsensitive))
        return text;
    // Empty parts are kept, so the join restores every "+": "cmd+" becomes "super+".
    QStringList parts = text.split(u'+');
    for (QString &part : parts) {
        if (part.trimmed().compare(from, Qt::CaseInsensitive) == 0)
            part = to;
    }
    return parts.join(u'+');
}

} // namespace

QString displayToken(const QString &token)
{
    return renamedModifier(token, "cmd"_L1, "super"_L1);
}

QString storedToken(const QString &text)
{
    return renamedModifier(text, "super"_L1, "cmd"_L1);
}

QString keyNameOrCode(int keyCode)
{
    if (auto name = keyName(keyCode))
        return *name;
    // parseToken reads this form back, so 10 becomes "key10" and then 10 again. Names do not all
    // return to their code: 76 prints as "return", which reads as 36.
    return u"key"_s + QString::number(keyCode);
}

std::optional<quint16> keyCodeForName(QStringView name)
{
    const Tables &t = tables();
    // QHash of Qt 6.4 has no lookup by view; the names are short, so the copy is cheap.
    const auto it = t.codesByName.constFind(name.toString());
    if (it == t.codesByName.cend())
        return std::nullopt;
    return it.value();
}

QString formatToken(QStringView keyName, ModifierFlags flags)
{
    QString token;
    // All four modifiers with their "+" take 19 characters, so the usual token is built with one
    // allocation.
    token.reserve(22 + keyName.size());
    for (const ModifierKey &modifier : kModifiers) {
        // For flags 0x120000 the bits 0x100000 and 0x20000 match, giving "cmd+shift+" whatever
        // order the user wrote.
        if (flags & modifier.mask) {
            token += modifier.name;
            token += u'+';
        }
    }
    appendNormalized(token, keyName);
    return token;
}

std::optional<ParsedKeyToken> parseToken(QStringView token)
{
    const QStringList parts = splitParts(token);
    ModifierFlags flags = 0;
    // Points into parts, which stays unchanged until the function returns.
    const QString *keyPart = nullptr;
    for (const QString &part : parts) {
        if (auto mask = modifierMask(part)) {
            // Modifiers may stand before or after the key, and naming one twice sets the same bit
            // again.
            flags |= *mask;
        } else if (keyPart) {
            return std::nullopt;
        } else {
            keyPart = &part;
        }
    }
    if (!keyPart)
        return std::nullopt;
    const std::optional<quint16> keyCode = keyCodeOfKeyPart(*keyPart);
    if (!keyCode)
        return std::nullopt;

    ParsedKeyToken parsed;
    parsed.key = *keyPart;
    parsed.keyCode = *keyCode;
    parsed.flags = flags;
    // "Shift+CMD+Enter" gives key "enter", code 36, flags 0x120000 and "cmd+shift+enter" here. The
    // key keeps its written name, so two spellings of one key have different normalized tokens.
    parsed.normalizedToken = formatToken(*keyPart, flags);
    return parsed;
}

bool isModifierTapToken(QStringView token)
{
    const QStringList parts = splitParts(token);
    // Parts are counted before duplicates are merged, so "cmd+cmd" is not a tap although
    // isModifierOnlyToken accepts it.
    return parts.size() == 1 && modifierMask(parts.front()).has_value();
}

bool isModifierOnlyToken(QStringView token)
{
    const QStringList parts = splitParts(token);
    // Without this, text with no parts would pass the loop below and count as modifiers only.
    if (parts.isEmpty())
        return false;
    for (const QString &part : parts) {
        if (!modifierMask(part))
            return false;
    }
    return true;
}

bool isModifierActive(QStringView modifierName, ModifierFlags flags)
{
    // The normalized string is a temporary that lives until the end of this statement, long enough
    // for the view passed on.
    const std::optional<ModifierFlags> mask = modifierMask(normalized(modifierName));
    return mask && (flags & *mask) != 0;
}

} // namespace pellix::KeyTokenCodec
