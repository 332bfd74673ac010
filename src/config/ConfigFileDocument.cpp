/*
 * Turns the configuration file's text into a ConfigFileDocument and back. Reading tries
 * decodeWellFormedConfig first and, when that yields nothing, parses the text in full and lets
 * fromJson build the document or name the first error. Writing first checks that each number can
 * be encoded, then streams the values through PrettyWriter, which appends to one growing buffer
 * and tracks the nesting depth for indentation. toJson builds the same content as a QJson tree,
 * and the two forms have to stay in step: a field added to one belongs in the other too.
 */
#include "config/ConfigFileDocument.h"

#include "config/JSONText.h"
#include "config/WellFormedConfigDecoder.h"

#include <QCborValue>
#include <QChar>
#include <QJsonDocument>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

// Shared by fromJson, toJson and the error paths in encode. PrettyWriter spells both keys out
// itself, so renaming one means changing it there as well.
const QString kItems = u"items"_s;
const QString kPluginSettings = u"pluginSettings"_s;

/// Writes the file's text straight from the values, byte for byte what Qt's writer and
/// prettyJSONText make of toJson(): sorted keys, four spaces per level, "key": value, empty
/// containers as {} and [], Qt's string escapes and number forms. Building the QJson tree first
/// cost most of a save at 10,000 items.
class PrettyWriter
{
public:
    // Resizes rather than reserves, because room() hands out raw pointers into the array and those
    // bytes must lie within its length. How much is really written is counted in m_size.
    explicit PrettyWriter(qsizetype expectedSize) { m_out.resize(expectedSize); }

    // Ends the text and gives the buffer away, so it is called once, after document(). m_size is
    // not reset, which leaves the writer unfit for further use.
    QByteArray take()
    {
        put('\n');
        m_out.truncate(m_size);
        return std::move(m_out);
    }

    // The keys are written in the order of the calls, not sorted here: "items" has to come before
    // "pluginSettings" for the output to match toJson().
    void document(const QList<ConfigItem> &items, const PluginSettings &settings)
    {
        open('{');
        key("items", false);
        // Empty containers bypass open() and close(), which would put line breaks between the
        // brackets.
        if (items.isEmpty()) {
            put("[]");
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
            put("{}");
        } else {
            open('{');
            bool first = true;
            // PluginSettings is a QMap, so walking it already gives the plugin identifiers in
            // sorted order.
            for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
                if (!first)
                    separator();
                first = false;
                string(it.key());
                put(": ");
                object(it.value());
            }
            close('}');
        }
        close('}');
    }

private:
    /// Room for `count` more bytes; the buffer grows by doubling and is cut to size at the end.
    char *room(qsizetype count)
    {
        // Takes the larger of twice the size and the exact need, since one long string can exceed
        // a doubling: with 440 of 448 bytes used, a request for 602 needs 1042, more than 896.
        // Resizing may move the buffer, so a pointer from an earlier call must not be used after
        // the next one.
        if (m_size + count > m_out.size())
            m_out.resize(std::max(m_out.size() * 2, m_size + count));
        char *at = m_out.data() + m_size;
        m_size += count;
        return at;
    }
    void put(char c) { *room(1) = c; }
    void put(const char *text, qsizetype length) { std::memcpy(room(length), text, size_t(length)); }
    void put(const char *text) { put(text, qsizetype(std::strlen(text))); }
    void put(const QByteArray &text) { put(text.constData(), text.size()); }

    void newline()
    {
        // Four spaces per level: at depth 2 this takes 9 bytes, the line break and 8 spaces.
        const qsizetype indent = qsizetype(m_depth) * 4;
        char *at = room(1 + indent);
        *at = '\n';
        std::memset(at + 1, ' ', size_t(indent));
    }
    void open(char bracket)
    {
        put(bracket);
        // The depth rises before the line break so that the first entry is indented one level
        // deeper than the line holding the bracket.
        ++m_depth;
        newline();
    }
    void close(char bracket)
    {
        // The depth falls before the line break, so the closing bracket lines up with the line
        // that opened it.
        --m_depth;
        newline();
        put(bracket);
    }
    void separator()
    {
        put(',');
        newline();
    }
    /// A fixed ASCII key that needs no escaping.
    void key(const char *name, bool separate)
    {
        // False for the first key after open(), which has already started the line; true for later
        // ones, which need the comma.
        if (separate)
            separator();
        put('"');
        put(name);
        put("\": ");
    }

    // Writes the keys in alphabetical order by hand, so a new field must be inserted at its sorted
    // place. A missing action is written as null, while an unset allowsPassthroughPrefix is left
    // out altogether.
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
            put("null");
        }
        if (item.allowsPassthroughPrefix) {
            key("allowsPassthroughPrefix", true);
            put(*item.allowsPassthroughPrefix ? "true" : "false");
        }
        // Written for items in unstatedIDs too, so an id made up while reading becomes a stated
        // one once the document is saved.
        key("id", true);
        uuid(item.id);
        key("isEnabled", true);
        put(item.isEnabled ? "true" : "false");
        key("keys", true);
        if (item.keys.isEmpty()) {
            put("[]");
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
            put("{}");
            return;
        }
        open('{');
        bool first = true;
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            if (!first)
                separator();
            first = false;
            string(it.key());
            put(": ");
            value(it.value());
        }
        close('}');
    }

    // Recurses through array() entries and object(), with m_depth carrying the indentation along.
    // Each pointer is dereferenced only in the case for its own kind.
    void value(const JSONValue &value)
    {
        switch (value.kind()) {
        case JSONValue::Kind::String:
            string(*value.stringIf());
            return;
        case JSONValue::Kind::Bool:
            put(*value.boolIf() ? "true" : "false");
            return;
        case JSONValue::Kind::Number:
            number(*value.numberIf());
            return;
        case JSONValue::Kind::Array: {
            const JSONArray &array = *value.arrayIf();
            if (array.isEmpty()) {
                put("[]");
                return;
            }
            open('[');
            for (qsizetype i = 0; i < array.size(); ++i) {
                if (i > 0)
                    separator();
                // The parameter hides the method of the same name, hence the explicit this.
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
        // Reached by the Null case, which breaks out of the switch where the others return.
        put("null");
    }

    /// The text uuidText() gives, written in place.
    void uuid(const QUuid &id)
    {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        // 32 digits, 4 hyphens and 2 quotes make 38 bytes.
        char *at = room(38);
        *at++ = '"';
        // Writes the highest digit first and moves `at` on through the reference: 0x1A2B with 4
        // digits shifts by 12, 8, 4 and 0 and gives 1A2B.
        const auto hex = [&at](quint64 value, int digits) {
            for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
                *at++ = kDigits[(value >> shift) & 0xF];
        };
        hex(id.data1, 8);
        *at++ = '-';
        hex(id.data2, 4);
        *at++ = '-';
        hex(id.data3, 4);
        *at++ = '-';
        // The fourth group is the first two bytes of data4 joined, so 0x80 and 0x0C become 800C;
        // the other six bytes form the last group.
        hex((quint64(id.data4[0]) << 8) | id.data4[1], 4);
        *at++ = '-';
        for (int i = 2; i < 8; ++i)
            hex(id.data4[i], 2);
        *at = '"';
    }

    void number(double number)
    {
        // Qt keeps a double that is a whole number it can hold exactly as an integer, and writes
        // the two differently ("1000000000000000" against "1e+15"); ask it which one it keeps.
        // A number with a fraction is never one of those; only whole numbers need asking.
        if (std::isfinite(number) && std::trunc(number) != number) {
            put(QByteArray::number(number, 'g', QLocale::FloatingPointShortest));
            return;
        }
        // A whole number such as 2.0 is kept as an integer and written as 2, while 1e300 does not
        // fit one and comes out as 1e+300. The final null is for NaN and infinity, which encode()
        // refuses before the writer runs.
        const QCborValue stored = QCborValue::fromJsonValue(QJsonValue(number));
        if (stored.isInteger())
            put(QByteArray::number(stored.toInteger()));
        else if (std::isfinite(number))
            put(QByteArray::number(number, 'g', QLocale::FloatingPointShortest));
        else
            put("null");
    }

    // Takes a value from 0 to 15 and gives lowercase letters for string escapes, unlike the
    // uppercase digits in uuid().
    static char hexDigit(char16_t value) { return char(value < 10 ? '0' + value : 'a' + value - 10); }

    void string(const QString &text)
    {
        // At most six bytes per UTF-16 unit (an escape), two for the quotes; the unused rest is
        // given back below.
        char *const start = room(text.size() * 6 + 2);
        char *out = start;
        *out++ = '"';
        const auto escape4 = [&out](char16_t unit) {
            *out++ = '\\';
            *out++ = 'u';
            *out++ = hexDigit((unit >> 12) & 0xF);
            *out++ = hexDigit((unit >> 8) & 0xF);
            *out++ = hexDigit((unit >> 4) & 0xF);
            *out++ = hexDigit(unit & 0xF);
        };
        // Works on UTF-16 units and writes UTF-8 directly. No other writer method may be called
        // until the string is finished, as a resize would invalidate `out`.
        const char16_t *at = reinterpret_cast<const char16_t *>(text.utf16());
        const char16_t *end = at + text.size();
        while (at != end) {
            const char16_t unit = *at++;
            if (unit < 0x80) {
                // Printable ASCII goes out as one byte. The slash and 0x7F pass unescaped as well.
                if (unit >= 0x20 && unit != u'"' && unit != u'\\') {
                    *out++ = char(unit);
                    continue;
                }
                switch (unit) {
                case u'"':
                    *out++ = '\\';
                    *out++ = '"';
                    break;
                case u'\\':
                    *out++ = '\\';
                    *out++ = '\\';
                    break;
                case 0x08:
                    *out++ = '\\';
                    *out++ = 'b';
                    break;
                case 0x0C:
                    *out++ = '\\';
                    *out++ = 'f';
                    break;
                case 0x0A:
                    *out++ = '\\';
                    *out++ = 'n';
                    break;
                case 0x0D:
                    *out++ = '\\';
                    *out++ = 'r';
                    break;
                case 0x09:
                    *out++ = '\\';
                    *out++ = 't';
                    break;
                default:
                    escape4(unit);
                    break;
                }
                continue;
            }
            char32_t point = unit;
            // Checking for the end first keeps a high surrogate in last position from reading past
            // the text; it is then handled as a lone one.
            if (QChar::isHighSurrogate(unit) && at != end && QChar::isLowSurrogate(*at)) {
                // D83D and DE00 combine to U+1F600, which the last branch below writes as F0 9F 98
                // 80.
                point = QChar::surrogateToUcs4(unit, *at++);
            } else if (QChar::isSurrogate(unit)) {
                // A lone surrogate has no UTF-8 form; Qt writes it as an escape.
                escape4(unit);
                continue;
            }
            // The branches write all but the last byte, and the line after them adds it for every
            // length. U+00E9 gives C3 here and A9 there.
            if (point < 0x800) {
                *out++ = char(0xC0 | (point >> 6));
            } else if (point < 0x10000) {
                *out++ = char(0xE0 | (point >> 12));
                *out++ = char(0x80 | ((point >> 6) & 0x3F));
            } else {
                *out++ = char(0xF0 | (point >> 18));
                *out++ = char(0x80 | ((point >> 12) & 0x3F));
                *out++ = char(0x80 | ((point >> 6) & 0x3F));
            }
            *out++ = char(0x80 | (point & 0x3F));
        }
        *out++ = '"';
        // Returns what was reserved but not used: a lone U+00E9 reserves 8 bytes and fills 4, so
        // m_size drops by 4 and the next write follows the closing quote directly.
        m_size -= (start + text.size() * 6 + 2) - out;
    }

    QByteArray m_out;
    qsizetype m_size = 0;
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
    // Also fills unstatedIDs with the ids made up for items that state none, which
    // adoptIDsOfUnchangedItems later relies on.
    auto items = ConfigItem::listFromJson(itemsIt.value(), root.appendingKey(kItems), &document.unstatedIDs);
    if (!items)
        return items.error();
    document.items = std::move(items).value();

    const auto settingsIt = object.constFind(kPluginSettings);
    const JSONCodingPath settingsPath = root.appendingKey(kPluginSettings);
    if (settingsIt == object.constEnd())
        return JSONDecodingError::keyNotFound(settingsPath);
    // A null is refused here like any other value that is not an object; only {} stands for no
    // settings.
    if (!settingsIt->isObject())
        return JSONDecodingError::typeMismatch(settingsPath, u"an object"_s, settingsIt.value());
    const QJsonObject settings = settingsIt->toObject();
    // QJsonObject iterates in key order, so with several bad plugins the error names the first by
    // key, not by position in the file.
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
    // No result here is not yet an error: the full parse below decides whether the text is valid
    // and supplies the message.
    if (auto document = decodeWellFormedConfig(data, false))
        return std::move(*document);
    auto parsed = parseJSONText(data);
    if (!parsed)
        return parsed.error();
    return fromJson(parsed.value());
}

QJsonObject ConfigFileDocument::toJson() const
{
    // unstatedIDs is not written, so the output does not show which ids were made up.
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
    // Items are checked in order and before any plugin settings, so the error reported is the
    // first one along that path.
    for (qsizetype i = 0; i < items.size(); ++i)
        if (auto error = items.at(i).checkEncodable(itemsPath.appendingIndex(i)))
            return *error;
    const JSONCodingPath settingsPath = root.appendingKey(kPluginSettings);
    for (auto it = pluginSettings.cbegin(); it != pluginSettings.cend(); ++it)
        if (auto error = JSONValue(it.value()).checkEncodable(settingsPath.appendingKey(it.key())))
            return *error;
    // About 350 bytes per item of the usual shape; the writer grows beyond that when needed.
    PrettyWriter writer(64 + items.size() * 384);
    // Has to follow the checks above, because the writer itself cannot fail and would put null for
    // a number JSON cannot hold.
    writer.document(items, pluginSettings);
    return writer.take();
}

} // namespace pellix
