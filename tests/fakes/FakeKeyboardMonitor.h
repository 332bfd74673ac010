#pragma once

#include "engine/KeyboardMonitorCreating.h"

#include <memory>
#include <optional>
#include <vector>

namespace pellix::test {

/// A keyboard monitor without a tap: the test calls `sendToken` to play a key token through the
/// handler, and reads what the owner did to the monitor from its shared record.
class FakeKeyboardMonitor final : public KeyboardMonitoring
{
public:
    struct Record
    {
        KeyTokenHandler handler;
        bool startResult = true;
        bool isRunning = false;
        bool isDestroyed = false;
        int startCount = 0;
        int stopCount = 0;
        /// Every `suppress` call in order (none = open-ended); `clearSuppression` adds no entry.
        std::vector<std::optional<double>> suppressCalls;
        int clearSuppressionCount = 0;
        bool isSuppressing = false;
        QStringList interceptedTokens;
        /// Every `setInterceptedTokens` call in order.
        QList<QStringList> interceptedTokenCalls;
    };

    explicit FakeKeyboardMonitor(std::shared_ptr<Record> record)
        : m_record(std::move(record))
    { }
    ~FakeKeyboardMonitor() override
    {
        m_record->isRunning = false;
        m_record->isDestroyed = true;
    }

    bool start() override
    {
        ++m_record->startCount;
        m_record->isRunning = m_record->startResult;
        return m_record->startResult;
    }
    void stop() override
    {
        ++m_record->stopCount;
        m_record->isRunning = false;
        m_record->isSuppressing = false;
    }
    void suppress(std::optional<double> seconds) override
    {
        m_record->suppressCalls.push_back(seconds);
        m_record->isSuppressing = true;
    }
    void clearSuppression() override
    {
        ++m_record->clearSuppressionCount;
        m_record->isSuppressing = false;
    }
    void setInterceptedTokens(const QStringList &tokens) override
    {
        m_record->interceptedTokens = tokens;
        m_record->interceptedTokenCalls.append(tokens);
    }

private:
    std::shared_ptr<Record> m_record;
};

/// Makes fake monitors; `startResult` is the start answer of the monitors it makes from now on.
class FakeKeyboardMonitorFactory final : public KeyboardMonitorCreating
{
public:
    std::unique_ptr<KeyboardMonitoring> makeMonitor(KeyTokenHandler handler) override
    {
        auto record = std::make_shared<FakeKeyboardMonitor::Record>();
        record->handler = std::move(handler);
        record->startResult = startResult;
        records.push_back(record);
        return std::make_unique<FakeKeyboardMonitor>(record);
    }

    std::shared_ptr<FakeKeyboardMonitor::Record> last() const { return records.empty() ? nullptr : records.back(); }

    /// Plays a token through the newest running monitor's handler; false when none runs.
    bool sendToken(const QString &token) const
    {
        auto record = last();
        if (!record || !record->isRunning)
            return false;
        return record->handler(token);
    }

    bool startResult = true;
    std::vector<std::shared_ptr<FakeKeyboardMonitor::Record>> records;
};

} // namespace pellix::test
