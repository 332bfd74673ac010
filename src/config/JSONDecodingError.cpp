/*
 * Parses JSON text into a Qt value and words JSON failures for the user. parseJSONText has
 * checkJSONSyntax judge the text before Qt builds the value, and reports a failure by line and
 * column. Failures inside a parsed value carry a key path instead, which JSONCodingPath::text
 * assembles by following parent pointers. The static makers turn the path into text at once, so an
 * error holds no pointer to a path node.
 */
#include "config/JSONDecodingError.h"

#include "config/JSONSyntax.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <vector>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

// Accepts ASCII letters, underscores and, after the first character, digits: "a2" is plain, while
// "2a", "core.shell" and the empty key are not.
bool isPlainIdentifier(const QString &key)
{
    if (key.isEmpty())
        return false;
    for (qsizetype i = 0; i < key.size(); ++i) {
        const QChar c = key.at(i);
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
        const bool digit = c >= u'0' && c <= u'9';
        if (!letter && !(digit && i > 0))
            return false;
    }
    return true;
}

QString quoted(const QString &text)
{
    QString escaped = text;
    // Backslashes go first; otherwise the ones added before quotes would be doubled too.
    escaped.replace(u"\\"_s, u"\\\\"_s).replace(u"\""_s, u"\\\""_s);
    return u"\""_s + escaped + u"\""_s;
}

} // namespace

QString JSONCodingPath::text() const
{
    std::vector<const JSONCodingPath *> chain;
    // Collects nodes from the leaf upwards and stops before the root, which has neither key nor
    // index.
    for (const JSONCodingPath *node = this; node && node->m_parent; node = node->m_parent)
        chain.push_back(node);
    if (chain.empty())
        return u"top level"_s;

    QString result;
    // Walks the chain backwards, so the outermost step is written first.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const JSONCodingPath *node = *it;
        // Key nodes carry index -1, so an empty key is still told apart from an array element.
        if (node->m_index >= 0) {
            result += u'[' + QString::number(node->m_index) + u']';
        } else if (isPlainIdentifier(node->m_key)) {
            // No dot at the start: "items", then index 2, then "type" become items[2].type.
            if (!result.isEmpty())
                result += u'.';
            result += node->m_key;
        } else {
            result += u'[' + quoted(node->m_key) + u']';
        }
    }
    return result;
}

QString JSONDecodingError::description() const
{
    return path + u": "_s + detail;
}

JSONDecodingError JSONDecodingError::keyNotFound(const JSONCodingPath &path)
{
    return { Kind::KeyNotFound, path.text(), u"required key is missing"_s };
}

JSONDecodingError JSONDecodingError::typeMismatch(
    const JSONCodingPath &path, const QString &expected, const QJsonValue &found)
{
    return { Kind::TypeMismatch, path.text(), u"expected "_s + expected + u", found "_s + jsonTypeDescription(found) };
}

JSONDecodingError JSONDecodingError::dataCorrupted(const JSONCodingPath &path, const QString &detail)
{
    return { Kind::DataCorrupted, path.text(), detail };
}

JSONDecodingError JSONDecodingError::invalidJSON(const QByteArray &data, int offset, const QString &reason)
{
    // Qt reports a byte offset; users look for lines and columns.
    const qsizetype end = qBound(qsizetype(0), qsizetype(offset), data.size());
    int line = 1;
    int column = 1;
    for (qsizetype i = 0; i < end; ++i) {
        if (data.at(i) == '\n') {
            ++line;
            column = 1;
        } else if ((static_cast<unsigned char>(data.at(i)) & 0xC0) != 0x80) {
            // UTF-8 continuation bytes (binary 10xxxxxx) are not counted, so a two-byte "é"
            // advances the column by one.
            ++column;
        }
    }
    return { Kind::InvalidJSON, u"line "_s + QString::number(line) + u", column "_s + QString::number(column),
        u"not valid JSON ("_s + reason + u")"_s };
}

QString JSONEncodingError::description() const
{
    return path + u": "_s + detail;
}

QString jsonTypeDescription(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return u"null"_s;
    case QJsonValue::Bool:
        return u"a boolean"_s;
    case QJsonValue::Double:
        return u"a number"_s;
    case QJsonValue::String:
        return u"a string"_s;
    case QJsonValue::Array:
        return u"an array"_s;
    case QJsonValue::Object:
        return u"an object"_s;
    case QJsonValue::Undefined:
        break;
    }
    // Reached for Undefined, which is what Qt returns when an object lacks the key looked up.
    return u"no value"_s;
}

// Each failure returned here is of kind InvalidJSON, and its position is counted without a leading
// byte-order mark.
DecodeResult<QJsonValue> parseJSONText(const QByteArray &data)
{
    // Some editors start UTF-8 files with a byte-order mark; it is no part of the JSON value.
    QByteArray text = data.startsWith("\xEF\xBB\xBF") ? data.mid(3) : data;
    // What is JSON is decided here, the same for every reader; Qt's reader only builds the value.
    const JSONSyntaxCheck syntax = checkJSONSyntax(text);
    if (syntax.error)
        return JSONDecodingError::invalidJSON(text, int(syntax.error->offset), syntax.error->reason);
    if (!syntax.underflows.isEmpty())
        text = replacingUnderflows(text, syntax.underflows);
    // Finds the first character after JSON whitespace, which shows whether the top value is an
    // object or array.
    qsizetype first = 0;
    while (first < text.size() && QByteArrayView(" \t\r\n").contains(text.at(first)))
        ++first;
    const bool container = first < text.size() && (text.at(first) == '{' || text.at(first) == '[');

    QJsonParseError error {};
    if (container) {
        const QJsonDocument document = QJsonDocument::fromJson(text, &error);
        if (error.error != QJsonParseError::NoError)
            return JSONDecodingError::invalidJSON(text, error.offset, error.errorString());
        if (document.isArray())
            return QJsonValue(document.array());
        return QJsonValue(document.object());
    }

    // Qt's reader only accepts an object or an array at the top; wrap a lone value in a list.
    const QByteArray wrapped = '[' + text + ']';
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    // The added bracket shifts Qt's offsets by one, so one is taken off, but never below 0.
    if (error.error != QJsonParseError::NoError)
        return JSONDecodingError::invalidJSON(text, qMax(0, error.offset - 1), error.errorString());
    const QJsonArray array = document.array();
    // In brackets, an empty text would become an empty list and "1, 2" a list of two; neither is a
    // single value.
    if (array.size() != 1)
        return JSONDecodingError::invalidJSON(text, int(first), u"expected one JSON value"_s);
    return array.at(0);
}

} // namespace pellix
