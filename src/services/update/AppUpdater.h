#pragma once

#include "services/update/AppUpdaterConfiguration.h"
#include "services/update/AppcastUpdaterDelegate.h"
#include "services/update/FeedFetcher.h"
#include "services/update/PellixUpdateChannel.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace pellix {

class AppcastUpdater;
class UpdateUserDriver;
class UserDefaults;

/// The updater's state for the settings and the menu: whether a check may start, whether updating
/// is configured at all, the chosen channel and the version of an update found. Only a build with a
/// usable feed address and key gets an update checker; without one nothing is ever fetched. Main
/// thread only.
class AppUpdater final : public QObject, private AppcastUpdaterDelegate
{
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(bool isConfigured READ isConfigured CONSTANT)
    Q_PROPERTY(pellix::PellixUpdateChannel selectedChannel READ selectedChannel NOTIFY selectedChannelChanged)
    Q_PROPERTY(std::optional<QString> availableUpdateDisplayVersion READ availableUpdateDisplayVersion NOTIFY
            availableUpdateDisplayVersionChanged)

public:
    static constexpr char16_t kChannelKey[] = u"PellixUpdateChannel";
    static constexpr char16_t kStableFeedPath[] = u"/pellix/appcast.xml";
    static constexpr char16_t kBetaFeedPath[] = u"/pellix/appcast-beta.xml";

    struct Dependencies
    {
        UserDefaults &defaults;
        AppUpdaterConfiguration configuration;
        /// Shows the outcome of checks; must outlive the updater.
        UpdateUserDriver &userDriver;
        bool automaticallyChecksForUpdates = false;
        /// How checks load the network module; empty: where it is installed.
        FeedFetcherLoader feedFetcherLoader = {};
    };

    explicit AppUpdater(Dependencies dependencies, QObject *parent = nullptr);
    ~AppUpdater() override;

    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    bool isConfigured() const { return m_isConfigured; }
    PellixUpdateChannel selectedChannel() const { return m_selectedChannel; }
    std::optional<QString> availableUpdateDisplayVersion() const { return m_availableUpdateDisplayVersion; }
    /// Present only when configured.
    AppcastUpdater *updater() const { return m_updater.get(); }

    void selectChannel(PellixUpdateChannel channel);
    /// A check the user started; does nothing when updating is not configured.
    void checkForUpdates();

    /// Trimmed, not empty, no "$(" and no "replace" in any letter case.
    static bool isUsableConfigurationValue(const QString &value);
    /// Whether `feedURL` is the beta feed of `updateServer` (scheme, host and path compared exactly).
    static bool isBetaFeedConfigured(
        const QString &feedURL, const QUrl &updateServer = AppUpdaterConfiguration::defaultUpdateServer());
    /// Adds "from=<version>" to the feed's query, replacing any "from" it had; a version that is not
    /// all digits, or a feed that does not parse, leaves the feed unchanged.
    static QString feedURLWithVersion(const QString &feed, const std::optional<QString> &version);
    static QString feedURL(
        PellixUpdateChannel channel, const QUrl &updateServer = AppUpdaterConfiguration::defaultUpdateServer());

    PellixUpdateChannel initialChannel() const;
    bool isConfigurationUsable() const;

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);
    void selectedChannelChanged(pellix::PellixUpdateChannel channel);
    void availableUpdateDisplayVersionChanged();

private:
    QString feedURLString() override;
    QSet<QString> allowedChannels() override;
    void didFindValidUpdate(const AppcastItem &item) override;
    void didNotFindUpdate(const std::optional<QString> &error) override;

    void setCanCheckForUpdates(bool canCheck);
    void setAvailableUpdateDisplayVersion(const std::optional<QString> &version);

    UserDefaults &m_defaults;
    AppUpdaterConfiguration m_configuration;
    UpdateUserDriver &m_userDriver;
    bool m_canCheckForUpdates = false;
    bool m_isConfigured = false;
    PellixUpdateChannel m_selectedChannel = PellixUpdateChannel::Stable;
    std::optional<QString> m_availableUpdateDisplayVersion;
    std::unique_ptr<AppcastUpdater> m_updater;
};

} // namespace pellix
