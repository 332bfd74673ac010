#pragma once

#include "commands/plugins/PluginManifestEnums.h"
#include "config/JSONValue.h"

#include <QJsonArray>
#include <QJsonObject>

#include <functional>
#include <optional>

namespace pellix {

/// Reads the members of one JSON object strictly, for the plugin manifest and the plugin process
/// messages: a mandatory member must be present with a value of its type (null is no value), an
/// optional member that is missing or null is absent, unknown keys are ignored. The first failure is
/// kept in the shared error slot and every later read answers a default, so a decoder reads all its
/// members in sequence and checks the slot once at the end.
class StrictJSONReader
{
public:
    /// A value that is not an object fails at once.
    StrictJSONReader(const QJsonValue &value, const JSONCodingPath &path, std::optional<JSONDecodingError> &error);

    bool failed() const { return m_error.has_value(); }
    const JSONCodingPath &path() const { return m_path; }

    QString requiredString(const QString &key);
    std::optional<QString> optionalString(const QString &key);
    bool requiredBool(const QString &key);
    std::optional<qint64> optionalInteger(const QString &key);
    /// Any JSON value, null included; only a missing key fails.
    JSONValue requiredValue(const QString &key);
    /// null counts as absent.
    std::optional<JSONValue> optionalValue(const QString &key);
    std::optional<JSONObject> optionalObject(const QString &key);
    std::optional<QStringList> optionalStringList(const QString &key);

    /// An enumeration member: a text that must be one of the enumeration's raw values.
    template <PluginManifestEnum Enum> std::optional<Enum> requiredEnum(const QString &key)
    {
        const QString raw = requiredString(key);
        return failed() ? std::nullopt : enumValue<Enum>(key, raw);
    }
    template <PluginManifestEnum Enum> std::optional<Enum> optionalEnum(const QString &key)
    {
        const std::optional<QString> raw = optionalString(key);
        return failed() || !raw ? std::nullopt : enumValue<Enum>(key, *raw);
    }

    /// An array member whose elements are decoded by `element` (value, its path, the error slot).
    template <typename T>
    using ElementDecoder
        = std::function<T(const QJsonValue &, const JSONCodingPath &, std::optional<JSONDecodingError> &)>;

    template <typename T> QList<T> requiredArray(const QString &key, const ElementDecoder<T> &element)
    {
        return array<T>(key, element, true).value_or(QList<T>());
    }
    template <typename T> std::optional<QList<T>> optionalArray(const QString &key, const ElementDecoder<T> &element)
    {
        return array<T>(key, element, false);
    }

    /// An optional nested object decoded by `element`; null counts as absent.
    template <typename T> std::optional<T> optionalNested(const QString &key, const ElementDecoder<T> &element)
    {
        const std::optional<QJsonValue> value = member(key, false);
        if (!value)
            return std::nullopt;
        const JSONCodingPath nestedPath = m_path.appendingKey(key);
        T decoded = element(*value, nestedPath, m_error);
        if (failed())
            return std::nullopt;
        return decoded;
    }

    /// The decoder of enumeration elements of an array.
    template <PluginManifestEnum Enum> static ElementDecoder<Enum> enumElements()
    {
        return [](const QJsonValue &value, const JSONCodingPath &path, std::optional<JSONDecodingError> &error) {
            if (!value.isString()) {
                error = JSONDecodingError::typeMismatch(path, QStringLiteral("a string"), value);
                return Enum {};
            }
            const std::optional<Enum> decoded = enumFromRaw<Enum>(value.toString());
            if (!decoded) {
                error = unknownRawValue(path, value.toString(), enumRawValues<Enum>());
                return Enum {};
            }
            return *decoded;
        };
    }

    static JSONDecodingError unknownRawValue(
        const JSONCodingPath &path, const QString &raw, const QStringList &rawValues);

private:
    // Present and not null; a missing key fails only when required.
    std::optional<QJsonValue> member(const QString &key, bool required);
    void fail(JSONDecodingError error);

    template <PluginManifestEnum Enum> std::optional<Enum> enumValue(const QString &key, const QString &raw)
    {
        const std::optional<Enum> decoded = enumFromRaw<Enum>(raw);
        if (!decoded)
            fail(unknownRawValue(m_path.appendingKey(key), raw, enumRawValues<Enum>()));
        return decoded;
    }

    template <typename T>
    std::optional<QList<T>> array(const QString &key, const ElementDecoder<T> &element, bool required)
    {
        const std::optional<QJsonValue> value = member(key, required);
        if (!value)
            return std::nullopt;
        const JSONCodingPath arrayPath = m_path.appendingKey(key);
        if (!value->isArray()) {
            fail(JSONDecodingError::typeMismatch(arrayPath, QStringLiteral("an array"), *value));
            return std::nullopt;
        }
        const QJsonArray elements = value->toArray();
        QList<T> result;
        result.reserve(elements.size());
        for (qsizetype i = 0; i < elements.size(); ++i) {
            const JSONCodingPath elementPath = arrayPath.appendingIndex(i);
            result.append(element(elements.at(i), elementPath, m_error));
            if (failed())
                return std::nullopt;
        }
        return result;
    }

    QJsonObject m_object;
    const JSONCodingPath &m_path;
    std::optional<JSONDecodingError> &m_error;
};

} // namespace pellix
