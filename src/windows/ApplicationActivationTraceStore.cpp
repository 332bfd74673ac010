#include "windows/ApplicationActivationTraceStore.h"

namespace pellix {

ApplicationActivationTraceStore::ApplicationActivationTraceStore(QObject *parent)
    : QObject(parent)
{ }

void ApplicationActivationTraceStore::setEntries(const QStringList &entries)
{
    if (entries == m_entries)
        return;
    m_entries = entries;
    Q_EMIT entriesChanged();
}

void ApplicationActivationTraceStore::clear()
{
    if (m_entries.isEmpty())
        return;
    const qsizetype capacity = m_entries.capacity();
    m_entries.clear();
    m_entries.reserve(capacity);
    Q_EMIT entriesChanged();
}

ApplicationActivationTraceStore &ApplicationActivationTraceStore::shared()
{
    // Lives until the process ends, so its teardown never runs away from the main thread.
    static auto *store = new ApplicationActivationTraceStore;
    return *store;
}

} // namespace pellix
