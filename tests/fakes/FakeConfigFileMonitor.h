#pragma once

#include "config/ConfigFileMonitor.h"

#include <QStringList>

namespace pellix::test {

/// A file monitor the test fires by hand.
class FakeConfigFileMonitor final : public ConfigFileMonitor
{
public:
    void start(const QString &configPath, std::function<void()> onEvent) override
    {
        startedPaths.append(configPath);
        m_onEvent = std::move(onEvent);
    }

    void stop() override
    {
        ++stopCount;
        m_onEvent = nullptr;
    }

    bool isWatching() const { return static_cast<bool>(m_onEvent); }

    /// Delivers one change event, as the kernel would after a write, rename or delete.
    void fire()
    {
        if (m_onEvent)
            m_onEvent();
    }

    QStringList startedPaths;
    int stopCount = 0;

private:
    std::function<void()> m_onEvent;
};

} // namespace pellix::test
