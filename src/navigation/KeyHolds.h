#pragma once

#include "core/Executor.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <memory>

namespace pellix {

class AppActionRegistry;
class KeyHolds;

/// One reason to keep typed keys back (see `KeyHolds`). Copies share the hold; it ends when
/// `release` is called on any copy or when the last copy is destroyed.
class KeyHold
{
public:
    KeyHold() = default;

    void release();
    bool isHeld() const;

private:
    friend class KeyHolds;
    struct State;
    explicit KeyHold(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

/// Holds on the keys typed into the application's own windows. An action whose effect lands a turn
/// or more later (a field takes the focus once it is laid out, a sheet once the window manager has
/// activated it) would see the keys typed right after it go to the widget that had the focus
/// before. While a hold lives the local key hub keeps every key back; once the last hold has ended
/// they are delivered in the order typed. A hold left open longer than `kLimit` seconds is ended
/// with an error in the log, so a lost release never swallows the keyboard. Main thread only.
class KeyHolds : public QObject
{
    Q_OBJECT

public:
    static constexpr double kLimit = 2.0;

    /// The holds that go with a registry of UI actions, made on first use and owned by it.
    static KeyHolds &of(AppActionRegistry &registry);

    /// Null executor: the live main executor (it runs the limit's timer).
    explicit KeyHolds(MainExecutor *executor = nullptr, QObject *parent = nullptr);

    KeyHold hold(const QString &reason);
    bool isHolding() const { return !m_holds.isEmpty(); }

Q_SIGNALS:
    /// When the first hold begins and when the last one ends.
    void isHoldingChanged(bool holding);

private:
    friend class KeyHold;
    void end(quint64 id, bool expired);

    struct Entry
    {
        QString reason;
        TimerHandle limit;
    };
    MainExecutor *m_executor = nullptr;
    QHash<quint64, Entry> m_holds;
    quint64 m_next = 1;
};

} // namespace pellix
