#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace pellix {

/// How the bytes of a window title property are encoded.
enum class X11TitleEncoding {
    Utf8,
    Latin1,
    /// COMPOUND_TEXT, as Xlib clients write it: ASCII and Latin-1, the other character sets
    /// escape sequences designate (ISO 8859, JIS X 0201, GB 2312, JIS X 0208, KS C 5601) and UTF-8
    /// segments between ESC % G and ESC % @; characters of sets not listed are not read.
    CompoundText,
    /// Any other type: only its ASCII bytes are read.
    Other,
};

/// The longest title kept, in UTF-16 units.
inline constexpr qsizetype kMaximumWindowTitleLength = 512;
/// The most bytes read of a title property.
inline constexpr quint32 kMaximumWindowTitleBytes = 4096;

/// Decodes a title that another client wrote. Titles are untrusted: UTF-8 that does not decode
/// gives absent (the caller falls back to the next property), an incomplete sequence at the end
/// of a truncated read is dropped, control characters become blanks, bidirectional overrides are
/// removed, and the text is cut at `kMaximumWindowTitleLength` without splitting a character.
/// An empty property gives empty text.
std::optional<QString> decodeX11WindowTitle(const QByteArray &bytes, X11TitleEncoding encoding);

} // namespace pellix
