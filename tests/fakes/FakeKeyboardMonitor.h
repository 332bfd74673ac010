#pragma once

#include "engine/KeyboardMonitorCreating.h"

#include <functional>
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
        /// Whether `holdKeys` succeeds.
        bool canHoldKeys = true;
        bool isHolding = false;
        int holdCount = 0;
        /// Tokens typed while the monitor held keys, in order; `deliverHeldTokens` plays them.
        QStringList heldTokens;
        /// Whether `keepKeys` succeeds.
        bool canKeepKeys = true;
        bool isKeeping = false;
        int keepCount = 0;
        /// What the owner wants called when keys went to the applications undecided.
        std::function<void()> keysLetGoHandler;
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
        m_record->isHolding = false;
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
    void setKeysLetGoHandler(std::function<void()> handler) override
    {
        m_record->keysLetGoHandler = std::move(handler);
    }
    bool holdKeys() override
    {
        ++m_record->holdCount;
        m_record->isHolding = m_record->canHoldKeys && m_record->isRunning;
        return m_record->isHolding;
    }
    void resumeKeys() override { m_record->isHolding = false; }
    bool keepKeys() override
    {
        ++m_record->keepCount;
        m_record->isKeeping = m_record->canKeepKeys && m_record->isRunning;
        return m_record->isKeeping;
    }
    void releaseKeptKeys() override { m_record->isKeeping = false; }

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

    /// A key typed by the user: held while the newest monitor holds keys or still has held keys to
    /// deliver (no answer yet), else played through the handler like `sendToken`.
    std::optional<bool> typeToken(const QString &token) const
    {
        auto record = last();
        if (record && record->isRunning && (record->isHolding || !record->heldTokens.isEmpty())) {
            record->heldTokens.append(token);
            return std::nullopt;
        }
        return sendToken(token);
    }

    /// The event loop's turn after `resumeKeys`: plays the held tokens that are not held any more,
    /// in order (a token may make the monitor hold again), and answers their decisions.
    QList<bool> deliverHeldTokens() const
    {
        QList<bool> decisions;
        auto record = last();
        while (record && record->isRunning && !record->isHolding && !record->heldTokens.isEmpty())
            decisions.append(record->handler(record->heldTokens.takeFirst()));
        return decisions;
    }

    bool startResult = true;
    std::vector<std::shared_ptr<FakeKeyboardMonitor::Record>> records;
};

} // namespace pellix::test
