#pragma once

#include "config/UserDefaults.h"

#include <QString>

#include <memory>
#include <mutex>

class QSettings;

namespace pellix {

/// The live user-defaults store: QSettings over a JSON file of its own format, kept outside the
/// watched configuration folder. Each value is written with its kind ({"bool": true},
/// {"integer": 5}, {"double": 0.5}, {"string": "x"}, {"strings": [...]}, {"data": "<base64>"}), so
/// a bool stays a bool, 5.0 stays a double and data stays data. Every change is written to disk at
/// once. Thread-safe.
class SettingsUserDefaults final : public UserDefaults
{
public:
    /// The default file: "pellix-state/defaults.json" in $XDG_CONFIG_HOME (~/.config).
    explicit SettingsUserDefaults(const QString &filePath = defaultFilePath());
    ~SettingsUserDefaults() override;

    SettingsUserDefaults(const SettingsUserDefaults &) = delete;
    SettingsUserDefaults &operator=(const SettingsUserDefaults &) = delete;

    std::optional<UserDefaultValue> value(const QString &key) const override;
    void setValue(const QString &key, const UserDefaultValue &value) override;
    void remove(const QString &key) override;
    void removeAll() override;

    QString filePath() const { return m_filePath; }
    /// Where an unreadable store file was moved aside at construction; empty when none was.
    QString preservedInvalidFilePath() const { return m_preservedInvalidFile; }

    static QString defaultFilePath();
    /// The process-wide store over the default file, for the composition root.
    static SettingsUserDefaults &shared();

private:
    void persistLocked();

    QString m_filePath;
    QString m_preservedInvalidFile;
    mutable std::mutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
};

} // namespace pellix
