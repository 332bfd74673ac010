#pragma once

#include "ui/settings/demo/DemoGitRunning.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <map>
#include <mutex>

namespace pellix::test {

/// A git runner with scripted answers. A command is looked up by its arguments joined with
/// spaces; a command without an answer succeeds with empty output. Every call is recorded.
class FakeDemoGitRunner final : public DemoGitRunning
{
public:
    struct Call
    {
        QStringList arguments;
        QString workingDirectory;

        friend bool operator==(const Call &, const Call &) = default;
    };

    void answer(const QString &command, DemoGitResult result)
    {
        std::lock_guard lock(m_mutex);
        m_answers.insert_or_assign(command, std::move(result));
    }

    /// Runs before the answer is given (a clone that makes its folder, a run that blocks).
    void setOnRun(std::function<void(const Call &)> onRun)
    {
        std::lock_guard lock(m_mutex);
        m_onRun = std::move(onRun);
    }

    QList<Call> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    DemoGitResult run(const QStringList &arguments, const QString &workingDirectory) const override
    {
        std::function<void(const Call &)> onRun;
        std::optional<DemoGitResult> answer;
        const Call call { arguments, workingDirectory };
        {
            std::lock_guard lock(m_mutex);
            m_calls.append(call);
            onRun = m_onRun;
            if (const auto found = m_answers.find(arguments.join(u' ')); found != m_answers.end())
                answer = found->second;
        }
        if (onRun)
            onRun(call);
        return answer ? *answer : DemoGitResult(QString());
    }

private:
    mutable std::mutex m_mutex;
    std::map<QString, DemoGitResult> m_answers;
    std::function<void(const Call &)> m_onRun;
    mutable QList<Call> m_calls;
};

} // namespace pellix::test
