#pragma once

#include "ui/settings/ConfigFilePanelPresenting.h"

#include <QList>

#include <optional>

namespace pellix::test {

/// Records the panels asked for; a test answers the oldest open one with `answer`.
class FakeConfigFilePanels final : public ConfigFilePanelPresenting
{
public:
    void runPanel(const ConfigFilePanelRequest &request, Completion completion) override
    {
        requests.append(request);
        m_pending.append(std::move(completion));
    }

    bool hasOpenPanel() const { return !m_pending.isEmpty(); }

    /// Ends the oldest open panel with a path, or cancels it with nothing.
    void answer(std::optional<QString> path)
    {
        if (m_pending.isEmpty())
            return;
        Completion completion = m_pending.takeFirst();
        completion(std::move(path));
    }

    QList<ConfigFilePanelRequest> requests;

private:
    QList<Completion> m_pending;
};

} // namespace pellix::test
