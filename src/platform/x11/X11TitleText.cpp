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
    enum class Kind { Ascii, Latin1, Converted, Unreadable };
    Kind kind = Kind::Unreadable;
    const char *converter = nullptr;
    /// JIS X 0201 katakana: EUC-JP writes each of its bytes after a single shift.
    bool singleShift = false;
};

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
        static const std::pair<char, const char *> kLatin[] = { { 'B', "ISO-8859-2" }, { 'C', "ISO-8859-3" },
            { 'D', "ISO-8859-4" }, { 'F', "ISO-8859-7" }, { 'G', "ISO-8859-6" }, { 'H', "ISO-8859-8" },
            { 'L', "ISO-8859-5" }, { 'M', "ISO-8859-9" }, { 'b', "ISO-8859-15" } };
        if (final == 'A')
            return std::pair { CharacterSet { Kind::Latin1 }, true };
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
/// designate other sets to either half (the ISO 8859 sets, JIS X 0201 katakana, GB 2312, JIS X 0208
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
