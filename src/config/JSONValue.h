#pragma once

#include "config/JSONDecodingError.h"

#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <QJsonObject>

#include <optional>
#include <type_traits>
#include <utility>

namespace pellix {

class JSONValue;

/// Integer types that read as JSON numbers; bool and character types are kept out.
template <typename T>
inline constexpr bool kIsCharacterType
    = std::is_same_v<T, char> || std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;
template <typename T>
concept JSONInteger = std::is_integral_v<T> && !std::is_same_v<T, bool> && !kIsCharacterType<T>;

/// A JSON array of free-form values.
using JSONArray = QList<JSONValue>;
/// A JSON object of free-form values. It keeps no meaningful key order: equality ignores order and
/// the file writer sorts keys.
using JSONObject = QMap<QString, JSONValue>;

/// A free-form JSON value: action parameters, plugin settings and plugin messages.
///
/// Unlike QJsonValue, every number is a double (there is no integer case), a boolean never reads
/// as a number or the other way round, and values of different kinds are never equal: the text
/// "1", the number 1 and the boolean true are three different values.
class JSONValue
{
public:
    /// The cases in their fixed order; the order is also the case number fed to the hash.
    enum class Kind { String = 0, Bool = 1, Number = 2, Array = 3, Object = 4, Null = 5 };

    /// null
    JSONValue() = default;
    JSONValue(std::nullptr_t) { }
    JSONValue(QString text)
        : m_kind(Kind::String)
        , m_string(std::move(text))
    { }
    JSONValue(const char16_t *text)
        : JSONValue(QString::fromUtf16(text))
    { }
    JSONValue(bool flag)
        : m_kind(Kind::Bool)
        , m_bool(flag)
    { }
    JSONValue(double number)
        : m_kind(Kind::Number)
        , m_number(number)
    { }
    /// Any integer becomes a number; beyond 2^53 it loses precision, as JSON numbers are doubles here.
    template <JSONInteger Integer>
    JSONValue(Integer number)
        : JSONValue(static_cast<double>(number))
    { }
    JSONValue(JSONArray array);
    JSONValue(JSONObject object);
    /// Guards against a pointer silently becoming a bool.
    JSONValue(const char *) = delete;

    Kind kind() const { return m_kind; }
    bool isString() const { return kind() == Kind::String; }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isNumber() const { return kind() == Kind::Number; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isObject() const { return kind() == Kind::Object; }
    bool isNull() const { return kind() == Kind::Null; }

    /// The payload when the value is of that kind; nullptr otherwise.
    const QString *stringIf() const { return m_kind == Kind::String ? &m_string : nullptr; }
    const bool *boolIf() const { return m_kind == Kind::Bool ? &m_bool : nullptr; }
    const double *numberIf() const { return m_kind == Kind::Number ? &m_number : nullptr; }
    const JSONArray *arrayIf() const;
    const JSONObject *objectIf() const;

    /// The payload, or the fallback when the value is of another kind.
    QString toString(const QString &fallback = {}) const;
    bool toBool(bool fallback = false) const;
    double toDouble(double fallback = 0.0) const;
    JSONArray toArray() const;
    JSONObject toObject() const;

    /// Strict equality: same kind and equal payloads; numbers compare as doubles (0 == -0,
    /// NaN equals nothing); objects compare as key sets with equal values.
    friend bool operator==(const JSONValue &lhs, const JSONValue &rhs);
    friend bool operator!=(const JSONValue &lhs, const JSONValue &rhs) { return !(lhs == rhs); }

    /// The value as one line of plain text for search and matching, never for display:
    /// texts unquoted, booleans "true"/"false", numbers always with a fraction ("5.0") or in
    /// exponent form when very large or small, arrays' elements joined with one space, objects as
    /// "key value" pieces in key order joined with one space, null as the empty text.
    QString flattenedText() const;

    /// Decodes a Qt JSON value. Only QJsonValue::Undefined fails ("Unsupported JSON value").
    static DecodeResult<JSONValue> fromJson(const QJsonValue &value, const JSONCodingPath &path = {});
    /// Parses a JSON text of any top-level value.
    static DecodeResult<JSONValue> fromJsonText(const QByteArray &text);

    /// The plain JSON value. Qt's writer has no form for a NaN or infinite number; use
    /// checkEncodable() first where such a value may appear.
    QJsonValue toJson() const;
    /// Compact JSON text, object keys sorted.
    QByteArray toJsonText() const;

    /// Fails at the first NaN or infinite number, which JSON cannot hold.
    std::optional<JSONEncodingError> checkEncodable(const JSONCodingPath &path = {}) const;

private:
    // Plain members rather than std::variant: GCC's uninitialized-use analysis misfires on a
    // variant of Qt containers, and unused Qt containers cost no allocation.
    Kind m_kind = Kind::Null;
    bool m_bool = false;
    double m_number = 0.0;
    QString m_string;
    QList<JSONValue> m_array;
    QMap<QString, JSONValue> m_object;
};

/// Hash consistent with operator==: 0 and -0 hash alike; objects hash independently of the
/// order their entries were inserted in.
size_t qHash(const JSONValue &value, size_t seed = 0) noexcept;

/// A list of object entries; the form in which entries get a fixed order.
using JSONObjectEntries = QList<std::pair<QString, JSONValue>>;

/// Sorts entries in place, ascending by key in Unicode scalar order of the canonically composed
/// keys (plain byte order for ASCII keys); stable, so equal keys keep their relative order.
void sortJSONObjectEntries(JSONObjectEntries &entries);

/// The key order sortJSONObjectEntries uses: true when lhs sorts before rhs.
bool jsonKeyLessThan(const QString &lhs, const QString &rhs);

/// Plain Qt conversion of a whole object, keys as they are.
QJsonObject toQJsonObject(const JSONObject &object);
DecodeResult<JSONObject> jsonObjectFromJson(const QJsonValue &value, const JSONCodingPath &path = {});

} // namespace pellix

namespace std {
template <> struct hash<pellix::JSONValue>
{
    size_t operator()(const pellix::JSONValue &value) const noexcept { return pellix::qHash(value); }
};
} // namespace std
