/*
 * Checks bytes against the JSON grammar in a single left-to-right pass without building a value,
 * and holds the number and UTF-8 helpers that pass relies on. A Checker moves one cursor through
 * the text: run() alternates between expecting a value and expecting what may follow one, with a
 * stack of open brackets in place of recursion. The first failure is stored in the result and ends
 * the loop. Numbers too small for a double are not failures: their spans are collected, and
 * replacingUnderflows() needs the same text those spans were measured in.
 */
#include "config/JSONSyntax.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <locale.h>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

enum class Magnitude { Fits, TooLarge, TooSmall };

/// The token's value, and whether a double can hold it.
Magnitude numberMagnitude(const char *begin, const char *end, double &value)
{
    // The token must already follow the JSON number grammar, since from_chars and strtod also
    // accept forms such as inf. On an out-of-range token from_chars leaves value untouched, so the
    // code below has to set it.
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error == std::errc() && stop == end)
        return std::isfinite(value) ? Magnitude::Fits : Magnitude::TooLarge;
    // Out of range one way or the other: strtod tells which (infinity or zero). The C locale
    // reads the decimal point whatever the user's locale is.
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    // strtod needs a terminating null, which a token in the middle of a larger text does not have.
    const std::string token(begin, end);
    const double rounded = ::strtod_l(token.c_str(), nullptr, cLocale);
    if (std::isinf(rounded))
        return Magnitude::TooLarge;
    // The sign survives the underflow: -1E-999 gives -0.0, and number() reads it back with
    // signbit.
    value = std::signbit(rounded) ? -0.0 : 0.0;
    return Magnitude::TooSmall;
}

// Keeps pointers into the caller's bytes, not a copy, so the text must stay alive until run()
// returns. A Checker serves for one run, because run() moves the result out.
class Checker
{
public:
    explicit Checker(QByteArrayView text)
        : m_begin(text.data())
        , m_at(text.data())
        , m_end(text.data() + text.size())
    { }

    JSONSyntaxCheck run()
    {
        // False while a value is expected, true once one is complete. For [1,2] the bracket is
        // pushed and the flag stays false, 1 sets it, the comma clears it, 2 sets it again, and ]
        // pops the stack with the flag still true, since the closed array is itself a complete
        // value.
        bool afterValue = false;
        while (!m_result.error) {
            skipSpace();
            if (!afterValue) {
                afterValue = valueStart();
                continue;
            }
            // With nothing open the top-level value is finished, and only white space may follow
            // it.
            if (m_stack.empty()) {
                if (m_at != m_end)
                    fail(m_at, u"text after the value"_s);
                break;
            }
            const char open = m_stack.back();
            const char close = open == '[' ? ']' : '}';
            if (m_at == m_end) {
                fail(m_at, open == '[' ? u"the array is not closed"_s : u"the object is not closed"_s);
            } else if (*m_at == close) {
                ++m_at;
                m_stack.pop_back();
            } else if (*m_at != ',') {
                fail(m_at, open == '[' ? u"expected , or ]"_s : u"expected , or }"_s);
            } else {
                ++m_at;
                // A value must follow the comma, so [1,] fails in valueStart() at the bracket, and
                // {"a":1,} fails in key() at the brace.
                afterValue = false;
                if (open == '{')
                    key();
            }
        }
        return std::move(m_result);
    }

private:
    /// Reads a scalar, an empty container, or opens a container; true when a whole value was read.
    bool valueStart()
    {
        if (m_at == m_end) {
            fail(m_at, u"a value is missing"_s);
            return false;
        }
        const char c = *m_at;
        if (c == '[' || c == '{') {
            ++m_at;
            skipSpace();
            if (m_at != m_end && *m_at == (c == '[' ? ']' : '}')) {
                ++m_at;
                // An empty container is complete at once and is not pushed; the closing branch in
                // run() therefore needs no case for a bracket with no value before it.
                return true;
            }
            m_stack.push_back(c);
            if (c == '{')
                key();
            // False stands both for a container just opened and for a failure; run() tells them
            // apart by the stored error.
            return false;
        }
        if (c == '"')
            return string();
        if (c == '-' || (c >= '0' && c <= '9'))
            return number();
        // Only the letters are matched here. In truex the word true is accepted, and run() then
        // refuses the x.
        if (word("true") || word("false") || word("null"))
            return true;
        fail(m_at, u"invalid value"_s);
        return false;
    }

    // Reads a key and its colon, with the cursor just after { or a comma. On success the cursor
    // stands past the colon, ready for valueStart().
    void key()
    {
        skipSpace();
        if (m_at == m_end || *m_at != '"') {
            fail(m_at, u"expected a key in quotes"_s);
            return;
        }
        if (!string())
            return;
        skipSpace();
        if (m_at == m_end || *m_at != ':') {
            fail(m_at, u"expected :"_s);
            return;
        }
        ++m_at;
    }

    bool string()
    {
        ++m_at; // the opening quote
        while (m_at != m_end) {
            // Where char is signed, bytes from 0x80 up would be negative and be taken for control
            // characters below.
            const auto byte = static_cast<unsigned char>(*m_at);
            if (byte == '"') {
                ++m_at;
                return true;
            }
            if (byte < 0x20)
                return fail(m_at, u"control character in a string"_s);
            if (byte == '\\') {
                if (!escape())
                    return false;
                continue;
            }
            if (byte >= 0x80) {
                if (!utf8Sequence())
                    return false;
                continue;
            }
            ++m_at;
        }
        return fail(m_at, u"the string is not closed"_s);
    }

    bool escape()
    {
        // The backslash's position is kept so that an error points to the start of the escape, not
        // to the byte where reading stopped.
        const char *backslash = m_at++;
        if (m_at == m_end)
            return fail(backslash, u"the string is not closed"_s);
        // The escaped character is consumed here, so string() does not take the quote in \" for
        // the end of the string.
        const char c = *m_at++;
        switch (c) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            return true;
        case 'u':
            for (int i = 0; i < 4; ++i, ++m_at) {
                if (m_at == m_end || !std::isxdigit(static_cast<unsigned char>(*m_at)))
                    return fail(backslash, u"\\u needs four hexadecimal digits"_s);
            }
            return true;
        default:
            return fail(backslash, u"invalid escape \\"_s + QString::fromLatin1(&c, 1));
        }
    }

    bool utf8Sequence()
    {
        const int length = strictUTF8SequenceLength(m_at, m_end);
        if (length == 0)
            return fail(m_at, u"invalid UTF-8"_s);
        m_at += length;
        return true;
    }

    // Expects the cursor on a minus sign or a digit. In 012 the token ends after the 0, and run()
    // then refuses the 1 as something that cannot follow a value.
    bool number()
    {
        const char *start = m_at;
        if (*m_at == '-')
            ++m_at;
        if (m_at == m_end || !isDigit(*m_at))
            return fail(m_at, u"a number needs a digit here"_s);
        // No leading zeros: a 0 stands alone before a fraction or an exponent.
        if (*m_at == '0')
            ++m_at;
        else
            skipDigits();
        if (m_at != m_end && *m_at == '.') {
            ++m_at;
            if (!skipDigits())
                return fail(m_at, u"a number needs a digit after its decimal point"_s);
        }
        if (m_at != m_end && (*m_at == 'e' || *m_at == 'E')) {
            ++m_at;
            if (m_at != m_end && (*m_at == '+' || *m_at == '-'))
                ++m_at;
            if (!skipDigits())
                return fail(m_at, u"a number needs a digit in its exponent"_s);
        }
        double value = 0;
        // Range is tested last, once the whole token is known to be well formed.
        switch (numberMagnitude(start, m_at, value)) {
        case Magnitude::Fits:
            return true;
        case Magnitude::TooLarge:
            return fail(start, u"number too large"_s);
        case Magnitude::TooSmall:
            // The scan runs forward, so spans are stored in ascending order without overlap, as
            // replacingUnderflows() needs. In [-1E-999] the span has offset 1, length 7 and the
            // negative flag set.
            m_result.underflows.append({ start - m_begin, m_at - start, std::signbit(value) });
            return true;
        }
        return true;
    }

    bool skipDigits()
    {
        const char *start = m_at;
        while (m_at != m_end && isDigit(*m_at))
            ++m_at;
        return m_at != start;
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    bool word(std::string_view text)
    {
        // The length test comes first so that the comparison does not read past the end of the
        // text.
        if (m_end - m_at < qsizetype(text.size()) || std::string_view(m_at, text.size()) != text)
            return false;
        m_at += text.size();
        return true;
    }

    void skipSpace()
    {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }

    // Returns false so that callers can record an error and give up in one statement. The first
    // error stored is kept.
    bool fail(const char *at, const QString &reason)
    {
        if (!m_result.error)
            m_result.error = JSONSyntaxError { at - m_begin, reason };
        return false;
    }

    const char *m_begin;
    const char *m_at;
    const char *m_end;
    /// The open containers, '[' or '{', innermost last; kept here so depth costs no native stack.
    std::vector<char> m_stack;
    JSONSyntaxCheck m_result;
};

} // namespace

JSONSyntaxCheck checkJSONSyntax(QByteArrayView text)
{
    return Checker(text).run();
}

// Needs at < end, since the first byte is read unchecked. The bytes E2 82 AC give 0x2, then 0x82,
// then 0x20AC, and the result is 3.
int strictUTF8SequenceLength(const char *at, const char *end)
{
    const auto first = static_cast<unsigned char>(*at);
    int continuation = 0;
    char32_t point = 0;
    char32_t least = 0;
    if ((first & 0xE0) == 0xC0) {
        continuation = 1;
        point = first & 0x1F;
        // The smallest code point that needs this many bytes; a lower result is an overlong form,
        // such as C0 80 for zero.
        least = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        continuation = 2;
        point = first & 0x0F;
        least = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        continuation = 3;
        point = first & 0x07;
        least = 0x10000;
    } else {
        // ASCII bytes, stray continuation bytes and bytes from F8 up do not start a multi-byte
        // sequence.
        return 0;
    }
    if (end - at <= continuation)
        return 0;
    for (int i = 1; i <= continuation; ++i) {
        const auto next = static_cast<unsigned char>(at[i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        point = (point << 6) | (next & 0x3F);
    }
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return 0;
    return continuation + 1;
}

std::optional<double> jsonNumberValue(const char *begin, const char *end)
{
    double value = 0;
    if (numberMagnitude(begin, end, value) == Magnitude::TooLarge)
        return std::nullopt;
    return value;
}

// Copies the text between spans and writes a zero for each span, so the spans must be in ascending
// order and lie inside the text. With the span at offset 1, length 6, [1E-999,2] becomes [0,2].
QByteArray replacingUnderflows(QByteArrayView text, const QList<JSONSyntaxCheck::Span> &underflows)
{
    QByteArray out;
    out.reserve(text.size());
    qsizetype copied = 0;
    for (const JSONSyntaxCheck::Span &span : underflows) {
        out.append(text.sliced(copied, span.offset - copied));
        out.append(span.negative ? "-0" : "0");
        copied = span.offset + span.length;
    }
    out.append(text.sliced(copied));
    return out;
}

} // namespace pellix
