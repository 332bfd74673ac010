#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace pellix {

/// The one set of rules that decides which texts are JSON (RFC 8259), for every reader of JSON
/// text here: Qt's reader alone takes more (any escape such as "\d" with its backslash dropped,
/// control characters in strings, "1." and ".1") and less (a number too small for a double).
///
/// Strings hold no control character, only the escapes \" \\ \/ \b \f \n \r \t and \uXXXX, and
/// strict UTF-8; a \u escape of a lone surrogate is allowed, as the grammar allows it. Numbers are
/// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?; one too large for a double is refused, one too
/// small reads as zero. Space is space, tab, line feed and carriage return. Any value may stand at
/// the top, alone.
struct JSONSyntaxError
{
    /// Byte offset of the first byte that breaks the rules.
    qsizetype offset = 0;
    QString reason;
};

struct JSONSyntaxCheck
{
    std::optional<JSONSyntaxError> error;
    /// Where the text holds numbers that are valid but read as zero because they are too small
    /// for a double (1E-999); Qt's reader refuses them, so they are handed to it as zeros.
    struct Span
    {
        qsizetype offset;
        qsizetype length;
        bool negative;
    };
    QList<Span> underflows;
};

JSONSyntaxCheck checkJSONSyntax(QByteArrayView text);

/// The value of a number token that follows the grammar above: nullopt when it is beyond the
/// range of a double, zero (with its sign) when it is too small for one. Locale-independent.
std::optional<double> jsonNumberValue(const char *begin, const char *end);

/// The length of the strict UTF-8 sequence of a non-ASCII character at `at` (2 to 4), or 0 when
/// none starts there: no overlong forms, no encoded surrogates, nothing past U+10FFFF.
int strictUTF8SequenceLength(const char *at, const char *end);

/// `text` with each span replaced by 0 (or -0).
QByteArray replacingUnderflows(QByteArrayView text, const QList<JSONSyntaxCheck::Span> &underflows);

} // namespace pellix
