#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace pellix {

/// Turns SIGTERM and SIGINT (kill, Ctrl+C) into a call on the main loop, so that pellix ends the
/// way "Quit" ends it, its destructors removing what it leaves in the file system (the
/// single-instance socket), instead of dying where it stands. One instance per process; the
/// destructor gives the signals their default action back.
class TerminationSignals final : public QObject
{
    Q_OBJECT

public:
    /// `received` runs on the thread that owns this object with the signal's number, once per
    /// signal that arrived.
    explicit TerminationSignals(std::function<void(int signal)> received, QObject *parent = nullptr);
    ~TerminationSignals() override;

    /// The signal that arrived first, 0 while none has.
    int firstSignal() const { return m_firstSignal; }

    /// Ends the process by `signal` with its default action, as if no handler had been there:
    /// the parent sees the status it expects from a terminated child.
    [[noreturn]] static void terminateBy(int signal);

private:
    void readSignals();

    std::function<void(int)> m_received;
    QSocketNotifier *m_notifier = nullptr;
    int m_firstSignal = 0;
};

} // namespace pellix
