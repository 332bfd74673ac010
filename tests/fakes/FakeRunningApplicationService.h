/*
 * Serves application queries and workspace notifications from state that a test sets by hand. The
 * two sides are not linked: changing the application list or the frontmost process notifies
 * nobody, and posting a notification changes no list. A test that simulates a launch or a switch
 * therefore does both steps itself, in the order it wants observers to see them. One mutex guards
 * all the state, and observers run outside it.
 */
#pragma once

#include "windows/RunningApplicationProviding.h"
#include "windows/WorkspaceNotificationCenter.h"

#include <QHash>
#include <QList>

#include <map>
#include <mutex>
#include <vector>

namespace pellix::test {

/// An in-memory workspace: a scripted list of running applications, a frontmost process and
/// notifications that a test posts itself. Reads are thread-safe; `post` runs the observers on
/// the calling thread, which stands for the main thread.
class FakeRunningApplicationService final : public RunningApplicationProviding, public WorkspaceNotificationCenter
{
public:
    static RunningApplication application(
        qint32 processIdentifier, ApplicationActivationPolicy policy = ApplicationActivationPolicy::Regular)
    {
        RunningApplication result;
        result.processIdentifier = processIdentifier;
        result.activationPolicy = policy;
        return result;
    }

    void setApplications(const QList<RunningApplication> &applications)
    {
        std::lock_guard guard(m_mutex);
        m_applications = applications;
    }

    // The identifier need not be in the application list; the lookup happens when the frontmost
    // application is read.
    void setFrontmost(std::optional<qint32> processIdentifier)
    {
        std::lock_guard guard(m_mutex);
        m_frontmost = processIdentifier;
    }

    void setCurrent(const RunningApplication &application)
    {
        std::lock_guard guard(m_mutex);
        m_current = application;
    }

    /// Delivers a notification to its observers, in the order they were added.
    void post(WorkspaceNotification notification, const std::optional<RunningApplication> &application)
    {
        // Matching observers are copied under the lock and called after it is released. The mutex
        // is not recursive, so an observer that queries this object or adds another observer would
        // deadlock if it were still held. An observer added during a post first hears the next
        // one.
        std::vector<Observer> observers;
        {
            std::lock_guard guard(m_mutex);
            for (const auto &[token, entry] : m_observers)
                if (entry.first == notification)
                    observers.push_back(entry.second);
        }
        for (const Observer &observer : observers)
            observer(application);
    }

    int observerCount() const
    {
        std::lock_guard guard(m_mutex);
        return int(m_observers.size());
    }

    // Counts full listings only; lookups by identifier or of the frontmost application leave it
    // unchanged.
    int listings() const
    {
        std::lock_guard guard(m_mutex);
        return m_listings;
    }

    // RunningApplicationProviding
    QList<RunningApplication> runningApplications() override
    {
        std::lock_guard guard(m_mutex);
        ++m_listings;
        return m_applications;
    }

    std::optional<RunningApplication> runningApplication(qint32 processIdentifier) override
    {
        std::lock_guard guard(m_mutex);
        for (const RunningApplication &candidate : std::as_const(m_applications))
            if (candidate.processIdentifier == processIdentifier)
                return candidate;
        return std::nullopt;
    }

    std::optional<RunningApplication> frontmostApplication() override
    {
        // The lock covers only this read, because runningApplication takes the same mutex. With
        // frontmost 7 and a list holding only 5, the answer is empty.
        std::optional<qint32> frontmost;
        {
            std::lock_guard guard(m_mutex);
            frontmost = m_frontmost;
        }
        return frontmost ? runningApplication(*frontmost) : std::nullopt;
    }

    RunningApplication currentApplication() override
    {
        std::lock_guard guard(m_mutex);
        return m_current;
    }

    // WorkspaceNotificationCenter
    int addObserver(WorkspaceNotification notification, Observer observer) override
    {
        std::lock_guard guard(m_mutex);
        // Tokens only grow, and the map iterates by key, which is what gives post its registration
        // order.
        const int token = m_nextToken++;
        m_observers.emplace(token, std::make_pair(notification, std::move(observer)));
        return token;
    }

private:
    mutable std::mutex m_mutex;
    QList<RunningApplication> m_applications;
    std::optional<qint32> m_frontmost;
    RunningApplication m_current;
    std::map<int, std::pair<WorkspaceNotification, Observer>> m_observers;
    int m_nextToken = 1;
    int m_listings = 0;
};

} // namespace pellix::test
