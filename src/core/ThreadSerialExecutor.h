#pragma once

#include "core/Executor.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace pellix {

/// The live serial queue: one worker thread running a FIFO of tasks, started by the first task so
/// an idle application keeps no thread for it. The destructor lets the task in progress finish,
/// drops the rest and joins the thread.
class ThreadSerialExecutor final : public SerialExecutor
{
public:
    explicit ThreadSerialExecutor(QString label);
    ~ThreadSerialExecutor() override;

    ThreadSerialExecutor(const ThreadSerialExecutor &) = delete;
    ThreadSerialExecutor &operator=(const ThreadSerialExecutor &) = delete;

    void post(Task task) override;

    const QString &label() const { return m_label; }

private:
    void run();

    QString m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Task> m_tasks;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace pellix
