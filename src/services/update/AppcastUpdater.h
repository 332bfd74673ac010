#pragma once

#include "services/update/AppcastItem.h"
#include "services/update/FeedFetcher.h"

#include <QObject>
#include <QString>

#include <memory>

namespace pellix {

class AppcastUpdaterDelegate;
class UpdateUserDriver;

/// Checks an update feed over HTTP(S) and offers a newer release. It verifies no signature and
/// installs nothing: a found update is offered as its release page. Main thread only.
///
/// State machine:
///   Idle --start()--> Ready (canCheckForUpdates true)
///   Ready --checkForUpdates() / checkForUpdatesInBackground()--> Checking (canCheckForUpdates false)
///   Checking --reply or failure--> Ready, after the delegate and (when due) the user driver heard
///   Checking --resetUpdateCycle()--> Ready; the running request is dropped unheard
class AppcastUpdater final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)

public:
    /// How long one feed request may take.
    static constexpr int kTransferTimeoutMilliseconds = 30000;

    /// `currentVersion` is the running build; the delegate and the driver must outlive the updater.
    /// The first check loads its fetcher with `loadFetcher` (the installed network module when empty).
    AppcastUpdater(QString currentVersion, AppcastUpdaterDelegate &delegate, UpdateUserDriver &userDriver,
        FeedFetcherLoader loadFetcher = {}, QObject *parent = nullptr);
    ~AppcastUpdater() override;

    void start();
    bool canCheckForUpdates() const { return m_canCheckForUpdates; }

    /// Whether a check runs right after start; off until the user turns it on.
    bool automaticallyChecksForUpdates() const { return m_automaticallyChecks; }
    void setAutomaticallyChecksForUpdates(bool on) { m_automaticallyChecks = on; }

    /// A check the user asked for: its outcome is always shown.
    void checkForUpdates();
    /// A check nobody waits for: only a found update is shown.
    void checkForUpdatesInBackground();
    /// Drops a running check, so the next one reads the feed the delegate names then.
    void resetUpdateCycle();

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);

private:
    void check(bool userInitiated);
    void finish(const FeedAnswer &answer, bool userInitiated);
    void fail(const QString &message, bool userInitiated);
    void setCanCheckForUpdates(bool canCheck);

    QString m_currentVersion;
    AppcastUpdaterDelegate &m_delegate;
    UpdateUserDriver &m_userDriver;
    FeedFetcherLoader m_loadFetcher;
    /// Loaded on the first check: a pellix that never checks never loads the network stack.
    std::unique_ptr<FeedFetcher> m_fetcher;
    /// The running check's request; destroying it drops the request unheard.
    std::unique_ptr<FeedRequest> m_request;
    bool m_started = false;
    bool m_automaticallyChecks = false;
    bool m_canCheckForUpdates = false;
};

} // namespace pellix
