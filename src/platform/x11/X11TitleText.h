#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace pellix {

/// How the bytes of a window title property are encoded.
enum class X11TitleEncoding {
    Utf8,
    Latin1,
    /// COMPOUND_TEXT, as Xlib clients in a non-UTF-8 locale write it: ASCII and Latin-1, with
    /// UTF-8 segments between ESC % G and ESC % @; characters of other character sets are not read.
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
