/*
 * Decides whether this build may update itself, which channel it follows and which feed address is
 * fetched, and leaves the checking to an AppcastUpdater it owns. It is also that updater's
 * delegate: each check asks it for the feed address and the allowed channels, and reports the
 * result back, which becomes the available version shown to the user. The configured feed address
 * only gates updating and suggests a first channel; the address fetched is built from the update
 * server and the selected channel.
 */
#include "services/update/AppUpdater.h"

#include "services/update/AppcastUpdater.h"
#include "config/UserDefaults.h"

#include <QRegularExpression>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace pellix {

AppUpdater::AppUpdater(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_defaults(dependencies.defaults)
    , m_configuration(std::move(dependencies.configuration))
    , m_userDriver(dependencies.userDriver)
{
    m_isConfigured = isConfigurationUsable();
    // The channel must be settled before the updater starts, since the first background check
    // calls back into feedURLString() during construction.
    m_selectedChannel = initialChannel();
    if (!m_isConfigured)
        return;

    // A build without a number is older than every release.
    AppcastUpdaterDelegate &delegate = *this;
    m_updater
        = std::make_unique<AppcastUpdater>(
        m_configuration.bundleVersion.value_or(u"0"_s), delegate, m_userDriver, dependencies.feedFetcherLoader);
    m_updater->setAutomaticallyChecksForUpdates(dependencies.automaticallyChecksForUpdates);
    m_updater->start();
    if (m_updater->automaticallyChecksForUpdates())
        m_updater->checkForUpdatesInBackground();
    // Connected only after the first check may have begun, so changes up to here are missed; the
    // next line copies the current value, which is false while a request runs.
    connect(m_updater.get(), &AppcastUpdater::canCheckForUpdatesChanged, this, &AppUpdater::setCanCheckForUpdates);
    setCanCheckForUpdates(m_updater->canCheckForUpdates());
}

// Defined here because the header only forward-declares AppcastUpdater. The updater is the last
// member and so is destroyed first, while the state its callbacks use still exists.
AppUpdater::~AppUpdater() = default;

bool AppUpdater::isUsableConfigurationValue(const QString &value)
{
    const QString trimmed = value.trimmed();
    return !trimmed.isEmpty() && !trimmed.contains(u"$("_s) && !trimmed.contains(u"replace"_s, Qt::CaseInsensitive);
}

bool AppUpdater::isConfigurationUsable() const
{
    return isUsableConfigurationValue(m_configuration.feedURL) && isUsableConfigurationValue(m_configuration.publicKey)
        && isUsableConfigurationValue(feedURL(PellixUpdateChannel::Stable, m_configuration.updateServer))
        && isUsableConfigurationValue(feedURL(PellixUpdateChannel::Beta, m_configuration.updateServer));
}

QString AppUpdater::feedURL(PellixUpdateChannel channel, const QUrl &updateServer)
{
    // Only the path is replaced, so the server's scheme and port carry over.
    QUrl url = updateServer;
    url.setPath(QString::fromUtf16(channel == PellixUpdateChannel::Beta ? kBetaFeedPath : kStableFeedPath));
    return url.toString();
}

bool AppUpdater::isBetaFeedConfigured(const QString &feedURL, const QUrl &updateServer)
{
    if (feedURL.isEmpty())
        return false;
    const QUrl url(feedURL, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    return url.scheme() == updateServer.scheme() && url.host() == updateServer.host()
        && url.path() == QString::fromUtf16(kBetaFeedPath);
}

PellixUpdateChannel AppUpdater::initialChannel() const
{
    // A stored text that names no known channel is ignored, and the configured feed decides
    // instead.
    if (const auto stored = m_defaults.stringValue(QString::fromUtf16(kChannelKey))) {
        if (const auto channel = updateChannelFromRawValue(*stored))
            return *channel;
    }
    return isBetaFeedConfigured(m_configuration.feedURL, m_configuration.updateServer) ? PellixUpdateChannel::Beta
                                                                                       : PellixUpdateChannel::Stable;
}

QString AppUpdater::feedURLWithVersion(const QString &feed, const std::optional<QString> &version)
{
    // Anchored as a whole: "$" alone would also accept a build number ending in a line break.
    static const QRegularExpression digits(QRegularExpression::anchoredPattern(u"[0-9]+"_s));
    // "412" passes; "4.1.2" or an absent version returns the feed untouched.
    if (!version || !digits.match(*version).hasMatch())
        return feed;
    QUrl url(feed, QUrl::StrictMode);
    if (!url.isValid())
        return feed;
    QUrlQuery query(url);
    QList<std::pair<QString, QString>> items = query.queryItems(QUrl::FullyEncoded);
    // Removing before appending leaves exactly one "from": "?from=3&a=1" with version 412 becomes
    // "?a=1&from=412".
    items.removeIf([](const std::pair<QString, QString> &item) { return item.first == u"from"; });
    items.append({ u"from"_s, *version });
    query.setQueryItems(items);
    url.setQuery(query);
    if (!url.isValid())
        return feed;
    return url.toString(QUrl::FullyEncoded);
}

void AppUpdater::selectChannel(PellixUpdateChannel channel)
{
    // Choosing the current channel again writes nothing, so a channel that was only inferred stays
    // unstored.
    if (channel == m_selectedChannel)
        return;
    m_selectedChannel = channel;
    // The version found so far belongs to the channel being left.
    setAvailableUpdateDisplayVersion(std::nullopt);
    m_defaults.setValue(QString::fromUtf16(kChannelKey), rawValue(channel));
    // Drops a running request, whose answer would come from the old channel's feed. The new
    // channel is already set, so a check started in response to the reset asks for the right
    // address.
    if (m_updater)
        m_updater->resetUpdateCycle();
    Q_EMIT selectedChannelChanged(channel);
}

void AppUpdater::checkForUpdates()
{
    if (m_updater)
        m_updater->checkForUpdates();
}

QString AppUpdater::feedURLString()
{
    return feedURLWithVersion(feedURL(m_selectedChannel, m_configuration.updateServer), m_configuration.bundleVersion);
}

QSet<QString> AppUpdater::allowedChannels()
{
    if (m_selectedChannel == PellixUpdateChannel::Beta)
        return { rawValue(PellixUpdateChannel::Beta) };
    // An empty set still admits items that carry no channel, which are the stable releases.
    return {};
}

void AppUpdater::didFindValidUpdate(const AppcastItem &item)
{
    setAvailableUpdateDisplayVersion(item.displayVersionString);
}

// Runs for failed checks as well as for those without a newer release, so either one clears a
// version found earlier.
void AppUpdater::didNotFindUpdate(const std::optional<QString> &)
{
    setAvailableUpdateDisplayVersion(std::nullopt);
}

void AppUpdater::setCanCheckForUpdates(bool canCheck)
{
    if (m_canCheckForUpdates == canCheck)
        return;
    m_canCheckForUpdates = canCheck;
    Q_EMIT canCheckForUpdatesChanged(canCheck);
}

void AppUpdater::setAvailableUpdateDisplayVersion(const std::optional<QString> &version)
{
    if (m_availableUpdateDisplayVersion == version)
        return;
    m_availableUpdateDisplayVersion = version;
    Q_EMIT availableUpdateDisplayVersionChanged();
}

} // namespace pellix
