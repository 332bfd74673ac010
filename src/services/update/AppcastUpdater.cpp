/*
 * Runs one update check at a time: fetch the feed, parse it, choose a release and report the
 * outcome. m_canCheckForUpdates is the gate; start() opens it, check() closes it while a request
 * runs, and finish() or resetUpdateCycle() opens it again. The delegate hears every outcome,
 * whereas the user driver hears of failures and of "no update" only when the user asked.
 */
#include "services/update/AppcastUpdater.h"

#include "services/update/AppcastParser.h"
#include "services/update/AppcastUpdaterDelegate.h"
#include "services/update/FeedFetcher.h"
#include "services/update/UpdateUserDriver.h"
#include "core/Log.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

// The message in finish() spells this limit out as "4 MB", so change both together.
constexpr qint64 kMaximumFeedBytes = 4 * 1024 * 1024;

QString translated(const char *text)
{
    return QCoreApplication::translate("AppcastUpdater", text);
}

} // namespace

AppcastUpdater::AppcastUpdater(QString currentVersion, AppcastUpdaterDelegate &delegate, UpdateUserDriver &userDriver,
    FeedFetcherLoader loadFetcher, QObject *parent)
    : QObject(parent)
    , m_currentVersion(std::move(currentVersion))
    , m_delegate(delegate)
    , m_userDriver(userDriver)
    , m_loadFetcher(loadFetcher ? std::move(loadFetcher) : FeedFetcherLoader(loadFeedFetcher))
{ }

// The running request goes first (members end in reverse order), so its answer never arrives.
AppcastUpdater::~AppcastUpdater() = default;

void AppcastUpdater::start()
{
    // A repeated call must not reopen the gate while a request is running.
    if (m_started)
        return;
    m_started = true;
    setCanCheckForUpdates(true);
}

void AppcastUpdater::checkForUpdates()
{
    check(true);
}

void AppcastUpdater::checkForUpdatesInBackground()
{
    check(false);
}

void AppcastUpdater::check(bool userInitiated)
{
    if (!m_canCheckForUpdates)
        return;
    const QString feed = m_delegate.feedURLString();
    const QUrl url(feed, QUrl::StrictMode);
    // Tested before the network module is loaded, and the gate is still open, so a failure here
    // leaves the next check possible.
    if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http")) {
        fail(translated("The update feed address is not a web address: %1").arg(feed), userInitiated);
        return;
    }
    // The module is loaded on the first check that needs it and then kept; after a failed load the
    // member stays empty, so the next check tries again.
    if (!m_fetcher) {
        LoadedFeedFetcher loaded = m_loadFetcher();
        if (!loaded.fetcher) {
            fail(translated("Could not read the update feed: the network module did not load: %1").arg(loaded.error),
                userInitiated);
            return;
        }
        m_fetcher = std::move(loaded.fetcher);
    }
    setCanCheckForUpdates(false);
    m_request = m_fetcher->get(url, u"pellix/"_s + m_currentVersion, kTransferTimeoutMilliseconds, kMaximumFeedBytes,
        [this, userInitiated](const FeedAnswer &answer) { finish(answer, userInitiated); });
}

void AppcastUpdater::finish(const FeedAnswer &answer, bool userInitiated)
{
    // The request is released and the gate reopened before any outcome is reported, so whoever
    // reacts to the result can start another check.
    m_request.reset();
    setCanCheckForUpdates(true);

    // A server's error page is reported by its status, not by the transport's wording.
    if (answer.httpStatus != 0 && (answer.httpStatus < 200 || answer.httpStatus >= 300)) {
        fail(translated("The update server answered with HTTP status %1.").arg(answer.httpStatus), userInitiated);
        return;
    }
    if (answer.failure != FeedAnswer::Failure::None) {
        QString reason = answer.transportError;
        if (answer.failure == FeedAnswer::Failure::TooLarge)
            reason = translated("the answer is larger than 4 MB");
        else if (answer.failure == FeedAnswer::Failure::TimedOut)
            reason = translated("no answer within 30 seconds");
        fail(translated("Could not read the update feed: %1").arg(reason), userInitiated);
        return;
    }
    const AppcastParseResult parsed = AppcastParser::parse(answer.body);
    if (parsed.error) {
        fail(*parsed.error, userInitiated);
        return;
    }
    // The allowed channels are asked for now, when the answer is in, not when the request began.
    const auto update = AppcastParser::bestUpdate(parsed.items, m_currentVersion, m_delegate.allowedChannels());
    if (!update) {
        // No message tells the delegate that the check worked and found nothing newer.
        m_delegate.didNotFindUpdate(std::nullopt);
        if (userInitiated)
            m_userDriver.showUpdateNotFound();
        return;
    }
    logMessage(LogLevel::Info, u"Updater"_s, u"Update found: "_s + update->displayVersionString);
    m_delegate.didFindValidUpdate(*update);
    // Shown for background checks too, unlike the other outcomes.
    m_userDriver.showUpdateFound(*update);
}

void AppcastUpdater::fail(const QString &message, bool userInitiated)
{
    logMessage(LogLevel::Warning, u"Updater"_s, message);
    m_delegate.didNotFindUpdate(message);
    if (userInitiated)
        m_userDriver.showUpdaterError(message);
}

void AppcastUpdater::resetUpdateCycle()
{
    if (!m_request)
        return;
    // Dropping the request means finish() will not run for it, so the gate has to be reopened
    // here. No new check is started.
    m_request.reset();
    setCanCheckForUpdates(true);
}

void AppcastUpdater::setCanCheckForUpdates(bool canCheck)
{
    if (m_canCheckForUpdates == canCheck)
        return;
    m_canCheckForUpdates = canCheck;
    Q_EMIT canCheckForUpdatesChanged(canCheck);
}

} // namespace pellix
