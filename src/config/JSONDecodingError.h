#pragma once

#include "config/Result.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

namespace pellix {

/// Where a value sits inside a JSON text, built on the stack while decoding descends; it is only
/// turned into text when a decoding step fails, so successful decoding pays nothing for it.
/// A path node must not outlive its parent.
class JSONCodingPath
{
public:
    JSONCodingPath() = default;

    JSONCodingPath appendingKey(const QString &key) const { return JSONCodingPath(this, key, -1); }
    JSONCodingPath appendingIndex(qsizetype index) const { return JSONCodingPath(this, QString(), index); }

    bool isRoot() const { return m_parent == nullptr; }

    /// "items[2].action.params", with keys that are no plain identifiers quoted:
    /// pluginSettings["core.shell"].mode. The root is "top level".
    QString text() const;

private:
    JSONCodingPath(const JSONCodingPath *parent, QString key, qsizetype index)
        : m_parent(parent)
        , m_key(std::move(key))
        , m_index(index)
    { }

    const JSONCodingPath *m_parent = nullptr;
    QString m_key;
    qsizetype m_index = -1;
};

/// A decoding failure: what went wrong, and the key path of the first value that failed so a
/// user can find it in their file.
struct JSONDecodingError
{
    enum class Kind {
        /// The text is not JSON at all.
        InvalidJSON,
        /// A required key is absent.
        KeyNotFound,
        /// A value has the wrong JSON type (null included).
        TypeMismatch,
        /// A value has the right JSON type but not an allowed value (an unknown item type, no UUID).
        DataCorrupted,
    };

    Kind kind = Kind::DataCorrupted;
    /// The key path as text ("items[2].type"); for InvalidJSON the line and column.
    QString path;
    /// What is wrong at that place.
    QString detail;

    /// "items[2].type: \"folder\" is neither \"group\" nor \"action\"".
    QString description() const;

    bool operator==(const JSONDecodingError &) const = default;

    static JSONDecodingError keyNotFound(const JSONCodingPath &path);
    /// `expected` names the JSON type wanted ("a string", "an object").
    static JSONDecodingError typeMismatch(const JSONCodingPath &path, const QString &expected, const QJsonValue &found);
    static JSONDecodingError dataCorrupted(const JSONCodingPath &path, const QString &detail);
    /// A parse failure of Qt's reader at the given byte offset of `data`.
    static JSONDecodingError invalidJSON(const QByteArray &data, int offset, const QString &reason);
};

template <typename T> using DecodeResult = Result<T, JSONDecodingError>;

/// An encoding failure; JSON can hold no NaN or infinite number.
struct JSONEncodingError
{
    QString path;
    QString detail;

    QString description() const;
};

/// The JSON type name of a value as used in messages ("a number", "null").
QString jsonTypeDescription(const QJsonValue &value);

/// Parses a JSON text of any top-level value (Qt's document reader only takes objects and arrays).
DecodeResult<QJsonValue> parseJSONText(const QByteArray &data);

} // namespace pellix
