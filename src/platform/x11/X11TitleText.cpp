#include "platform/x11/X11TitleText.h"

#include <QStringDecoder>

namespace pellix {

namespace {

bool isBidiControl(char16_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F
        || c == 0x061C;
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
