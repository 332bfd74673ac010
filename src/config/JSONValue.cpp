/*
 * Implements the free-form JSON value: reading its payload, comparing, hashing, flattening to
 * search text, and converting to and from Qt's JSON types. Most operations switch on the kind and
 * recurse into arrays and objects, so nesting depth costs native stack. Decoding and the
 * encodability check carry a path that grows with each level, and stop at the first error.
 * Equality and hashing have to change together, because equal values must hash alike. Flattened
 * objects use their own key order, which can differ from the order of the map that holds the
 * entries.
 */
#include "config/JSONValue.h"

#include "config/DecodingStringPool.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>

using namespace Qt::StringLiterals;

namespace pellix {

JSONValue::JSONValue(JSONArray array)
    : m_kind(Kind::Array)
    , m_array(std::move(array))
{ }

JSONValue::JSONValue(JSONObject object)
    : m_kind(Kind::Object)
    , m_object(std::move(object))
{ }

// The pointer leads to this value's own member, so it must not be used after the value is
// destroyed or assigned to.
const JSONArray *JSONValue::arrayIf() const
{
    return m_kind == Kind::Array ? &m_array : nullptr;
}

const JSONObject *JSONValue::objectIf() const
{
    return m_kind == Kind::Object ? &m_object : nullptr;
}

// Kinds are not converted: the number 5 yields the fallback, not the text "5". The other fallback
// readers work the same way.
QString JSONValue::toString(const QString &fallback) const
{
    const QString *text = stringIf();
    return text ? *text : fallback;
}

bool JSONValue::toBool(bool fallback) const
{
    const bool *flag = boolIf();
    return flag ? *flag : fallback;
}

double JSONValue::toDouble(double fallback) const
{
    const double *number = numberIf();
    return number ? *number : fallback;
}

// The copy shares its data with this value until one of them is modified, so returning it by value
// is cheap.
JSONArray JSONValue::toArray() const
{
    const JSONArray *array = arrayIf();
    return array ? *array : JSONArray();
}

JSONObject JSONValue::toObject() const
{
    const JSONObject *object = objectIf();
    return object ? *object : JSONObject();
}

bool operator==(const JSONValue &lhs, const JSONValue &rhs)
{
    // Equal kinds also guarantee that the pointers dereferenced below are not null.
    if (lhs.kind() != rhs.kind())
        return false;
    switch (lhs.kind()) {
    case JSONValue::Kind::String:
        return *lhs.stringIf() == *rhs.stringIf();
    case JSONValue::Kind::Bool:
        return *lhs.boolIf() == *rhs.boolIf();
    case JSONValue::Kind::Number:
        return *lhs.numberIf() == *rhs.numberIf();
    case JSONValue::Kind::Array: {
        // Qt's container equality treats shared data as equal without comparing elements, which
        // would make an array holding NaN equal to itself; compare element by element instead.
        const JSONArray &a = *lhs.arrayIf();
        const JSONArray &b = *rhs.arrayIf();
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (!(a.at(i) == b.at(i)))
                return false;
        return true;
    }
    case JSONValue::Kind::Object: {
        const JSONObject &a = *lhs.objectIf();
        const JSONObject &b = *rhs.objectIf();
        // The loop below tests only the first iterator against its end, so the sizes must match or
        // the second could run past its own.
        if (a.size() != b.size())
            return false;
        // Both maps are sorted by key, so equal key sets line up entry by entry.
        for (auto ia = a.cbegin(), ib = b.cbegin(); ia != a.cend(); ++ia, ++ib)
            if (ia.key() != ib.key() || !(ia.value() == ib.value()))
                return false;
        return true;
    }
    case JSONValue::Kind::Null:
        return true;
    }
    return false;
}

size_t qHash(const JSONValue &value, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    // Mixing in the kind keeps values such as false, 0 and null from feeding the same input to the
    // hash.
    seed = combine(seed, static_cast<int>(value.kind()));
    switch (value.kind()) {
    case JSONValue::Kind::String:
        return combine(seed, *value.stringIf());
    case JSONValue::Kind::Bool:
        return combine(seed, *value.boolIf());
    case JSONValue::Kind::Number: {
        const double number = *value.numberIf();
        // Both zeros hash as the pattern 0, since they compare equal.
        const quint64 bits = number == 0.0 ? 0 : std::bit_cast<quint64>(number);
        return combine(seed, bits);
    }
    case JSONValue::Kind::Array: {
        const JSONArray &array = *value.arrayIf();
        // Elements are then folded in one after another, so unlike object entries their order
        // affects the hash.
        seed = combine(seed, array.size());
        for (const JSONValue &element : array)
            seed = combine(seed, qHash(element, 0));
        return seed;
    }
    case JSONValue::Kind::Object: {
        // Order-independent: each entry hashed on its own, the results combined by exclusive or.
        size_t entries = 0;
        const JSONObject &object = *value.objectIf();
        // Each entry starts from the same seed rather than from the previous result, which is what
        // makes the order irrelevant. Keys are unique in the map, so no entry can meet its own
        // duplicate and cancel out.
        for (auto it = object.cbegin(); it != object.cend(); ++it)
            entries ^= combine(combine(seed, it.key()), qHash(it.value(), 0));
        return combine(seed, entries);
    }
    case JSONValue::Kind::Null:
        return seed;
    }
    return seed;
}

namespace {

// Without a precision, to_chars writes the shortest digits that read back as the same double. So 5
// becomes 5.0, 1e16 becomes 1e+16 and 0.00001 becomes 1e-05. checkEncodable() also uses this text
// to name the number it refuses.
QString numberText(double number)
{
    if (std::isnan(number))
        return u"nan"_s;
    if (std::isinf(number))
        return number > 0 ? u"inf"_s : u"-inf"_s;

    char buffer[64];
    const double magnitude = std::fabs(number);
    // Zero is excluded from the small range so that it comes out as 0.0 in fixed form.
    const bool exponent = magnitude >= 1e16 || (magnitude != 0.0 && magnitude < 1e-4);
    const auto result = std::to_chars(
        buffer, buffer + sizeof buffer, number, exponent ? std::chars_format::scientific : std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (!exponent && !text.contains(u'.'))
        text += u".0"_s;
    return text;
}

// Declared ahead because this function and appendFlattenedObject() call each other.
void appendFlattened(const JSONValue &value, QString &out);

void appendFlattenedObject(const JSONObject &object, QString &out)
{
    // The map orders keys by UTF-16 unit, so the entries are copied out and sorted again. The
    // object {"a":1,"b":[true,null]} gives "a 1.0 b true " with a space at the end, since null
    // adds no text but its separator is still written.
    JSONObjectEntries entries;
    entries.reserve(object.size());
    for (auto it = object.cbegin(); it != object.cend(); ++it)
        entries.append({ it.key(), it.value() });
    sortJSONObjectEntries(entries);
    bool first = true;
    for (const auto &[key, entry] : std::as_const(entries)) {
        if (!first)
            out += u' ';
        first = false;
        out += key;
        out += u' ';
        appendFlattened(entry, out);
    }
}

void appendFlattened(const JSONValue &value, QString &out)
{
    switch (value.kind()) {
    case JSONValue::Kind::String:
        out += *value.stringIf();
        return;
    case JSONValue::Kind::Bool:
        out += *value.boolIf() ? u"true"_s : u"false"_s;
        return;
    case JSONValue::Kind::Number:
        out += numberText(*value.numberIf());
        return;
    case JSONValue::Kind::Array: {
        bool first = true;
        for (const JSONValue &element : *value.arrayIf()) {
            if (!first)
                out += u' ';
            first = false;
            appendFlattened(element, out);
        }
        return;
    }
    case JSONValue::Kind::Object:
        appendFlattenedObject(*value.objectIf(), out);
        return;
    case JSONValue::Kind::Null:
        return;
    }
}

bool isAscii(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// UTF-16 order differs from scalar order only where surrogates meet U+E000..U+FFFF; shifting both
// ranges restores scalar order without decoding.
char16_t scalarOrderKey(char16_t unit)
{
    // Units from E000 up move down to D800..F7FF, and surrogates move up to F800..FFFF. For
    // example, U+FF5E maps to F75E, and the lead surrogate D83D of an emoji to F83D, so the emoji
    // sorts after it, as its code point demands.
    if (unit >= 0xE000)
        return char16_t(unit - 0x800);
    if (unit >= 0xD800)
        return char16_t(unit + 0x2000);
    return unit;
}

bool scalarLessThan(QStringView lhs, QStringView rhs)
{
    const qsizetype common = std::min(lhs.size(), rhs.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t a = lhs.at(i).unicode();
        const char16_t b = rhs.at(i).unicode();
        // The first differing unit decides; if there is none, the shorter text sorts first as a
        // prefix of the longer.
        if (a != b)
            return scalarOrderKey(a) < scalarOrderKey(b);
    }
    return lhs.size() < rhs.size();
}

} // namespace

QString JSONValue::flattenedText() const
{
    QString out;
    appendFlattened(*this, out);
    return out;
}

bool jsonKeyLessThan(const QString &lhs, const QString &rhs)
{
    // Composition leaves ASCII text unchanged, so the common case skips two normalized copies for
    // each comparison.
    if (isAscii(lhs) && isAscii(rhs))
        return scalarLessThan(lhs, rhs);
    // Canonically equivalent keys compare equal, so compare their composed forms.
    return scalarLessThan(lhs.normalized(QString::NormalizationForm_C), rhs.normalized(QString::NormalizationForm_C));
}

// Stability matters even for entries taken from a map: an accented letter stored as one code point
// and the same letter with a combining accent are distinct map keys, yet neither sorts before the
// other here.
void sortJSONObjectEntries(JSONObjectEntries &entries)
{
    std::stable_sort(entries.begin(), entries.end(),
        [](const auto &lhs, const auto &rhs) { return jsonKeyLessThan(lhs.first, rhs.first); });
}

// Converts recursively, passing objects on to jsonObjectFromJson(), which calls back here for each
// member. Strings go through the same pool as object keys.
DecodeResult<JSONValue> JSONValue::fromJson(const QJsonValue &value, const JSONCodingPath &path)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return JSONValue();
    case QJsonValue::Bool:
        return JSONValue(value.toBool());
    case QJsonValue::Double:
        return JSONValue(value.toDouble());
    case QJsonValue::String:
        return JSONValue(DecodingStringPool::shared(value.toString()));
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        JSONArray elements;
        elements.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            // The index is added to the path before descending, so an error from deep inside names
            // its full position. The elements read so far are then dropped, and no partial array
            // is returned.
            auto element = fromJson(array.at(i), path.appendingIndex(i));
            if (!element)
                return element.error();
            elements.append(std::move(element).value());
        }
        return JSONValue(std::move(elements));
    }
    case QJsonValue::Object: {
        auto object = jsonObjectFromJson(value, path);
        if (!object)
            return object.error();
        return JSONValue(std::move(object).value());
    }
    case QJsonValue::Undefined:
        break;
    }
    return JSONDecodingError { JSONDecodingError::Kind::TypeMismatch, path.text(), u"Unsupported JSON value"_s };
}

// Parsing and decoding can both fail, and either error is handed on unchanged. Decoding starts
// from the default path, so positions count from the top-level value.
DecodeResult<JSONValue> JSONValue::fromJsonText(const QByteArray &text)
{
    auto parsed = parseJSONText(text);
    if (!parsed)
        return parsed.error();
    return fromJson(parsed.value());
}

DecodeResult<JSONObject> jsonObjectFromJson(const QJsonValue &value, const JSONCodingPath &path)
{
    // fromJson() arrives here only with an object; this test is for callers that come directly and
    // require one.
    if (!value.isObject())
        return JSONDecodingError::typeMismatch(path, u"an object"_s, value);
    const QJsonObject object = value.toObject();
    JSONObject entries;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QString key = DecodingStringPool::shared(it.key());
        auto entry = JSONValue::fromJson(it.value(), path.appendingKey(key));
        if (!entry)
            return entry.error();
        entries.insert(key, std::move(entry).value());
    }
    return entries;
}

// Rebuilds the whole tree as Qt values. Numbers are passed on unchecked, so checkEncodable() has
// to run first where a NaN or an infinity is possible.
QJsonValue JSONValue::toJson() const
{
    switch (kind()) {
    case Kind::String:
        return *stringIf();
    case Kind::Bool:
        return *boolIf();
    case Kind::Number:
        return *numberIf();
    case Kind::Array: {
        QJsonArray array;
        for (const JSONValue &element : *arrayIf())
            array.append(element.toJson());
        return array;
    }
    case Kind::Object:
        return toQJsonObject(*objectIf());
    case Kind::Null:
        break;
    }
    return QJsonValue(QJsonValue::Null);
}

QJsonObject toQJsonObject(const JSONObject &object)
{
    QJsonObject result;
    for (auto it = object.cbegin(); it != object.cend(); ++it)
        result.insert(it.key(), it.value().toJson());
    return result;
}

QByteArray JSONValue::toJsonText() const
{
    const QJsonValue json = toJson();
    if (json.isObject())
        return QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact);
    if (json.isArray())
        return QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact);
    // Qt's writer only takes documents; write the lone value as a one-element list and unwrap it.
    const QByteArray wrapped = QJsonDocument(QJsonArray { json }).toJson(QJsonDocument::Compact);
    // Compact output has no white space around the element, so dropping the first and last byte
    // leaves the bare value: ["x"] is 5 bytes, and the 3 from index 1 are "x" with its quotes.
    return wrapped.mid(1, wrapped.size() - 2);
}

// Walks depth first, arrays by index and objects in map order, and returns nullopt when every
// number is finite. For {"a":[1,NaN]} the path gains the key a, then the index 1, and the message
// names the number nan.
std::optional<JSONEncodingError> JSONValue::checkEncodable(const JSONCodingPath &path) const
{
    switch (kind()) {
    case Kind::Number:
        if (!std::isfinite(*numberIf()))
            return JSONEncodingError { path.text(),
                u"the number "_s + numberText(*numberIf()) + u" cannot be written as JSON"_s };
        return std::nullopt;
    case Kind::Array: {
        const JSONArray &array = *arrayIf();
        for (qsizetype i = 0; i < array.size(); ++i)
            if (auto error = array.at(i).checkEncodable(path.appendingIndex(i)))
                return error;
        return std::nullopt;
    }
    case Kind::Object: {
        const JSONObject &object = *objectIf();
        for (auto it = object.cbegin(); it != object.cend(); ++it)
            if (auto error = it.value().checkEncodable(path.appendingKey(it.key())))
                return error;
        return std::nullopt;
    }
    // Strings, booleans and null pass without a test, since the check concerns numbers only.
    default:
        return std::nullopt;
    }
}

} // namespace pellix
