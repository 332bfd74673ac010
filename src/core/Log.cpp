/*
 * Routes log entries and output lines through one process-wide sink pointer, which is null until a
 * sink is installed. Each call loads that pointer afresh and falls back to the live sink when it
 * is null. The live sink sends entries through Qt's logging under a cached category, while plain
 * lines go straight to stdout.
 */
#include "core/Log.h"

#include <QHash>
#include <QLoggingCategory>
#include <QMutex>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace pellix {

namespace {

class LiveLogSink final : public LogSink
{
public:
    void log(LogLevel level, const QString &category, const QString &message) override
    {
        const QLoggingCategory &cat = categoryFor(category);
        switch (level) {
        case LogLevel::Debug:
            qCDebug(cat).noquote() << message;
            break;
        case LogLevel::Info:
            qCInfo(cat).noquote() << message;
            break;
        case LogLevel::Warning:
            qCWarning(cat).noquote() << message;
            break;
        case LogLevel::Error:
            qCCritical(cat).noquote() << message;
            break;
        }
    }

    void printLine(const QString &line) override
    {
        const QByteArray bytes = line.toUtf8();
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

private:
    // The returned reference stays valid after the lock is released: entries are never removed,
    // and each category has its own heap block, so a rehash of the table does not move it.
    const QLoggingCategory &categoryFor(const QString &category)
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_categories.find(category);
        if (it == m_categories.end()) {
            // QLoggingCategory keeps the pointer to its name, so the name must outlive it.
            auto entry = std::make_shared<Entry>();
            entry->name = (QString::fromUtf16(kBundleIdentifier) + u'.' + category).toUtf8();
            // With QtInfoMsg as the threshold, debug entries stay off unless Qt's logging rules
            // enable them.
            entry->category = std::make_unique<QLoggingCategory>(entry->name.constData(), QtInfoMsg);
            it = m_categories.insert(category, entry);
        }
        return *it.value()->category;
    }

    // Members are destroyed in reverse order, so the category goes before the name it points to.
    struct Entry
    {
        QByteArray name;
        std::unique_ptr<QLoggingCategory> category;
    };
    QMutex m_mutex;
    QHash<QString, std::shared_ptr<Entry>> m_categories;
};

std::atomic<LogSink *> s_sink{nullptr};

} // namespace

LogSink &defaultLogSink()
{
    static LiveLogSink sink;
    return sink;
}

// Takes no ownership: an installed sink must outlive every call that may still be using it.
LogSink *setLogSink(LogSink *sink)
{
    return s_sink.exchange(sink);
}

static LogSink &currentSink()
{
    LogSink *sink = s_sink.load();
    return sink ? *sink : defaultLogSink();
}

void logMessage(LogLevel level, const QString &category, const QString &message)
{
    currentSink().log(level, category, message);
}

void printLine(const QString &line)
{
    currentSink().printLine(line);
}

bool isRunningUnderTestRunner()
{
    return std::getenv("XCTestConfigurationFilePath") != nullptr;
}

} // namespace pellix
