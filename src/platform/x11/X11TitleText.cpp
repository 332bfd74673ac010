#include "platform/x11/X11TitleText.h"

#include <QStringDecoder>

namespace pellix {

namespace {

bool isBidiControl(char16_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F
        || c == 0x061C;
}

constexpr char kEscape = 0x1B;
constexpr unsigned char kControlSequenceIntroducer = 0x9B;

/// A character set that COMPOUND_TEXT designates to one half of the byte range, and how its bytes
/// are read: by a converter that takes them with the high bit set (the 8-bit and EUC forms).
struct CharacterSet
{
    enum class Kind { Ascii, Latin1, Converted, Table, Unreadable };
    Kind kind = Kind::Unreadable;
    const char *converter = nullptr;
    /// JIS X 0201 katakana: EUC-JP writes each of its bytes after a single shift.
    bool singleShift = false;
    /// For `Table`: the characters of the bytes 0xA0 to 0xFF.
    const char16_t *table = nullptr;
};

/// ISO 8859-16 (Latin-10), the bytes 0xA0 to 0xFF: Qt's converters do not have it everywhere.
constexpr char16_t kIso8859_16[96] = { 0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161,
    0x00A9, 0x0218, 0x00AB, 0x0179, 0x00AD, 0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6,
    0x00B7, 0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102, 0x00C4,
    0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x0110, 0x0143, 0x00D2,
    0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A, 0x0170, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0,
    0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE,
    0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC,
    0x0119, 0x021B, 0x00FF };

/// The set an escape sequence (without its ESC) designates, and whether it is for the right half.
/// Sequences that designate nothing give no value.
std::optional<std::pair<CharacterSet, bool>> designation(const QByteArray &sequence)
{
    using Kind = CharacterSet::Kind;
    if (sequence.size() < 2)
        return std::nullopt;
    const char final = sequence.back();
    const QByteArray intermediate = sequence.chopped(1);
    if (intermediate == "(") // 94 characters, left half
        return std::pair { CharacterSet { final == 'B' || final == 'J' ? Kind::Ascii : Kind::Unreadable }, false };
    if (intermediate == ")") { // 94 characters, right half
        if (final == 'I')
            return std::pair { CharacterSet { Kind::Converted, "EUC-JP", true }, true };
        if (final == 'B' || final == 'J')
            return std::pair { CharacterSet { Kind::Ascii }, true };
        return std::pair { CharacterSet {}, true };
    }
    if (intermediate == "-" || intermediate == ".") { // 96 characters, right half
        // The final bytes of the ISO 8859 parts in the international register of character sets.
        static const std::pair<char, const char *> kLatin[] = { { 'B', "ISO-8859-2" }, { 'C', "ISO-8859-3" },
            { 'D', "ISO-8859-4" }, { 'L', "ISO-8859-5" }, { 'G', "ISO-8859-6" }, { 'F', "ISO-8859-7" },
            { 'H', "ISO-8859-8" }, { 'M', "ISO-8859-9" }, { 'V', "ISO-8859-10" }, { 'T', "ISO-8859-11" },
            { 'Y', "ISO-8859-13" }, { '_', "ISO-8859-14" }, { 'b', "ISO-8859-15" } };
        if (final == 'A')
            return std::pair { CharacterSet { Kind::Latin1 }, true };
        if (final == 'f')
            return std::pair { CharacterSet { Kind::Table, nullptr, false, kIso8859_16 }, true };
        for (const auto &[code, converter] : kLatin)
            if (code == final)
                return std::pair { CharacterSet { Kind::Converted, converter }, true };
        return std::pair { CharacterSet {}, true };
    }
    if (intermediate == "$(" || intermediate == "$)" || intermediate == "$-") { // 94^2 characters
        const char *converter = final == 'A' ? "GB2312" : final == 'B' ? "EUC-JP" : final == 'C' ? "EUC-KR" : nullptr;
        return std::pair { CharacterSet { converter ? Kind::Converted : Kind::Unreadable, converter },
            intermediate != "$(" };
    }
    return std::nullopt;
}

/// COMPOUND_TEXT: its left half starts as ASCII and its right half as Latin-1; escape sequences
/// designate other sets to either half (the ISO 8859 parts, JIS X 0201 katakana, GB 2312, JIS X 0208
/// and KS C 5601 are read; others give replacement characters) or open a UTF-8 segment; control
/// sequences only mark the writing direction.
QString decodeCompoundText(const QByteArray &bytes)
{
    using Kind = CharacterSet::Kind;
    QString decoded;
    decoded.reserve(bytes.size());
    CharacterSet left { Kind::Ascii };
    CharacterSet right { Kind::Latin1 };
    qsizetype i = 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes.at(i));
        if (byte == kEscape || byte == kControlSequenceIntroducer) {
            // Intermediate (and, after CSI, parameter) bytes up to the final byte.
            qsizetype end = i + 1;
            while (end < bytes.size() && static_cast<unsigned char>(bytes.at(end)) >= 0x20
                && static_cast<unsigned char>(bytes.at(end)) <= (byte == kEscape ? 0x2F : 0x3F))
                ++end;
            if (end >= bytes.size())
                break; // cut short
            const QByteArray sequence = bytes.mid(i + 1, end - i);
            i = end + 1;
            if (byte == kControlSequenceIntroducer)
                continue;
            if (sequence == "%G") {
                // UTF-8 up to ESC % @ or the end.
                qsizetype close = bytes.indexOf("\x1b%@", i);
                if (close < 0)
                    close = bytes.size();
                QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
                decoded += utf8.decode(bytes.mid(i, close - i));
                i = close + 3;
            } else if (const auto designated = designation(sequence)) {
                (designated->second ? right : left) = designated->first;
            }
            continue;
        }
        // Controls: only the C0 ones are characters; the C1 range belongs to neither half.
        if (byte < 0x21 || byte == 0x7F || (byte >= 0x80 && byte < 0xA0)) {
            decoded.append(byte < 0x80 ? QChar(char16_t(byte)) : QChar(QChar::ReplacementCharacter));
            ++i;
            continue;
        }
        const bool isRight = byte >= 0x80;
        const CharacterSet &set = isRight ? right : left;
        if (set.kind == Kind::Ascii || set.kind == Kind::Latin1) {
            decoded.append(QChar(char16_t(set.kind == Kind::Ascii ? byte & 0x7F : byte)));
            ++i;
            continue;
        }
        if (set.kind == Kind::Table) {
            // Only the right half takes a 96-character set, and its controls were handled above.
            decoded.append(QChar(set.table[byte - 0xA0]));
            ++i;
            continue;
        }
        // The run of graphic bytes in this half, read together: a set may take several per character.
        qsizetype runEnd = i;
        QByteArray run;
        while (runEnd < bytes.size()) {
            const auto b = static_cast<unsigned char>(bytes.at(runEnd));
            if (isRight ? b < 0xA0 : (b < 0x21 || b > 0x7E))
                break;
            if (set.singleShift)
                run.append('\x8e');
            run.append(char(b | 0x80));
            ++runEnd;
        }
        std::optional<QStringDecoder> converter;
        if (set.kind == Kind::Converted)
            converter.emplace(set.converter, QStringDecoder::Flag::Stateless);
        if (converter && converter->isValid())
            decoded += converter->decode(run);
        else
            decoded += QString(runEnd - i, QChar(QChar::ReplacementCharacter));
        i = runEnd;
    }
    return decoded;
}

} // namespace

std::optional<QString> decodeX11WindowTitle(const QByteArray &bytes, X11TitleEncoding encoding)
{
    QString decoded;
    switch (encoding) {
    case X11TitleEncoding::Utf8: {
        // Without finishing the decoder, an incomplete sequence at the end (a read cut short)
        // stays in its state instead of counting as an error.
        QStringDecoder stateful(QStringDecoder::Utf8);
        decoded = stateful.decode(bytes);
        if (stateful.hasError())
            return std::nullopt;
        break;
    }
    case X11TitleEncoding::Latin1:
        decoded = QString::fromLatin1(bytes);
        break;
    case X11TitleEncoding::CompoundText:
        decoded = decodeCompoundText(bytes);
        break;
    case X11TitleEncoding::Other:
        decoded.reserve(bytes.size());
        for (const char byte : bytes)
            decoded.append(static_cast<unsigned char>(byte) < 0x80 ? QChar(char16_t(byte)) : QChar(QChar::ReplacementCharacter));
        break;
    }

    QString title;
    title.reserve(qMin(decoded.size(), kMaximumWindowTitleLength));
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        const QChar c = decoded.at(i);
        if (isBidiControl(c.unicode()))
            continue;
        const bool pair = c.isHighSurrogate() && i + 1 < decoded.size() && decoded.at(i + 1).isLowSurrogate();
        const qsizetype width = pair ? 2 : 1;
        if (title.size() + width > kMaximumWindowTitleLength)
            break;
        if (pair) {
            title.append(c);
            title.append(decoded.at(++i));
        } else if (c.isSurrogate() || c.category() == QChar::Other_Control) {
            title.append(c.isSurrogate() ? QChar(QChar::ReplacementCharacter) : QChar(u' '));
        } else {
            title.append(c);
        }
    }
    return title;
}

} // namespace pellix
