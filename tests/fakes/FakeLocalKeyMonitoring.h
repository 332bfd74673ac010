#pragma once

#include "engine/LocalKeyMonitoring.h"

#include <vector>

namespace pellix::test {

/// Local key monitors without windows: `deliver` plays one event through the registered monitors
/// in registration order, as the live hub does.
class FakeLocalKeyMonitoring final : public LocalKeyMonitoring
{
public:
    Registration addLocalMonitor(Handler handler) override
    {
        const Registration registration = m_next++;
        m_monitors.push_back({ registration, std::move(handler) });
        return registration;
    }

    void removeLocalMonitor(Registration registration) override
    {
        std::erase_if(m_monitors, [registration](const auto &m) { return m.registration == registration; });
    }

    /// Drop when some monitor dropped the event (the later ones never see it), else Pass.
    KeyEventDecision deliver(const KeyEventInfo &event)
    {
        const auto monitors = m_monitors; // a handler may remove monitors
        for (const auto &monitor : monitors) {
            if (monitor.handler(event) == KeyEventDecision::Drop)
                return KeyEventDecision::Drop;
        }
        return KeyEventDecision::Pass;
    }

    KeyEventDecision keyDown(quint16 keyCode, ModifierFlags flags = 0, bool isRepeat = false)
    {
        return deliver(KeyEventInfo { keyCode, flags, KeyEventKind::KeyDown, isRepeat });
    }

    KeyEventDecision flagsChanged(quint16 keyCode, ModifierFlags flagsAfter)
    {
        return deliver(KeyEventInfo { keyCode, flagsAfter, KeyEventKind::FlagsChanged, false });
    }

    size_t monitorCount() const { return m_monitors.size(); }

private:
    struct Monitor
    {
        Registration registration;
        Handler handler;
    };
    std::vector<Monitor> m_monitors;
    Registration m_next = 1;
};

} // namespace pellix::test
