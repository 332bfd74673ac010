/*
 * Decodes UTF-8 by hand, one code point at a time, for trimming and for repairing text. Both
 * public functions walk the bytes through decodeAt, which always reports a length of at least 1,
 * so their loops advance even over malformed input.
 */
#include "PlainText.h"

namespace pellix::plugin {

namespace {

// Lies above every code point and is not white space, so trimming stops at a malformed byte and
// keeps it.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// The code point that starts at `at` and its length in bytes; kInvalid (length 1) when the bytes
// there are not well-formed UTF-8 (overlong forms, surrogates and values past U+10FFFF included).
char32_t decodeAt(std::string_view text, std::size_t at, std::size_t &length)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    length = 1;
    if (lead < 0x80)
        return lead;
    std::size_t count = 0;
    char32_t value = 0;
    // Range allowed for the second byte only; some lead bytes narrow it to shut out overlong
    // forms, surrogates and values past U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3;
        value = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4;
        value = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return kInvalid;
    }
    if (at + count > text.size())
        return kInvalid;
    for (std::size_t k = 1; k < count; ++k) {
        const unsigned char next = byte(at + k);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
            return kInvalid;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    // Set only on success, so a broken sequence is skipped by one byte and decoding resumes at the
    // next.
    length = count;
    return value;
}

bool isSpace(char32_t c)
{
    return (c >= 9 && c <= 13) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A)
        || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

} // namespace

std::string trimmed(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t length = 0;
        if (!isSpace(decodeAt(text, begin, length)))
            break;
        begin += length;
    }
    // The end is found going forward, so multi-byte white space is recognised there too.
    std::size_t end = begin;
    for (std::size_t at = begin; at < text.size();) {
        std::size_t length = 0;
        const bool space = isSpace(decodeAt(text, at, length));
        at += length;
        // Moves only past non-space characters: for "a b " it ends at 3, keeping the inner blank
        // and dropping the last.
        if (!space)
            end = at;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string validUtf8(std::string_view bytes)
{
    std::string result;
    result.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t length = 0;
        if (decodeAt(bytes, at, length) == kInvalid)
            result += "\xEF\xBF\xBD";
        else
            result.append(bytes.substr(at, length));
        at += length;
    }
    return result;
}

} // namespace pellix::plugin
