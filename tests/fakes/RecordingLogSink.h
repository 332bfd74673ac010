/*
 * Swaps itself in as the process log sink on construction and puts the former sink back on
 * destruction, so a test can read what was logged in between. Writers and readers share one mutex,
 * and the readers hand out copies, so a result stays unchanged while other threads go on logging.
 */
#pragma once

#include "core/Log.h"

#include <QStringList>

#include <mutex>

namespace pellix::test {

/// Captures log entries and standard-output lines while it is alive.
class RecordingLogSink final : public LogSink
{
public:
    struct Entry
    {
        LogLevel level;
        QString category;
        QString message;
    };

    // Registering in the body, after the members are built, means the mutex and lists are ready
    // before the first entry can arrive.
    RecordingLogSink() { m_previous = setLogSink(this); }
    // Nested sinks must end in reverse order of creation, or an outer one puts back the wrong
    // sink.
    ~RecordingLogSink() override { setLogSink(m_previous); }

    RecordingLogSink(const RecordingLogSink &) = delete;
    RecordingLogSink &operator=(const RecordingLogSink &) = delete;

    void log(LogLevel level, const QString &category, const QString &message) override
    {
        std::lock_guard lock(m_mutex);
        m_entries.push_back({level, category, message});
    }

    void printLine(const QString &line) override
    {
        std::lock_guard lock(m_mutex);
        m_lines.append(line);
    }

    QStringList lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

    /// Messages of one category, in order.
    QStringList messages(const QString &category) const
    {
        std::lock_guard lock(m_mutex);
        QStringList result;
        for (const auto &e : m_entries)
            if (e.category == category)
                result.append(e.message);
        return result;
    }

    std::vector<Entry> entries() const
    {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_entries.clear();
        m_lines.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    QStringList m_lines;
    LogSink *m_previous = nullptr;
};

} // namespace pellix::test
