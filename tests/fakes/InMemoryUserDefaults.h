/*
 * Stores settings in a hash behind one mutex, so nothing outlasts the object and each new instance
 * starts empty. Every method locks for its whole body, but a read followed by a write is two
 * separate steps.
 */
#pragma once

#include "config/UserDefaults.h"

#include <QHash>

#include <mutex>

namespace pellix::test {

/// User defaults kept in memory; thread-safe like the live store.
class InMemoryUserDefaults final : public UserDefaults
{
public:
    std::optional<UserDefaultValue> value(const QString &key) const override
    {
        std::lock_guard lock(m_mutex);
        auto it = m_values.find(key);
        // A missing key gives an empty optional, distinct from any stored value.
        if (it == m_values.end())
            return std::nullopt;
        return *it;
    }

    void setValue(const QString &key, const UserDefaultValue &value) override
    {
        std::lock_guard lock(m_mutex);
        m_values.insert(key, value);
    }

    void remove(const QString &key) override
    {
        std::lock_guard lock(m_mutex);
        m_values.remove(key);
    }

    void removeAll() override
    {
        std::lock_guard lock(m_mutex);
        m_values.clear();
    }

private:
    mutable std::mutex m_mutex;
    QHash<QString, UserDefaultValue> m_values;
};

} // namespace pellix::test
