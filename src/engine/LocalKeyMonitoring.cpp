#include "engine/LocalKeyMonitoring.h"

namespace pellix {

namespace {

/// Stands in while no live hub is registered: registrations are issued, no event ever arrives.
class SilentLocalKeyMonitoring final : public LocalKeyMonitoring
{
public:
    Registration addLocalMonitor(Handler) override { return m_next++; }
    void removeLocalMonitor(Registration) override { }

private:
    Registration m_next = 1;
};

LocalKeyMonitoring *&registered()
{
    static LocalKeyMonitoring *monitoring = nullptr;
    return monitoring;
}

} // namespace

LocalKeyMonitoring &LocalKeyMonitoring::shared()
{
    if (registered())
        return *registered();
    static SilentLocalKeyMonitoring silent;
    return silent;
}

void LocalKeyMonitoring::setShared(LocalKeyMonitoring *monitoring)
{
    registered() = monitoring;
}

} // namespace pellix
