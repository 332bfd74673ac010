/*
 * Reads typed members out of one JSON object and reports trouble through an error slot that the
 * caller owns. Apart from requiredValue, the readers get their value from member(), which settles
 * missing and null members, and then check or convert the type; fail() records what went wrong.
 * Once the slot is filled, further reads return an empty or default value without looking at the
 * object, so results count only if the slot is still empty at the end.
 */
#include "commands/plugins/StrictJSONReader.h"

#include <QVariant>

#include <cmath>

using namespace Qt::StringLiterals;

namespace pellix {

// The path and the slot are held by reference, so both must outlive the reader. For a non-object
// m_object stays empty, but the filled slot stops later reads before they could report a missing
// key.
StrictJSONReader::StrictJSONReader(
    const QJsonValue &value, const JSONCodingPath &path, std::optional<JSONDecodingError> &error)
    : m_path(path)
    , m_error(error)
{
    if (value.isObject())
        m_object = value.toObject();
    else
        fail(JSONDecodingError::typeMismatch(path, u"an object"_s, value));
}

void StrictJSONReader::fail(JSONDecodingError error)
{
    if (!m_error)
        m_error = std::move(error);
}

std::optional<QJsonValue> StrictJSONReader::member(const QString &key, bool required)
{
    if (failed())
        return std::nullopt;
    const auto it = m_object.constFind(key);
    if (it == m_object.constEnd()) {
        if (required)
            fail(JSONDecodingError::keyNotFound(m_path.appendingKey(key)));
        return std::nullopt;
    }
    const QJsonValue value = *it;
    // Null is absent for an optional member; for a required one it is a type mismatch, not a
    // missing key.
    if (value.isNull()) {
        if (required)
            fail(JSONDecodingError::typeMismatch(m_path.appendingKey(key), u"a value"_s, value));
        return std::nullopt;
    }
    return value;
}

QString StrictJSONReader::requiredString(const QString &key)
{
    // No value here means member() has already filled the slot, so the empty string needs no error
    // of its own.
    const std::optional<QJsonValue> value = member(key, true);
    if (!value)
        return {};
    if (!value->isString()) {
        fail(JSONDecodingError::typeMismatch(m_path.appendingKey(key), u"a string"_s, *value));
        return {};
    }
    return value->toString();
}

std::optional<QString> StrictJSONReader::optionalString(const QString &key)
{
    const std::optional<QJsonValue> value = member(key, false);
    if (!value)
        return std::nullopt;
    if (!value->isString()) {
        fail(JSONDecodingError::typeMismatch(m_path.appendingKey(key), u"a string"_s, *value));
        return std::nullopt;
    }
    return value->toString();
}

bool StrictJSONReader::requiredBool(const QString &key)
{
    const std::optional<QJsonValue> value = member(key, true);
    if (!value)
        return false;
    if (!value->isBool()) {
        fail(JSONDecodingError::typeMismatch(m_path.appendingKey(key), u"a boolean"_s, *value));
        return false;
    }
    return value->toBool();
}

std::optional<qint64> StrictJSONReader::optionalInteger(const QString &key)
{
    const std::optional<QJsonValue> value = member(key, false);
    if (!value)
        return std::nullopt;
    if (!value->isDouble()) {
        fail(JSONDecodingError::typeMismatch(m_path.appendingKey(key), u"an integer"_s, *value));
        return std::nullopt;
    }
    // Qt keeps integers that fit exactly; anything else arrives as a double and must be integral.
    const QVariant variant = value->toVariant();
    // Taken before any conversion to double, which would round 9007199254740993 to
    // 9007199254740992.
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    const double number = value->toDouble();
    // The upper bound is exclusive: 2^63 is exact as a double but one more than qint64 can hold,
    // while -2^63 fits. 3.0 gives 3 and 1.5 fails.
    if (std::trunc(number) == number && number >= -0x1p63 && number < 0x1p63)
        return static_cast<qint64>(number);
    fail(JSONDecodingError::dataCorrupted(
        m_path.appendingKey(key), u"the number "_s + QString::number(number) + u" is not a 64-bit integer"_s));
    return std::nullopt;
}

JSONValue StrictJSONReader::requiredValue(const QString &key)
{
    // member() would refuse a null, which is a legal value here, so its checks for an earlier
    // failure and a missing key are repeated.
    if (failed())
        return {};
    const auto it = m_object.constFind(key);
    if (it == m_object.constEnd()) {
        fail(JSONDecodingError::keyNotFound(m_path.appendingKey(key)));
        return {};
    }
    const JSONCodingPath valuePath = m_path.appendingKey(key);
    DecodeResult<JSONValue> decoded = JSONValue::fromJson(*it, valuePath);
    if (!decoded) {
        fail(decoded.error());
        return {};
    }
    return std::move(decoded).value();
}

std::optional<JSONValue> StrictJSONReader::optionalValue(const QString &key)
{
    const std::optional<QJsonValue> value = member(key, false);
    if (!value)
        return std::nullopt;
    const JSONCodingPath valuePath = m_path.appendingKey(key);
    DecodeResult<JSONValue> decoded = JSONValue::fromJson(*value, valuePath);
    if (!decoded) {
        fail(decoded.error());
        return std::nullopt;
    }
    return std::move(decoded).value();
}

std::optional<JSONObject> StrictJSONReader::optionalObject(const QString &key)
{
    const std::optional<QJsonValue> value = member(key, false);
    if (!value)
        return std::nullopt;
    const JSONCodingPath valuePath = m_path.appendingKey(key);
    DecodeResult<JSONObject> decoded = jsonObjectFromJson(*value, valuePath);
    if (!decoded) {
        fail(decoded.error());
        return std::nullopt;
    }
    return std::move(decoded).value();
}

std::optional<QStringList> StrictJSONReader::optionalStringList(const QString &key)
{
    const std::optional<QList<QString>> list = optionalArray<QString>(
        key, [](const QJsonValue &value, const JSONCodingPath &path, std::optional<JSONDecodingError> &error) {
            // The lambda writes the slot directly, which overwrites nothing: array() calls it only
            // while the slot is empty and drops the list once it is filled.
            if (!value.isString())
                error = JSONDecodingError::typeMismatch(path, u"a string"_s, value);
            return value.toString();
        });
    if (!list)
        return std::nullopt;
    return QStringList(*list);
}

// Raw "x" with the values a and b reads: "x" is not one of "a", "b".
JSONDecodingError StrictJSONReader::unknownRawValue(
    const JSONCodingPath &path, const QString &raw, const QStringList &rawValues)
{
    return JSONDecodingError::dataCorrupted(
        path, u"\""_s + raw + u"\" is not one of \""_s + rawValues.join(u"\", \""_s) + u"\""_s);
}

} // namespace pellix
