#include "config/ConfigFileDocument.h"

#include "config/JSONText.h"

#include <QCborValue>
#include <QChar>
#include <QJsonDocument>
#include <QLocale>

#include <cmath>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

const QString kItems = u"items"_s;
const QString kPluginSettings = u"pluginSettings"_s;

/// Writes the file's text straight from the values, byte for byte what Qt's writer and
/// prettyJSONText make of toJson(): sorted keys, four spaces per level, "key": value, empty
/// containers as {} and [], Qt's string escapes and number forms. Building the QJson tree first
/// cost most of a save at 10,000 items.
class PrettyWriter
{
public:
    explicit PrettyWriter(qsizetype expectedSize) { m_out.reserve(expectedSize); }

    QByteArray take()
    {
        m_out += '\n';
        return std::move(m_out);
    }

    void document(const QList<ConfigItem> &items, const PluginSettings &settings)
    {
        open('{');
        key("items", false);
        if (items.isEmpty()) {
            m_out += "[]";
        } else {
            open('[');
            for (qsizetype i = 0; i < items.size(); ++i) {
                if (i > 0)
                    separator();
                item(items.at(i));
            }
            close(']');
        }
        separator();
        key("pluginSettings", false);
        if (settings.isEmpty()) {
            m_out += "{}";
        } else {
            open('{');
            bool first = true;
            for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
                if (!first)
                    separator();
                first = false;
                string(it.key());
                m_out += ": ";
                object(it.value());
            }
            close('}');
        }
        close('}');
    }

private:
    void newline()
    {
        m_out += '\n';
        m_out.append(qsizetype(m_depth) * 4, ' ');
    }
    void open(char bracket)
    {
        m_out += bracket;
        ++m_depth;
        newline();
    }
    void close(char bracket)
    {
        --m_depth;
        newline();
        m_out += bracket;
    }
    void separator()
    {
        m_out += ',';
        newline();
    }
    /// A fixed ASCII key that needs no escaping.
    void key(const char *name, bool separate)
    {
        if (separate)
            separator();
        m_out += '"';
        m_out += name;
        m_out += "\": ";
    }

    void item(const ConfigItem &item)
    {
        open('{');
        key("action", false);
        if (item.action) {
            open('{');
            key("actionID", false);
            string(item.action->actionID);
            key("params", true);
            object(item.action->params);
            key("pluginID", true);
            string(item.action->pluginID);
            close('}');
        } else {
            m_out += "null";
        }
        if (item.allowsPassthroughPrefix) {
            key("allowsPassthroughPrefix", true);
            m_out += *item.allowsPassthroughPrefix ? "true" : "false";
        }
        key("id", true);
        string(uuidText(item.id));
        key("isEnabled", true);
        m_out += item.isEnabled ? "true" : "false";
        key("keys", true);
        if (item.keys.isEmpty()) {
            m_out += "[]";
        } else {
            open('[');
            for (qsizetype i = 0; i < item.keys.size(); ++i) {
                if (i > 0)
                    separator();
                string(item.keys.at(i));
            }
            close(']');
        }
        key("name", true);
        string(item.name);
        key("type", true);
        string(itemTypeRawValue(item.type));
        close('}');
    }

    void object(const JSONObject &entries)
    {
        if (entries.isEmpty()) {
            m_out += "{}";
            return;
        }
        open('{');
        bool first = true;
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            if (!first)
                separator();
            first = false;
            string(it.key());
            m_out += ": ";
            value(it.value());
        }
        close('}');
    }

    void value(const JSONValue &value)
    {
        switch (value.kind()) {
        case JSONValue::Kind::String:
            string(*value.stringIf());
            return;
        case JSONValue::Kind::Bool:
            m_out += *value.boolIf() ? "true" : "false";
            return;
        case JSONValue::Kind::Number:
            number(*value.numberIf());
            return;
        case JSONValue::Kind::Array: {
            const JSONArray &array = *value.arrayIf();
            if (array.isEmpty()) {
                m_out += "[]";
                return;
            }
            open('[');
            for (qsizetype i = 0; i < array.size(); ++i) {
                if (i > 0)
                    separator();
                this->value(array.at(i));
            }
            close(']');
            return;
        }
        case JSONValue::Kind::Object:
            object(*value.objectIf());
            return;
        case JSONValue::Kind::Null:
            break;
        }
        m_out += "null";
    }

    void number(double number)
    {
        // Qt keeps a double that is a whole number it can hold exactly as an integer, and writes
        // the two differently ("1000000000000000" against "1e+15"); ask it which one it keeps.
        const QCborValue stored = QCborValue::fromJsonValue(QJsonValue(number));
        if (stored.isInteger())
            m_out += QByteArray::number(stored.toInteger());
        else if (std::isfinite(number))
            m_out += QByteArray::number(number, 'g', QLocale::FloatingPointShortest);
        else
            m_out += "null";
    }

    static char hexDigit(char16_t value) { return char(value < 10 ? '0' + value : 'a' + value - 10); }

    void string(const QString &text)
    {
        m_out += '"';
        const char16_t *at = reinterpret_cast<const char16_t *>(text.utf16());
        const char16_t *end = at + text.size();
        while (at != end) {
            const char16_t unit = *at++;
            if (unit < 0x80) {
                if (unit >= 0x20 && unit != u'"' && unit != u'\\') {
                    m_out += char(unit);
                    continue;
                }
                m_out += '\\';
                switch (unit) {
                case u'"':
                    m_out += '"';
                    break;
                case u'\\':
                    m_out += '\\';
                    break;
                case 0x08:
                    m_out += 'b';
                    break;
                case 0x0C:
                    m_out += 'f';
                    break;
                case 0x0A:
                    m_out += 'n';
                    break;
                case 0x0D:
                    m_out += 'r';
                    break;
                case 0x09:
                    m_out += 't';
                    break;
                default:
                    m_out += "u00";
                    m_out += hexDigit(unit >> 4);
                    m_out += hexDigit(unit & 0xF);
                    break;
                }
                continue;
            }
            char32_t point = unit;
            if (QChar::isHighSurrogate(unit) && at != end && QChar::isLowSurrogate(*at)) {
                point = QChar::surrogateToUcs4(unit, *at++);
            } else if (QChar::isSurrogate(unit)) {
                // A lone surrogate has no UTF-8 form; Qt writes it as an escape.
                m_out += "\\u";
                m_out += hexDigit((unit >> 12) & 0xF);
                m_out += hexDigit((unit >> 8) & 0xF);
                m_out += hexDigit((unit >> 4) & 0xF);
                m_out += hexDigit(unit & 0xF);
                continue;
            }
            if (point < 0x800) {
                m_out += char(0xC0 | (point >> 6));
            } else if (point < 0x10000) {
                m_out += char(0xE0 | (point >> 12));
                m_out += char(0x80 | ((point >> 6) & 0x3F));
            } else {
                m_out += char(0xF0 | (point >> 18));
                m_out += char(0x80 | ((point >> 12) & 0x3F));
                m_out += char(0x80 | ((point >> 6) & 0x3F));
            }
            m_out += char(0x80 | (point & 0x3F));
        }
        m_out += '"';
    }

    QByteArray m_out;
    int m_depth = 0;
};

} // namespace

DecodeResult<ConfigFileDocument> ConfigFileDocument::fromJson(const QJsonValue &value)
{
    const JSONCodingPath root;
    if (!value.isObject())
        return JSONDecodingError::typeMismatch(root, u"an object with \"items\" and \"pluginSettings\""_s, value);
    const QJsonObject object = value.toObject();

    ConfigFileDocument document;
    const auto itemsIt = object.constFind(kItems);
    if (itemsIt == object.constEnd())
        return JSONDecodingError::keyNotFound(root.appendingKey(kItems));
    auto items = ConfigItem::listFromJson(itemsIt.value(), root.appendingKey(kItems));
    if (!items)
        return items.error();
    document.items = std::move(items).value();

    const auto settingsIt = object.constFind(kPluginSettings);
    const JSONCodingPath settingsPath = root.appendingKey(kPluginSettings);
    if (settingsIt == object.constEnd())
        return JSONDecodingError::keyNotFound(settingsPath);
    if (!settingsIt->isObject())
        return JSONDecodingError::typeMismatch(settingsPath, u"an object"_s, settingsIt.value());
    const QJsonObject settings = settingsIt->toObject();
    for (auto it = settings.constBegin(); it != settings.constEnd(); ++it) {
        const QString pluginID = it.key();
        auto entries = jsonObjectFromJson(it.value(), settingsPath.appendingKey(pluginID));
        if (!entries)
            return entries.error();
        document.pluginSettings.insert(pluginID, std::move(entries).value());
    }
    return document;
}

DecodeResult<ConfigFileDocument> ConfigFileDocument::decode(const QByteArray &data)
{
    auto parsed = parseJSONText(data);
    if (!parsed)
        return parsed.error();
    return fromJson(parsed.value());
}

QJsonObject ConfigFileDocument::toJson() const
{
    QJsonObject settings;
    for (auto it = pluginSettings.cbegin(); it != pluginSettings.cend(); ++it)
        settings.insert(it.key(), toQJsonObject(it.value()));
    QJsonObject object;
    object.insert(kItems, ConfigItem::listToJson(items));
    object.insert(kPluginSettings, settings);
    return object;
}

Result<QByteArray, JSONEncodingError> ConfigFileDocument::encode() const
{
    // Qt's writer would silently turn a NaN or infinity into something else; refuse instead.
    const JSONCodingPath root;
    const JSONCodingPath itemsPath = root.appendingKey(kItems);
    for (qsizetype i = 0; i < items.size(); ++i)
        if (auto error = items.at(i).checkEncodable(itemsPath.appendingIndex(i)))
            return *error;
    const JSONCodingPath settingsPath = root.appendingKey(kPluginSettings);
    for (auto it = pluginSettings.cbegin(); it != pluginSettings.cend(); ++it)
        if (auto error = JSONValue(it.value()).checkEncodable(settingsPath.appendingKey(it.key())))
            return *error;
    // About 350 bytes per item of the usual shape; the writer grows beyond that when needed.
    PrettyWriter writer(64 + items.size() * 384);
    writer.document(items, pluginSettings);
    return writer.take();
}

} // namespace pellix
