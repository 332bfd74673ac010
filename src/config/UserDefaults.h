#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace pellix {

/// One stored user default. Kinds stay apart: a bool is never read back as a number by the store.
using UserDefaultValue = std::variant<bool, qint64, double, QString, QStringList, QByteArray>;

/// The application's typed key-value settings ("user defaults"). The live store keeps them in a
/// JSON file outside the configuration folder; tests use an in-memory store.
class UserDefaults
{
public:
    virtual ~UserDefaults() = default;

    virtual std::optional<UserDefaultValue> value(const QString &key) const = 0;
    virtual void setValue(const QString &key, const UserDefaultValue &value) = 0;
    virtual void remove(const QString &key) = 0;
    /// Removes every key (the "Reset App State" action).
    virtual void removeAll() = 0;

    bool contains(const QString &key) const { return value(key).has_value(); }

    /// Typed readers. A number stored as the other numeric kind converts (doubles truncate toward
    /// zero); a bool reads as 0 or 1 for integer readers; any other kind reads as absent.
    std::optional<bool> boolValue(const QString &key) const;
    std::optional<qint64> integerValue(const QString &key) const;
    std::optional<double> doubleValue(const QString &key) const;
    std::optional<QString> stringValue(const QString &key) const;
    std::optional<QStringList> stringListValue(const QString &key) const;
    std::optional<QByteArray> dataValue(const QString &key) const;
};

} // namespace pellix
