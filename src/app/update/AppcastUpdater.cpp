/*
 * Fetches the update feed over HTTP, picks the best newer item and reports the outcome to the
 * delegate and the user driver. start() opens the gate m_canCheckForUpdates, check() closes it
 * while a reply is pending, and finish() or resetUpdateCycle() opens it again, so one request runs
 * at a time. The userInitiated flag travels with the request and decides whether a failure or an
 * empty result is shown to the user or goes to the delegate alone.
 */
#include "app/update/AppcastUpdater.h"

#include "app/update/AppcastParser.h"
#include "app/update/AppcastUpdaterDelegate.h"
#include "app/update/UpdateUserDriver.h"
#include "core/Log.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

// This is 4,194,304 bytes. The message in finish() spells the limit out as 4 MB, so the two must
// change together.
constexpr qint64 kMaximumFeedBytes = 4 * 1024 * 1024;

QString translated(const char *text)
{
    return QCoreApplication::translate("AppcastUpdater", text);
}

} // namespace

AppcastUpdater::AppcastUpdater(
    QString currentVersion, AppcastUpdaterDelegate &delegate, UpdateUserDriver &userDriver, QObject *parent)
    : QObject(parent)
    , m_currentVersion(std::move(currentVersion))
    , m_delegate(delegate)
    , m_userDriver(userDriver)
{ }

AppcastUpdater::~AppcastUpdater()
{
    // A reply finishing during teardown must not reach the delegate.
    if (m_reply) {
        // abort() emits finished() before it returns, so the disconnect has to come first or
        // finish() would run on an object being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

void AppcastUpdater::start()
{
    // Without this guard a second start() during a check would reopen the gate and let another
    // request run beside the first.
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
    // A request made while a check is pending is dropped silently; it is neither queued nor
    // reported.
    if (!m_canCheckForUpdates)
        return;
    const QString feed = m_delegate.feedURLString();
    const QUrl url(feed, QUrl::StrictMode);
    // An empty or malformed address fails here, before the gate is closed, so a later check can
    // run without any reset.
    if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http")) {
        fail(translated("The update feed address is not a web address: %1").arg(feed), userInitiated);
        return;
    }
    setCanCheckForUpdates(false);
    QNetworkRequest request(url);
    // When the time runs out Qt cancels the reply, and finish() sees OperationCanceledError.
    request.setTransferTimeout(kTransferTimeoutMilliseconds);
    request.setHeader(QNetworkRequest::UserAgentHeader, QString(u"pellix/"_s + m_currentVersion));
    // Made on the first check: a build without a feed never needs the network stack.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkReply *reply = m_network->get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64) {
        // A feed is small; a server that streams without end is cut off.
        if (received > kMaximumFeedBytes) {
            // Set before abort(), which runs finish() synchronously; the mark is what tells this
            // cancellation from a timeout.
            reply->setProperty("pellixTooLarge", true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, userInitiated] { finish(reply, userInitiated); });
}

void AppcastUpdater::finish(QNetworkReply *reply, bool userInitiated)
{
    // This runs inside the reply's own signal, so the reply may only be deleted later.
    reply->deleteLater();
    if (reply != m_reply)
        return;
    // The state is released before anything is reported, so a callback may already begin the next
    // check.
    m_reply = nullptr;
    setCanCheckForUpdates(true);

    // A server's error page is reported by its status, not by the transport's wording.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The status is invalid when no HTTP answer arrived, for example after a failed name lookup;
    // that case falls through to the transport error below. A 404 is reported here.
    if (status.isValid() && (status.toInt() < 200 || status.toInt() >= 300)) {
        fail(translated("The update server answered with HTTP status %1.").arg(status.toInt()), userInitiated);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        QString reason = reply->errorString();
        // Tested before the error code, because an oversized feed also ends with
        // OperationCanceledError.
        if (reply->property("pellixTooLarge").toBool())
            reason = translated("the answer is larger than 4 MB");
        else if (reply->error() == QNetworkReply::OperationCanceledError)
            reason = translated("no answer within 30 seconds");
        fail(translated("Could not read the update feed: %1").arg(reason), userInitiated);
        return;
    }
    const AppcastParseResult parsed = AppcastParser::parse(reply->readAll());
    if (parsed.error) {
        fail(*parsed.error, userInitiated);
        return;
    }
    const auto update = AppcastParser::bestUpdate(parsed.items, m_currentVersion, m_delegate.allowedChannels());
    if (!update) {
        // An absent message means the check worked and found nothing newer; fail() passes a text
        // instead.
        m_delegate.didNotFindUpdate(std::nullopt);
        if (userInitiated)
            m_userDriver.showUpdateNotFound();
        return;
    }
    logMessage(LogLevel::Info, u"Updater"_s, u"Update found: "_s + update->displayVersionString);
    m_delegate.didFindValidUpdate(*update);
    // A found update is shown for background checks too, unlike the other outcomes.
    m_userDriver.showUpdateFound(*update);
}

// The log and the delegate get every failure, while the user sees one only after asking for the
// check.
void AppcastUpdater::fail(const QString &message, bool userInitiated)
{
    logMessage(LogLevel::Warning, u"Updater"_s, message);
    m_delegate.didNotFindUpdate(message);
    if (userInitiated)
        m_userDriver.showUpdaterError(message);
}

// Gives up the pending check without reporting an outcome to the delegate or the user. As finish()
// is disconnected before the abort, this method must itself schedule the reply's deletion and
// reopen the gate.
void AppcastUpdater::resetUpdateCycle()
{
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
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
