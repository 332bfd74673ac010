#pragma once

#include "engine/KeyboardEventTapSessionCreating.h"

#include <memory>
#include <vector>

namespace pellix::test {

/// A tap session whose events the test delivers by hand. The state lives in a shared record, so
/// the test can still read it after the monitor dropped the session.
class FakeKeyboardEventTapSession final : public KeyboardEventTapSession
{
public:
    struct Record
    {
        KeyTapCallback callback;
        int enableCount = 0;
        bool isInvalidated = false;
        bool isDestroyed = false;
        bool isSuppressing = false;
        QStringList interceptedTokens;
        std::vector<bool> suppressingChanges;
        /// Whether `setHoldingEvents` (true) succeeds.
        bool canHoldEvents = true;
        bool isHolding = false;
    };

    explicit FakeKeyboardEventTapSession(std::shared_ptr<Record> record)
        : m_record(std::move(record))
    { }
    ~FakeKeyboardEventTapSession() override
    {
        if (!m_record->isInvalidated)
            invalidate();
        m_record->isDestroyed = true;
    }

    void enable() override { ++m_record->enableCount; }
    void invalidate() override { m_record->isInvalidated = true; }
    bool isInvalidated() const override { return m_record->isInvalidated; }
    void setInterceptedTokens(const QStringList &tokens) override { m_record->interceptedTokens = tokens; }
    void setSuppressing(bool suppressing) override
    {
        m_record->isSuppressing = suppressing;
        m_record->suppressingChanges.push_back(suppressing);
    }
    bool setHoldingEvents(bool holding) override
    {
        m_record->isHolding = holding && m_record->canHoldEvents;
        return m_record->isHolding;
    }

private:
    std::shared_ptr<Record> m_record;
};

/// Makes fake sessions (or none, while `failNextCreations` > 0) and keeps the record of each.
class FakeKeyboardEventTapSessionFactory final : public KeyboardEventTapSessionCreating
{
public:
    std::unique_ptr<KeyboardEventTapSession> createSession(KeyTapCallback callback) override
    {
        ++createCount;
        if (failNextCreations > 0) {
            --failNextCreations;
            return nullptr;
        }
        auto record = std::make_shared<FakeKeyboardEventTapSession::Record>();
        record->callback = std::move(callback);
        records.push_back(record);
        return std::make_unique<FakeKeyboardEventTapSession>(record);
    }

    /// The record of the newest session, or null when none was made.
    std::shared_ptr<FakeKeyboardEventTapSession::Record> last() const
    {
        return records.empty() ? nullptr : records.back();
    }

    /// Delivers one event to the newest live session, as the platform would; Pass when no live
    /// session exists (the event then never reached a tap).
    KeyEventDecision deliver(const KeyTapEvent &event) const
    {
        auto record = last();
        if (!record || record->isInvalidated || record->enableCount == 0)
            return KeyEventDecision::Pass;
        return record->callback(event);
    }

    KeyEventDecision keyDown(quint16 keyCode, ModifierFlags flags = 0, bool isRepeat = false) const
    {
        return deliver(
            { KeyTapEvent::Type::KeyDown, KeyEventInfo { keyCode, flags, KeyEventKind::KeyDown, isRepeat } });
    }

    KeyEventDecision flagsChanged(quint16 keyCode, ModifierFlags flagsAfter) const
    {
        return deliver({ KeyTapEvent::Type::FlagsChanged,
            KeyEventInfo { keyCode, flagsAfter, KeyEventKind::FlagsChanged, false } });
    }

    int createCount = 0;
    int failNextCreations = 0;
    std::vector<std::shared_ptr<FakeKeyboardEventTapSession::Record>> records;
};

} // namespace pellix::test
