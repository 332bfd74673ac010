#pragma once

#include "config/ConfigEditorOpener.h"
#include "core/Executor.h"

#include <QStringList>

namespace pellix::test {

/// Records the paths it is asked to open and answers each on the main executor, later, with
/// `failure`.
class FakeConfigEditorOpener final : public ConfigEditorOpener
{
public:
    explicit FakeConfigEditorOpener(MainExecutor &executor)
        : m_executor(executor)
    { }

    void open(const QString &path, Completion done) override
    {
        opened.append(path);
        m_executor.post([done = std::move(done), failure = failure] { done(failure); });
    }

    QStringList opened;
    std::optional<QString> failure;

private:
    MainExecutor &m_executor;
};

} // namespace pellix::test
