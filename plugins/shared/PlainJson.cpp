/*
 * Reads a JSON text into a tree of JsonValue and writes text as a JSON string. A Reader goes
 * through the text once with a single shared position: the first character of a value decides
 * which method reads it, and objects and arrays call back for their members one level deeper. A
 * failure at any level is passed up and the whole document yields nothing, never a partial tree.
 * Strings are made valid UTF-8 both when read and when written.
 */
#include "PlainJson.h"

#include "PlainText.h"

#include <cstdio>
#include <cstdlib>

namespace pellix::plugin {

namespace {

// Reading recurses for each nested object or array, so this bounds the stack a document can use.
// The outermost value has depth 0.
constexpr int kMaximumDepth = 512;

class Reader
{
public:
    explicit Reader(std::string_view text)
        : m_text(text)
    { }

    // Only white space may follow the value: "{} x" is refused although "{}" was read.
    std::optional<JsonValue> document()
    {
        JsonValue value;
        if (!readValue(value, 0))
            return std::nullopt;
        skipSpace();
        if (m_at != m_text.size())
            return std::nullopt;
        return value;
    }

private:
    void skipSpace()
    {
        while (m_at < m_text.size()
            && (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\n' || m_text[m_at] == '\r'))
            ++m_at;
    }

    // Moves on only when the character matches, so callers can try one alternative after another.
    bool take(char c)
    {
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    // Does not look at what follows the word: in "[truex]" the word is taken and the array then
    // fails on the x.
    bool takeWord(std::string_view word)
    {
        if (m_text.substr(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }

    // Expects a newly constructed `value`: null sets nothing at all and false sets only the type,
    // so both rely on the defaults.
    bool readValue(JsonValue &value, int depth)
    {
        if (depth > kMaximumDepth)
            return false;
        skipSpace();
        if (m_at >= m_text.size())
            return false;
        const char c = m_text[m_at];
        if (c == '{')
            return readObject(value, depth);
        if (c == '[')
            return readArray(value, depth);
        if (c == '"') {
            value.type = JsonValue::Type::String;
            return readString(value.string);
        }
        if (takeWord("true")) {
            value.type = JsonValue::Type::Boolean;
            value.boolean = true;
            return true;
        }
        if (takeWord("false")) {
            value.type = JsonValue::Type::Boolean;
            return true;
        }
        if (takeWord("null"))
            return true;
        // Whatever else stands here, a stray letter or bracket included, is refused by readNumber.
        return readNumber(value);
    }

    bool readObject(JsonValue &value, int depth)
    {
        value.type = JsonValue::Type::Object;
        // Steps over the brace, which readValue only looked at.
        ++m_at;
        skipSpace();
        if (take('}'))
            return true;
        for (;;) {
            skipSpace();
            std::string name;
            // readString skips its first character unseen, so the quote has to be checked before
            // the call.
            if (m_at >= m_text.size() || m_text[m_at] != '"' || !readString(name))
                return false;
            skipSpace();
            if (!take(':'))
                return false;
            JsonValue member;
            if (!readValue(member, depth + 1))
                return false;
            // Repeated names are all kept, in the order of the text; member() decides which one
            // counts.
            value.object.push_back({std::move(name), std::move(member)});
            skipSpace();
            if (take('}'))
                return true;
            if (!take(','))
                return false;
        }
    }

    bool readArray(JsonValue &value, int depth)
    {
        value.type = JsonValue::Type::Array;
        ++m_at;
        skipSpace();
        if (take(']'))
            return true;
        // The empty array was handled above, so a value must follow here and after each comma:
        // "[1,]" fails at the bracket.
        for (;;) {
            JsonValue element;
            if (!readValue(element, depth + 1))
                return false;
            value.array.push_back(std::move(element));
            skipSpace();
            if (take(']'))
                return true;
            if (!take(','))
                return false;
        }
    }

    bool readHex4(char32_t &unit)
    {
        if (m_at + 4 > m_text.size())
            return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_at++];
            // Each digit moves the earlier ones up by four bits: "00e9" becomes 0xE9.
            unit <<= 4;
            if (c >= '0' && c <= '9')
                unit |= char32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                unit |= char32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                unit |= char32_t(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    // Expects a code point up to 0x10FFFF that is no surrogate, which readString ensures. For 0xE9
    // the two-byte form gives 0xC3 and 0xA9.
    static void appendUtf8(std::string &out, char32_t c)
    {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }

    // Starts at the opening quote and ends after the closing one. `out` is assigned only once the
    // whole string has been read.
    bool readString(std::string &out)
    {
        ++m_at; // the opening quote
        std::string raw;
        for (;;) {
            if (m_at >= m_text.size())
                return false;
            const char c = m_text[m_at++];
            if (c == '"')
                break;
            // Control characters must be escaped in JSON. The cast keeps bytes from 0x80 up from
            // counting as negative where char is signed.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                raw += c;
                continue;
            }
            if (m_at >= m_text.size())
                return false;
            const char escaped = m_text[m_at++];
            switch (escaped) {
            case '"':
                raw += '"';
                break;
            case '\\':
                raw += '\\';
                break;
            case '/':
                raw += '/';
                break;
            case 'b':
                raw += '\b';
                break;
            case 'f':
                raw += '\f';
                break;
            case 'n':
                raw += '\n';
                break;
            case 'r':
                raw += '\r';
                break;
            case 't':
                raw += '\t';
                break;
            case 'u': {
                char32_t unit = 0;
                if (!readHex4(unit))
                    return false;
                // Characters above 0xFFFF are written as two escapes, a high and a low surrogate,
                // which together make one code point.
                if (unit >= 0xD800 && unit <= 0xDBFF && m_text.substr(m_at, 2) == "\\u") {
                    const std::size_t before = m_at;
                    m_at += 2;
                    char32_t low = 0;
                    if (readHex4(low) && low >= 0xDC00 && low <= 0xDFFF) {
                        appendUtf8(raw, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                        break;
                    }
                    m_at = before;
                }
                // A lone surrogate has no UTF-8 form.
                appendUtf8(raw, unit >= 0xD800 && unit <= 0xDFFF ? char32_t(0xFFFD) : unit);
                break;
            }
            default:
                return false;
            }
        }
        // Checked as a whole, because the bytes of a multi-byte character were copied one at a
        // time.
        out = validUtf8(raw);
        return true;
    }

    bool readNumber(JsonValue &value)
    {
        const std::size_t begin = m_at;
        take('-');
        // A leading zero stands alone: "012" is read as 0, and the "12" left over makes the caller
        // fail.
        if (take('0')) {
        } else if (m_at < m_text.size() && m_text[m_at] >= '1' && m_text[m_at] <= '9') {
            while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9')
                ++m_at;
        } else {
            return false;
        }
        // True only if at least one digit was there, so "1." and "1e" are refused.
        const auto digits = [&] {
            const std::size_t start = m_at;
            while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9')
                ++m_at;
            return m_at > start;
        };
        if (take('.') && !digits())
            return false;
        if (take('e') || take('E')) {
            if (!take('+'))
                take('-');
            if (!digits())
                return false;
        }
        value.type = JsonValue::Type::Number;
        // strtod needs a terminated string, which a view into the document is not, hence the copy.
        value.number = std::strtod(std::string(m_text.substr(begin, m_at - begin)).c_str(), nullptr);
        return true;
    }

    // Only a view: the document must stay in place while the Reader works. The finished tree holds
    // copies.
    std::string_view m_text;
    // Never passes the end of the text, since each step forward is checked first; the substr calls
    // depend on that.
    std::size_t m_at = 0;
};

} // namespace

// Goes through all members without stopping, so the last of several with the same name wins. The
// pointer leads into this value and is valid only as long as its members stay unchanged.
const JsonValue *JsonValue::member(std::string_view name) const
{
    const JsonValue *found = nullptr;
    for (const auto &entry : object) {
        if (entry.name == name)
            found = &entry.value;
    }
    return found;
}

// A missing member and one that is not a string give the same empty result, so callers cannot tell
// them apart.
std::optional<std::string> JsonValue::text(std::string_view name) const
{
    const JsonValue *value = member(name);
    if (!value || value->type != Type::String)
        return std::nullopt;
    return value->string;
}

std::optional<JsonValue> parseJson(std::string_view document)
{
    return Reader(document).document();
}

// Returns the text with its quotes. Characters beyond ASCII are written as they are, not as
// escapes.
std::string jsonString(std::string_view text)
{
    const std::string valid = validUtf8(text);
    std::string out = "\"";
    for (const char c : valid) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

} // namespace pellix::plugin
