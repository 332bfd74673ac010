/*
 * Keeps typed settings in a JSON file by giving QSettings a format of its own. On load,
 * readJSONSettings turns the entries into QVariants through decodeEntry, and a single bad entry
 * fails the whole load, which the constructor answers by moving the file aside. A change passes
 * through toVariant into QSettings, and persistLocked then has writeJSONSettings encode the map
 * again. Reads come back from the QVariant through fromVariant. The accessors share m_settings and
 * hold m_mutex while they use it.
 */
#include "config/SettingsUserDefaults.h"

#include "config/ConfigLocations.h"

#include "core/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

// These names are both written to the file and matched on load, so changing one makes existing
// files that use it fail to load.
const QString kBool = u"bool"_s;
const QString kInteger = u"integer"_s;
const QString kDouble = u"double"_s;
const QString kString = u"string"_s;
const QString kStrings = u"strings"_s;
const QString kData = u"data"_s;

// The integer types collapse into qint64. A type without a counterpart gives nullopt, which
// value() reports just like a missing key and encodeEntry turns into Undefined.
std::optional<UserDefaultValue> fromVariant(const QVariant &variant)
{
    switch (variant.metaType().id()) {
    case QMetaType::Bool:
        return variant.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return qint64(variant.toLongLong());
    case QMetaType::Double:
        return variant.toDouble();
    case QMetaType::QString:
        return variant.toString();
    case QMetaType::QStringList:
        return variant.toStringList();
    case QMetaType::QByteArray:
        return variant.toByteArray();
    case QMetaType::QJsonObject: {
        // An entry kept as the file has it (see decodeEntry): its number, which readers clamp.
        const QJsonValue number = variant.toJsonObject().value(kInteger);
        if (number.isDouble())
            return number.toDouble();
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// The QVariant takes the type of the held alternative, and that type alone later decides the kind:
// a qint64 5 is saved as "integer", a double 5.0 as "double".
QVariant toVariant(const UserDefaultValue &value)
{
    return std::visit([](const auto &payload) { return QVariant::fromValue(payload); }, value);
}

QJsonValue encodeEntry(const QVariant &variant)
{
    // Must come before fromVariant, which would reduce the kept object to its number: {"integer":
    // 1.5} would then be saved as {"double": 1.5}.
    if (variant.metaType().id() == QMetaType::QJsonObject)
        return variant.toJsonObject();
    const auto value = fromVariant(variant);
    if (!value)
        return QJsonValue(QJsonValue::Undefined);
    QJsonObject entry;
    if (const auto *b = std::get_if<bool>(&*value))
        entry.insert(kBool, *b);
    else if (const auto *i = std::get_if<qint64>(&*value))
        entry.insert(kInteger, *i);
    else if (const auto *d = std::get_if<double>(&*value))
        entry.insert(kDouble, *d);
    else if (const auto *s = std::get_if<QString>(&*value))
        entry.insert(kString, *s);
    else if (const auto *l = std::get_if<QStringList>(&*value))
        entry.insert(kStrings, QJsonArray::fromStringList(*l));
    else if (const auto *data = std::get_if<QByteArray>(&*value))
        entry.insert(kData, QString::fromLatin1(data->toBase64()));
    return entry;
}

// Accepts only an object with exactly one member, whose name is a known kind and whose payload has
// the JSON type of that kind. A bare value such as 5 becomes an empty object in toObject() and
// fails the size test.
std::optional<QVariant> decodeEntry(const QJsonValue &json)
{
    const QJsonObject entry = json.toObject();
    if (entry.size() != 1)
        return std::nullopt;
    const QString kind = entry.constBegin().key();
    const QJsonValue payload = entry.constBegin().value();
    if (kind == kBool && payload.isBool())
        return QVariant(payload.toBool());
    if (kind == kInteger && payload.isDouble()) {
        // An integer entry no integer can hold (1e30, 1.5, written by hand) is kept exactly as the
        // file has it, so that saving another setting does not rewrite it; readers clamp its number.
        const qint64 integer = payload.toInteger();
        // toInteger() gives 0 for 1.5 and for 1e30, so the comparison (0.0 against 1.5) exposes
        // them, while 5 comes back as 5.0 and passes.
        if (double(integer) != payload.toDouble())
            return QVariant(entry);
        return QVariant(integer);
    }
    // JSON has a single number type, so the kind name decides: {"double": 5} loads as the double
    // 5.0.
    if (kind == kDouble && payload.isDouble())
        return QVariant(payload.toDouble());
    if (kind == kString && payload.isString())
        return QVariant(payload.toString());
    if (kind == kStrings && payload.isArray()) {
        QStringList list;
        for (const QJsonValue element : payload.toArray()) {
            if (!element.isString())
                return std::nullopt;
            list.append(element.toString());
        }
        return QVariant(list);
    }
    if (kind == kData && payload.isString()) {
        const auto decoded
            = QByteArray::fromBase64Encoding(payload.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        return QVariant(*decoded);
    }
    return std::nullopt;
}

// Returning false sets the FormatError status that the constructor tests for.
bool readJSONSettings(QIODevice &device, QSettings::SettingsMap &map)
{
    const QByteArray data = device.readAll();
    // An empty or blank file counts as a store without entries, not as a damaged one.
    if (data.trimmed().isEmpty())
        return true;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const auto value = decodeEntry(it.value());
        if (!value)
            return false;
        map.insert(it.key(), *value);
    }
    return true;
}

bool writeJSONSettings(QIODevice &device, const QSettings::SettingsMap &map)
{
    QJsonObject object;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QJsonValue entry = encodeEntry(it.value());
        if (!entry.isUndefined())
            object.insert(it.key(), entry);
    }
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);
    // A short write counts as a failure, which QSettings turns into an error status for
    // persistLocked to log.
    return device.write(text) == text.size();
}

QSettings::Format jsonFormat()
{
    // Registered once, on first use: each further registerFormat call would take another of the
    // limited custom format slots.
    static const QSettings::Format format = QSettings::registerFormat(u"json"_s, readJSONSettings, writeJSONSettings);
    return format;
}

} // namespace

SettingsUserDefaults::SettingsUserDefaults(const QString &filePath)
    : m_filePath(filePath)
{
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    m_settings = std::make_unique<QSettings>(m_filePath, jsonFormat());
    // QSettings reads the file while it is being constructed, so the status is already meaningful
    // here.
    if (m_settings->status() == QSettings::FormatError) {
        // QSettings would overwrite an unreadable file with an empty store at the next change;
        // move it aside first so nothing the user had is lost.
        m_settings.reset();
        const QString aside
            = m_filePath + u".invalid-"_s + QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd'T'HHmmss'Z'"_s);
        // QFile::rename does not overwrite, so an earlier preserved file of the same name stays
        // intact and the call fails instead.
        if (QFile::rename(m_filePath, aside)) {
            m_preservedInvalidFile = aside;
            logMessage(LogLevel::Error, u"UserDefaults"_s,
                u"userDefaults.load failed path="_s + m_filePath + u" preserved="_s + aside);
        } else {
            logMessage(LogLevel::Error, u"UserDefaults"_s, u"userDefaults.load failed path="_s + m_filePath);
        }
        // Once the file has been moved aside nothing is left at the path, so this store starts
        // empty.
        m_settings = std::make_unique<QSettings>(m_filePath, jsonFormat());
    }
}

// Defined here because the header only forward-declares QSettings, and unique_ptr needs the
// complete type to delete it.
SettingsUserDefaults::~SettingsUserDefaults() = default;

QString SettingsUserDefaults::defaultFilePath()
{
    return ConfigLocations::defaultsStorePath();
}

SettingsUserDefaults &SettingsUserDefaults::shared()
{
    static SettingsUserDefaults store;
    return store;
}

// An "integer" entry that no integer can hold comes back as a double, so callers must be ready for
// either alternative under such a key.
std::optional<UserDefaultValue> SettingsUserDefaults::value(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    const QVariant stored = m_settings->value(key);
    if (!stored.isValid())
        return std::nullopt;
    return fromVariant(stored);
}

void SettingsUserDefaults::setValue(const QString &key, const UserDefaultValue &value)
{
    std::lock_guard lock(m_mutex);
    m_settings->setValue(key, toVariant(value));
    persistLocked();
}

void SettingsUserDefaults::remove(const QString &key)
{
    std::lock_guard lock(m_mutex);
    // QSettings treats "/" in keys as a path separator, so removing "a" also removes "a/b".
    m_settings->remove(key);
    persistLocked();
}

void SettingsUserDefaults::removeAll()
{
    std::lock_guard lock(m_mutex);
    m_settings->clear();
    persistLocked();
}

// The caller must already hold m_mutex, which is not recursive, so locking it again here would
// deadlock. A failed save is only logged; the setters return nothing that would tell their
// callers.
void SettingsUserDefaults::persistLocked()
{
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        logMessage(LogLevel::Error, u"UserDefaults"_s, u"userDefaults.save failed path="_s + m_filePath);
}

} // namespace pellix
