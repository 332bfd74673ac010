/*
 * Stands in for the application launcher in tests: opens and identifier lookups are appended to
 * lists under one mutex and answered from public fields the test fills in. An open request either
 * waits in the request list for `completePending` or, when an immediate outcome is set, is
 * answered inside the call itself. Completions run with the mutex released, so they may call back
 * into the launcher. Writes to the scripted fields take no lock, so set them before other threads
 * call in.
 */
#pragma once

#include "windows/ApplicationLaunching.h"

#include <QHash>
#include <QList>

#include <mutex>

namespace pellix::test {

/// An `ApplicationLaunching` with scripted answers that records every call. Open requests are
/// held until `completePending` runs their completions, the way the workspace answers later.
class FakeApplicationLauncher final : public ApplicationLaunching
{
public:
    struct OpenRequest
    {
        QUrl url;
        ApplicationOpenConfiguration configuration;
        ApplicationOpenCompletion completion;
    };

    // Scripted answers.
    bool openAnswer = false;
    QHash<QString, QUrl> applicationURLs; // bundle identifier -> URL
    QHash<QString, QString> bundleIdentifiers; // file path -> bundle identifier

    bool open(const QUrl &url) const override
    {
        std::lock_guard lock(m_mutex);
        m_openedURLs.append(url);
        return openAnswer;
    }

    std::optional<QUrl> applicationURL(const QString &bundleIdentifier) const override
    {
        std::lock_guard lock(m_mutex);
        m_resolvedIdentifiers.append(bundleIdentifier);
        const auto found = applicationURLs.constFind(bundleIdentifier);
        return found == applicationURLs.cend() ? std::nullopt : std::optional(*found);
    }

    /// When set, open requests are answered at once with this outcome instead of being held.
    struct Outcome
    {
        std::optional<RunningApplication> application;
        std::optional<QString> error;
    };
    std::optional<Outcome> immediateOutcome;

    void openApplication(const QUrl &url, const ApplicationOpenConfiguration &configuration,
        ApplicationOpenCompletion completion) const override
    {
        {
            std::lock_guard lock(m_mutex);
            // With an immediate outcome the request is recorded with an empty completion, so a
            // later `completePending` skips it and it is not answered twice.
            m_requests.append({ url, configuration, immediateOutcome ? ApplicationOpenCompletion() : completion });
        }
        if (immediateOutcome && completion)
            completion(immediateOutcome->application, immediateOutcome->error);
    }

    std::optional<QString> bundleIdentifier(const QUrl &url) const override
    {
        const auto found = bundleIdentifiers.constFind(url.toLocalFile());
        return found == bundleIdentifiers.cend() ? std::nullopt : std::optional(*found);
    }

    QList<QUrl> openedURLs() const
    {
        std::lock_guard lock(m_mutex);
        return m_openedURLs;
    }
    QList<OpenRequest> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    QStringList resolvedIdentifiers() const
    {
        std::lock_guard lock(m_mutex);
        return m_resolvedIdentifiers;
    }

    /// Answers every held request with this outcome.
    void completePending(std::optional<RunningApplication> application, std::optional<QString> error)
    {
        QList<OpenRequest> requests;
        {
            std::lock_guard lock(m_mutex);
            // Completions run from this copy, so one that opens another application can append to
            // `m_requests` without a deadlock or disturbing the loop; that new request is not
            // answered in this pass.
            requests = m_requests;
        }
        for (const auto &request : requests)
            if (request.completion)
                request.completion(application, error);
    }

private:
    mutable std::mutex m_mutex;
    mutable QList<QUrl> m_openedURLs;
    mutable QList<OpenRequest> m_requests;
    mutable QStringList m_resolvedIdentifiers;
};

} // namespace pellix::test
