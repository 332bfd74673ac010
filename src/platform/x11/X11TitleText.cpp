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

/// COMPOUND_TEXT: its left half starts as ASCII and its right half as Latin-1; escape sequences
/// designate other sets (read as ASCII on the left, unreadable on the right) or open a UTF-8
/// segment; control sequences only mark the writing direction.
QString decodeCompoundText(const QByteArray &bytes)
{
    QString decoded;
    decoded.reserve(bytes.size());
    bool rightIsLatin1 = true;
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
            } else if (sequence.startsWith('-') || sequence.startsWith('.') || sequence.startsWith("$)")
                || sequence.startsWith("$-")) {
                rightIsLatin1 = sequence == "-A";
            }
            continue;
        }
        if (byte < 0x80)
            decoded.append(QChar(char16_t(byte)));
        else if (byte >= 0xA0 && rightIsLatin1)
            decoded.append(QChar(char16_t(byte)));
        else
            decoded.append(QChar(QChar::ReplacementCharacter));
        ++i;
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
