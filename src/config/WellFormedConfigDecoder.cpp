/*
 * Parses configuration JSON in a single forward pass, straight into the item and settings types,
 * without building a document tree first. A cursor moves through the bytes; object() and array()
 * handle the punctuation and call a lambda for each member or element, which must consume exactly
 * one value. Anything unexpected makes the innermost method return false, and that false travels
 * up unchanged until decodeWellFormedConfig returns nullopt. The result is therefore all or
 * nothing, and a refusal means only that this reader does not take the text, not that the text is
 * invalid.
 */
#include "config/WellFormedConfigDecoder.h"

#include "config/DecodingStringPool.h"
#include "config/JSONSyntax.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

/// Deeper values are left to Qt's reader, which has its own limit and message.
constexpr int kMaxDepth = 64;

/// A pull reader over the text. Every method returns false at the first thing it does not take,
/// leaving the whole text to the Qt path; it never reports errors itself.
class Reader
{
public:
    // The reader only points into the caller's bytes, which must outlive it.
    Reader(const char *begin, const char *end)
        : m_at(begin)
        , m_end(end)
    { }

    // On false, `out` may already hold some items or settings, so the caller must discard it.
    bool document(bool acceptBareList, ConfigFileDocument &out)
    {
        skipSpace();
        if (peek('[')) {
            if (!acceptBareList || !itemList(out.items, out.unstatedIDs))
                return false;
        } else if (!rootObject(out)) {
            return false;
        }
        skipSpace();
        // Only white space may follow the root value; a second value or stray text refuses the
        // whole document.
        return m_at == m_end;
    }

private:
    // Both "items" and "pluginSettings" must appear, each once and in either order. Other keys are
    // parsed and dropped, so their values must still be well formed.
    bool rootObject(ConfigFileDocument &out)
    {
        bool haveItems = false;
        bool haveSettings = false;
        const bool read = object([&](const QString &key) {
            if (key == u"items") {
                if (haveItems)
                    return false;
                haveItems = true;
                return itemList(out.items, out.unstatedIDs);
            }
            if (key == u"pluginSettings") {
                if (haveSettings)
                    return false;
                haveSettings = true;
                return pluginSettings(out.pluginSettings);
            }
            return skipValue();
        });
        return read && haveItems && haveSettings;
    }

    bool pluginSettings(PluginSettings &out)
    {
        return object([&](const QString &pluginID) {
            // The check for an opening brace guarantees that a successful value() holds an object,
            // which is why objectIf() can be dereferenced below. A plugin listed twice is refused
            // rather than merged.
            if (out.contains(pluginID) || !peek('{'))
                return false;
            JSONValue settings;
            if (!value(settings, 1))
                return false;
            out.insert(pluginID, *settings.objectIf());
            return true;
        });
    }

    bool itemList(QList<ConfigItem> &items, QSet<QUuid> &unstatedIDs)
    {
        return array([&] {
            ConfigItem item;
            bool idMadeUp = false;
            // The local variable hides the method of the same name, hence the explicit this.
            if (!this->item(item, idMadeUp))
                return false;
            // The id has to be copied before the item is moved into the list.
            if (idMadeUp)
                unstatedIDs.insert(item.id);
            items.append(std::move(item));
            return true;
        });
    }

    // Keys may come in any order, so checks that depend on several of them wait until the object
    // has been read to its end.
    bool item(ConfigItem &item, bool &idMadeUp)
    {
        enum Seen : unsigned { Id = 1, Name = 2, Keys = 4, Type = 8, Action = 16, Enabled = 32, Passthrough = 64 };
        unsigned seen = 0;
        // Marks a key as seen and returns false on a repeat. After "name", `seen` is 2; a second
        // "name" finds that bit set, and the item is refused.
        const auto first = [&seen](Seen key) {
            if (seen & key)
                return false;
            seen |= key;
            return true;
        };
        bool idGiven = false;
        // Held as a raw value because "type" may come after it, and the type decides whether the
        // value matters.
        JSONValue passthrough;
        const bool read = object([&](const QString &key) {
            if (key == u"id") {
                if (!first(Id))
                    return false;
                // A null id counts as seen but not as given, so the item gets a generated id just
                // as if the key were absent.
                if (takeNull())
                    return true;
                QString text;
                if (!string(text, false))
                    return false;
                const auto id = uuidFromStrictText(text);
                if (!id)
                    return false;
                item.id = *id;
                idGiven = true;
                return true;
            }
            if (key == u"name")
                return first(Name) && string(item.name, false);
            if (key == u"keys") {
                return first(Keys) && array([&] {
                    QString token;
                    // Key tokens go through the string pool; names, ids and type texts do not.
                    if (!string(token, true))
                        return false;
                    item.keys.append(std::move(token));
                    return true;
                });
            }
            if (key == u"type") {
                QString text;
                if (!first(Type) || !string(text, false))
                    return false;
                const auto type = itemTypeFromRawValue(text);
                if (!type)
                    return false;
                item.type = *type;
                return true;
            }
            if (key == u"action") {
                if (!first(Action))
                    return false;
                // A null action leaves the item without one, the same as an absent key.
                if (takeNull())
                    return true;
                ConfigAction action;
                if (!this->action(action))
                    return false;
                item.action = std::move(action);
                return true;
            }
            if (key == u"isEnabled") {
                if (!first(Enabled))
                    return false;
                if (takeNull())
                    return true;
                // Only the literals true and false are taken; a 1 or "true" in quotes refuses the
                // text.
                return boolean(item.isEnabled);
            }
            if (key == u"allowsPassthroughPrefix")
                return first(Passthrough) && value(passthrough, 1);
            return skipValue();
        });
        // Name, keys and type are required. An action item without an action still passes, since
        // this checks structure and leaves the rules of ConfigItem::isValid aside.
        if (!read || !(seen & Name) || !(seen & Keys) || !(seen & Type))
            return false;
        if (!idGiven) {
            item.id = QUuid::createUuid();
            idMadeUp = true;
        }
        // Passthrough is a group setting; on an action item the key is not read at all.
        if (item.type == ItemType::Group) {
            // Absent and null both leave the item's default in place; any other kind except a
            // boolean refuses the text.
            if (const bool *flag = passthrough.boolIf())
                item.allowsPassthroughPrefix = *flag;
            else if (!passthrough.isNull())
                return false;
        }
        return true;
    }

    // Reads the two identifiers and the optional parameters, each at most once. Empty identifier
    // texts are accepted; only their presence is required.
    bool action(ConfigAction &action)
    {
        bool havePlugin = false;
        bool haveAction = false;
        bool haveParams = false;
        const bool read = object([&](const QString &key) {
            if (key == u"pluginID") {
                if (havePlugin)
                    return false;
                havePlugin = true;
                return string(action.pluginID, true);
            }
            if (key == u"actionID") {
                if (haveAction)
                    return false;
                haveAction = true;
                return string(action.actionID, true);
            }
            if (key == u"params") {
                if (haveParams)
                    return false;
                haveParams = true;
                if (takeNull())
                    return true;
                if (!peek('{'))
                    return false;
                JSONValue params;
                if (!value(params, 1))
                    return false;
                // The brace check above ensures an object here, so the pointer is not null.
                action.params = *params.objectIf();
                return true;
            }
            return skipValue();
        });
        // Without both identifiers the object is in the legacy form, which the Qt path converts.
        return read && havePlugin && haveAction;
    }

    /// Any value as a free-form JSONValue, its short texts pooled as the Qt path does.
    bool value(JSONValue &out, int depth)
    {
        // Callers start at depth 1 and each nested container adds one. A number inside 63 arrays
        // sits at depth 64 and is read; inside 64 arrays it sits at 65 and is refused. This bounds
        // the recursion and so the stack use.
        if (depth > kMaxDepth)
            return false;
        skipSpace();
        if (m_at == m_end)
            return false;
        // The first character settles the kind. Whatever matches no case goes to number(), which
        // refuses anything that does not start like a number.
        switch (*m_at) {
        case '"': {
            QString text;
            if (!string(text, true))
                return false;
            out = JSONValue(std::move(text));
            return true;
        }
        case '{': {
            JSONObject entries;
            const bool read = object([&](const QString &key) {
                // A repeated key is refused, so the reader never has to choose between the first
                // and the last value.
                if (entries.contains(key))
                    return false;
                JSONValue entry;
                if (!value(entry, depth + 1))
                    return false;
                entries.insert(key, std::move(entry));
                return true;
            });
            if (!read)
                return false;
            out = JSONValue(std::move(entries));
            return true;
        }
        case '[': {
            JSONArray elements;
            const bool read = array([&] {
                JSONValue element;
                if (!value(element, depth + 1))
                    return false;
                elements.append(std::move(element));
                return true;
            });
            if (!read)
                return false;
            out = JSONValue(std::move(elements));
            return true;
        }
        case 't':
        case 'f': {
            bool flag = false;
            if (!boolean(flag))
                return false;
            out = JSONValue(flag);
            return true;
        }
        case 'n':
            if (!takeNull())
                return false;
            out = JSONValue();
            return true;
        default: {
            double number = 0;
            if (!this->number(number))
                return false;
            out = JSONValue(number);
            return true;
        }
        }
    }

    // Parses the value completely and throws it away, so faulty JSON under an unknown key still
    // refuses the document.
    bool skipValue()
    {
        JSONValue ignored;
        return value(ignored, 1);
    }

    /// `{ "key": <value read by member(key)>, ... }`
    template <typename Member>
    bool object(Member &&member)
    {
        skipSpace();
        if (!take('{'))
            return false;
        skipSpace();
        // An empty object is accepted only here. After a comma the loop demands another key, so
        // `{"a":1,}` fails when string() meets the closing brace.
        if (take('}'))
            return true;
        for (;;) {
            skipSpace();
            QString key;
            if (!string(key, true))
                return false;
            skipSpace();
            if (!take(':'))
                return false;
            skipSpace();
            // The callback must leave the cursor just behind the value; otherwise the test for a
            // brace or comma below fails.
            if (!member(key))
                return false;
            skipSpace();
            if (take('}'))
                return true;
            if (!take(','))
                return false;
        }
    }

    /// `[ <element read by element()>, ... ]`
    template <typename Element>
    bool array(Element &&element)
    {
        skipSpace();
        if (!take('['))
            return false;
        skipSpace();
        if (take(']'))
            return true;
        // After a comma an element must follow: in `[1,]` the callback meets the closing bracket
        // and returns false.
        for (;;) {
            skipSpace();
            if (!element())
                return false;
            skipSpace();
            if (take(']'))
                return true;
            if (!take(','))
                return false;
        }
    }

    // Works in two steps: a scan finds the closing quote and notes whether there are escapes or
    // non-ASCII bytes, then the cheapest suitable conversion runs on the bytes between the quotes.
    bool string(QString &out, bool pooled)
    {
        skipSpace();
        if (!take('"'))
            return false;
        const char *start = m_at;
        bool plain = true;
        bool ascii = true;
        while (m_at != m_end && *m_at != '"') {
            const auto byte = static_cast<unsigned char>(*m_at);
            // JSON does not allow raw control characters inside a string; they must be escaped.
            if (byte < 0x20)
                return false;
            if (byte == '\\') {
                plain = false;
                // Stepping over the escaped character keeps \" from ending the string. That
                // character is not judged here; escapedString() refuses unknown escapes.
                ++m_at;
                if (m_at == m_end)
                    return false;
            } else if (byte >= 0x80) {
                ascii = false;
            }
            ++m_at;
        }
        if (m_at == m_end)
            return false;
        // `stop` marks the closing quote, which is not part of the text, while the cursor moves
        // past it.
        const char *stop = m_at++;
        if (plain) {
            // ASCII bytes mean the same in Latin-1, so no UTF-8 check is needed.
            if (ascii)
                out = QString::fromLatin1(start, stop - start);
            else if (!utf8(start, stop, out))
                return false;
        } else if (!escapedString(start, stop, out)) {
            return false;
        }
        if (pooled)
            out = DecodingStringPool::shared(std::move(out));
        return true;
    }

    // Copies runs without escapes through utf8() and translates the escapes between them. It
    // relies on string() having ensured that no backslash is the last byte.
    static bool escapedString(const char *at, const char *end, QString &out)
    {
        // The byte count is an upper bound: neither UTF-8 text nor an escape yields more UTF-16
        // units than it has bytes.
        out.reserve(end - at);
        while (at != end) {
            const char *run = at;
            while (at != end && *at != '\\')
                ++at;
            if (run != at) {
                QString part;
                if (!utf8(run, at, part))
                    return false;
                out += part;
            }
            if (at == end)
                break;
            ++at; // the backslash; the scan above made sure a character follows
            switch (*at++) {
            case '"':
                out += u'"';
                break;
            case '\\':
                out += u'\\';
                break;
            case '/':
                out += u'/';
                break;
            case 'b':
                out += QChar(0x08);
                break;
            case 'f':
                out += QChar(0x0C);
                break;
            case 'n':
                out += QChar(0x0A);
                break;
            case 'r':
                out += QChar(0x0D);
                break;
            case 't':
                out += QChar(0x09);
                break;
            case 'u': {
                char16_t unit = 0;
                if (!hex4(at, end, unit))
                    return false;
                // A low surrogate is valid only directly after a high one, which the branch below
                // consumes together with it.
                if (QChar::isLowSurrogate(unit))
                    return false;
                if (QChar::isHighSurrogate(unit)) {
                    char16_t low = 0;
                    if (end - at < 2 || at[0] != '\\' || at[1] != 'u')
                        return false;
                    at += 2;
                    if (!hex4(at, end, low) || !QChar::isLowSurrogate(low))
                        return false;
                    out += QChar(unit);
                    out += QChar(low);
                } else {
                    out += QChar(unit);
                }
                break;
            }
            default:
                return false;
            }
        }
        return true;
    }

    // Reads exactly four hexadecimal digits and, through the reference, leaves `at` behind them.
    static bool hex4(const char *&at, const char *end, char16_t &unit)
    {
        if (end - at < 4)
            return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *at++;
            int digit = 0;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return false;
            // Each digit shifts the earlier ones up by four bits: for "00e9" the unit goes 0, 0,
            // 0xE, 0xE9.
            unit = char16_t((unit << 4) | digit);
        }
        return true;
    }

    /// Strict UTF-8 only; anything else is left to the Qt path.
    static bool utf8(const char *begin, const char *end, QString &out)
    {
        // The check has to precede the conversion, because QString::fromUtf8 replaces invalid
        // bytes instead of reporting them.
        for (const char *at = begin; at != end;) {
            if (static_cast<unsigned char>(*at) < 0x80) {
                ++at;
                continue;
            }
            const int length = strictUTF8SequenceLength(at, end);
            if (length == 0)
                return false;
            at += length;
        }
        out = QString::fromUtf8(begin, end - begin);
        return true;
    }

    // Checks the JSON number syntax by moving the cursor, then converts the text between `start`
    // and the cursor. Leading white space is not skipped here.
    bool number(double &out)
    {
        const char *start = m_at;
        take('-');
        if (m_at == m_end || !isDigit(*m_at))
            return false;
        // No leading zeros: "0" stands alone before a fraction or an exponent.
        if (*m_at == '0') {
            // In "01" only the zero is consumed; the caller then finds a 1 where a comma, a
            // closing bracket or the end must be, and refuses it.
            ++m_at;
        } else {
            while (m_at != m_end && isDigit(*m_at))
                ++m_at;
        }
        bool whole = true;
        if (take('.')) {
            whole = false;
            if (!digits())
                return false;
        }
        if (m_at != m_end && (*m_at == 'e' || *m_at == 'E')) {
            whole = false;
            ++m_at;
            // At most one sign is taken, so "1e+-2" fails in digits().
            if (!take('+'))
                take('-');
            if (!digits())
                return false;
        }
        // Qt keeps a whole number that fits 64 bits as an integer and reads it as a double later;
        // larger ones it reads as doubles straight away. Both end up the same double here.
        if (whole) {
            std::int64_t integer = 0;
            const auto [end, error] = std::from_chars(start, m_at, integer);
            // An integer beyond 64 bits, such as 9223372036854775808, gives a range error here and
            // falls through to the conversion below.
            if (error == std::errc() && end == m_at) {
                // "-0" is the double -0, as "-0.0" is.
                out = integer == 0 && *start == '-' ? -0.0 : static_cast<double>(integer);
                return true;
            }
        }
        // Too small for a double reads as zero; too large is left to the Qt path's error.
        const std::optional<double> value = jsonNumberValue(start, m_at);
        if (!value)
            return false;
        out = *value;
        return true;
    }

    // Demands at least one digit, which is what refuses "1." and "1e".
    bool digits()
    {
        const char *start = m_at;
        while (m_at != m_end && isDigit(*m_at))
            ++m_at;
        return m_at != start;
    }

    bool boolean(bool &out)
    {
        skipSpace();
        if (word("true")) {
            out = true;
            return true;
        }
        if (word("false")) {
            out = false;
            return true;
        }
        return false;
    }

    // Leaves the cursor on the value when it is not null, so callers can test for null first and
    // then read the expected type.
    bool takeNull()
    {
        skipSpace();
        return word("null");
    }

    // Consumes the text only on a full match. It does not look at what follows: "trueish" matches
    // "true", and the caller then fails on the remaining "ish".
    bool word(std::string_view text)
    {
        // The length is compared first so that the view never reaches past the end.
        if (m_end - m_at < qsizetype(text.size()) || std::string_view(m_at, text.size()) != text)
            return false;
        m_at += text.size();
        return true;
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // Skips white space but does not consume the character, unlike take(), which expects the white
    // space to be skipped already.
    bool peek(char c)
    {
        skipSpace();
        return m_at != m_end && *m_at == c;
    }

    bool take(char c)
    {
        if (m_at == m_end || *m_at != c)
            return false;
        ++m_at;
        return true;
    }

    void skipSpace()
    {
        // These four are the only white space characters JSON knows; a no-break space, for
        // instance, is refused.
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }

    // The cursor never passes `m_end`. After a refusal it may stop in the middle of a value, so a
    // reader that returned false is not usable for another attempt.
    const char *m_at;
    const char *m_end;
};

} // namespace

std::optional<ConfigFileDocument> decodeWellFormedConfig(const QByteArray &data, bool acceptBareList)
{
    const char *begin = data.constData();
    const char *end = begin + data.size();
    // Some editors start UTF-8 files with a byte-order mark; it is no part of the JSON value.
    if (data.startsWith("\xEF\xBB\xBF"))
        begin += 3;
    ConfigFileDocument document;
    // A fresh document is filled and returned only on full success, so partly read content never
    // reaches the caller.
    if (!Reader(begin, end).document(acceptBareList, document))
        return std::nullopt;
    return document;
}

} // namespace pellix
