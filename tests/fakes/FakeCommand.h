#pragma once

#include "commands/Command.h"
#include "config/ConfigFileDocument.h"
#include "config/ConfigItem.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>
#include <mutex>

namespace pellix::test {

/// What the fake commands did; shared by every command one `FakeCommandMaker` made.
struct FakeCommandLog
{
    void append(const QString &name, bool onMainThread)
    {
        std::lock_guard lock(mutex);
        runs.append(name);
        if (onMainThread)
            ++runsOnMainThread;
    }
    QStringList snapshot() const
    {
        std::lock_guard lock(mutex);
        return runs;
    }

    mutable std::mutex mutex;
    QStringList runs;
    int runsOnMainThread = 0;
};

/// A command that records its run and answers a fixed message.
class FakeCommand final : public Command
{
public:
    FakeCommand(QString name, std::optional<QString> message, std::shared_ptr<FakeCommandLog> log, QThread *mainThread,
        bool typesKeys = false)
        : m_name(std::move(name))
        , m_message(std::move(message))
        , m_log(std::move(log))
        , m_mainThread(mainThread)
        , m_typesKeys(typesKeys)
    { }

    std::optional<QString> execute() const override
    {
        m_log->append(m_name, QThread::currentThread() == m_mainThread && m_mainThread != nullptr);
        return m_message;
    }

    bool typesKeys() const override { return m_typesKeys; }

private:
    QString m_name;
    std::optional<QString> m_message;
    std::shared_ptr<FakeCommandLog> m_log;
    QThread *m_mainThread;
    bool m_typesKeys;
};

/// Makes fake commands for action items with an action; the message of each command comes from
/// `messages` by item name (absent: the command reports nothing). Items without action get none.
class FakeCommandMaker
{
public:
    /// `mainThread` is the thread commands must not run on (null: not checked).
    explicit FakeCommandMaker(QThread *mainThread = nullptr)
        : m_mainThread(mainThread)
    { }

    std::function<std::shared_ptr<const Command>(const ConfigItem &, const QString &, const PluginSettings &)> maker()
    {
        return [this](const ConfigItem &item, const QString &configPath, const PluginSettings &) {
            lastConfigPath = configPath;
            std::shared_ptr<const Command> command;
            if (item.type == ItemType::Action && item.action)
                command = std::make_shared<FakeCommand>(
                    item.name, messages.value(item.name), log, m_mainThread, typingKeys.contains(item.name));
            return command;
        };
    }

    QHash<QString, std::optional<QString>> messages;
    /// Items whose commands type keys (a shortcut).
    QSet<QString> typingKeys;
    std::shared_ptr<FakeCommandLog> log = std::make_shared<FakeCommandLog>();
    QString lastConfigPath;

private:
    QThread *m_mainThread;
};

} // namespace pellix::test
