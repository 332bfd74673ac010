/*
 * Counts open holds in a table keyed by id and signals when it goes from empty to filled or back.
 * A handle shares one state object among its copies, and releasing it or dropping the last copy
 * removes the entry. A timer removes the same entry if that takes too long, so either path may
 * come first.
 */
#include "navigation/KeyHolds.h"

#include "core/Log.h"
#include "core/QtMainExecutor.h"
#include "navigation/AppActionRegistry.h"

#include <QPointer>

namespace pellix {

using namespace Qt::StringLiterals;

struct KeyHold::State
{
    QPointer<KeyHolds> holds;
    quint64 id = 0;
    bool ended = false;

    void end()
    {
        if (ended)
            return;
        // Set before the call below, which can emit a signal, so a listener that releases this
        // hold again returns at once.
        ended = true;
        if (holds)
            holds->end(id, false);
    }

    ~State() { end(); }
};

KeyHold::KeyHold(std::shared_ptr<State> state)
    : m_state(std::move(state))
{ }

void KeyHold::release()
{
    if (m_state)
        m_state->end();
}

bool KeyHold::isHeld() const
{
    // The time limit erases the entry without setting the ended flag, so the table has to be asked
    // as well.
    return m_state && !m_state->ended && m_state->holds && m_state->holds->m_holds.contains(m_state->id);
}

KeyHolds &KeyHolds::of(AppActionRegistry &registry)
{
    if (auto *holds = registry.findChild<KeyHolds *>(QString(), Qt::FindDirectChildrenOnly))
        return *holds;
    return *new KeyHolds(nullptr, &registry);
}

KeyHolds::KeyHolds(MainExecutor *executor, QObject *parent)
    : QObject(parent)
    , m_executor(executor ? executor : &QtMainExecutor::shared())
{ }

KeyHold KeyHolds::hold(const QString &reason)
{
    const quint64 id = m_next++;
    // Read before the insertion: a second hold opened during the first must not signal again.
    const bool wasHolding = isHolding();
    QPointer<KeyHolds> self(this);
    TimerHandle limit = m_executor->postAfter(kLimit, [self, id] {
        if (self)
            self->end(id, true);
    });
    m_holds.insert(id, { reason, std::move(limit) });
    auto state = std::make_shared<KeyHold::State>();
    state->holds = this;
    state->id = id;
    if (!wasHolding)
        Q_EMIT isHoldingChanged(true);
    return KeyHold(std::move(state));
}

void KeyHolds::end(quint64 id, bool expired)
{
    const auto found = m_holds.find(id);
    // A release after the time limit finds no entry and ends here, without a second signal.
    if (found == m_holds.end())
        return;
    if (expired)
        logMessage(LogLevel::Error, u"KeyHolds"_s,
            u"keys held for %1 s waiting for \"%2\", which never finished; they go to the focused widget now"_s
                .arg(kLimit)
                .arg(found->reason));
    else
        found->limit.cancel();
    m_holds.erase(found);
    if (m_holds.isEmpty())
        Q_EMIT isHoldingChanged(false);
}

} // namespace pellix
