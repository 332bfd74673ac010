/*
 * Runs posted tasks in order on one worker thread, started by the first post. The mutex guards the
 * queue, the stop flag and the starting of the thread; the condition variable wakes the worker for
 * a new task or for the stop.
 */
#include "core/ThreadSerialExecutor.h"

#include <pthread.h>

namespace pellix {

ThreadSerialExecutor::ThreadSerialExecutor(QString label)
    : m_label(std::move(label))
{
}

ThreadSerialExecutor::~ThreadSerialExecutor()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_tasks.clear();
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void ThreadSerialExecutor::post(Task task)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_tasks.push_back(std::move(task));
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_one();
}

void ThreadSerialExecutor::run()
{
    // Thread names are limited to 15 bytes; the tail of the label is the telling part.
    const QByteArray name = m_label.toUtf8().right(15);
    pthread_setname_np(pthread_self(), name.constData());
    for (;;) {
        Task task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_stopping)
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // Runs with the mutex released, so other threads can post meanwhile and the task itself
        // may post to this queue without deadlocking.
        task();
    }
}

} // namespace pellix
