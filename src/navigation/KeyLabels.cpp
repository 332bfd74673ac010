/*
 * Produces key-cap text along two paths, one for plain names and one for binding tokens. Both give
 * return and escape fixed spellings and share one rule for the rest: a single character is
 * uppercased, longer text keeps its case.
 */
#include "navigation/KeyLabels.h"

#include "config/KeyTokenCodec.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace pellix {

namespace {

using namespace Qt::StringLiterals;

/// One user-perceived character, however many code units it takes.
bool isSingleCharacter(const QString &text)
{
    if (text.isEmpty())
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // An "e" followed by a combining accent is two code units, but the first boundary is at 2, the
    // full size, so it counts as one character.
    return finder.toNextBoundary() == text.size();
}

QString uppercaseIfSingle(const QString &key)
{
    return isSingleCharacter(key) ? key.toUpper() : key;
}

} // namespace

QString normalizeKeyLabel(const QString &name)
{
    const QString lowered = name.toLower();
    if (lowered == u"esc" || lowered == u"escape")
        return u"ESC"_s;
    if (lowered == u"enter" || lowered == u"return")
        return u"Enter"_s;
    return uppercaseIfSingle(name);
}

QString displayKeyLabel(const std::optional<QString> &token, const QString &fallback)
{
    if (!token || token->isEmpty())
        return normalizeKeyLabel(fallback);
    if (*token == u"return" || *token == u"enter")
        return u"Enter"_s;
    if (*token == u"escape" || *token == u"esc")
        return u"ESC"_s;
    const QStringList pieces = token->split(u'+', Qt::SkipEmptyParts);
    // A lone "+" splits into no pieces, so the whole token is used.
    return uppercaseIfSingle(KeyTokenCodec::displayToken(pieces.isEmpty() ? *token : pieces.last()));
}

} // namespace pellix
