// The updater: when a build counts as configured, which channel it starts on, how the feed address
// carries the build, what a channel change does, and real checks against a feed served on the
// loopback interface (no other network).

#include "services/update/AppUpdater.h"
#include "services/update/AppcastUpdater.h"
#include "services/update/CheckForUpdatesButtonState.h"
#include "services/update/FeedFetcher.h"
#include "fakes/InMemoryUserDefaults.h"
#include "fakes/RecordingLogSink.h"
#include "fakes/RecordingUpdateUserDriver.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace pellix;
using namespace Qt::StringLiterals;

// googletest finds PrintTo by argument-dependent lookup, so it has to sit in the namespace of
// QString itself. The macros cover a Qt that was built inside a namespace. Without this overload a
// failed comparison would not show the string as readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// Written out in full instead of being built with AppUpdater::feedURL, so that the feed address
// test can hold that function's results against them.
const QString kStableFeed = u"https://updates.quorlenhaven.com/pellix/appcast.xml"_s;
const QString kBetaFeed = u"https://updates.quorlenhaven.com/pellix/appcast-beta.xml"_s;

/// Serves one feed over HTTP on 127.0.0.1 and records the request targets. A server told to hold
/// its answers never replies.
class LoopbackFeedServer final : public QObject
{
public:
    // Listening without a port number lets the system pick a free one, which url() reads back. The
    // check is an EXPECT because the ASSERT macros return from the function and cannot be used in
    // a constructor.
    LoopbackFeedServer()
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so the queue is
            // drained. The socket is the context object of its own handlers, which therefore end
            // with it.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    // Holds only scheme, host and port. The feed path is added by AppUpdater::feedURL, which is
    // why the recorded targets start with the path.
    QUrl url() const { return QUrl(u"http://127.0.0.1:"_s + QString::number(m_server.serverPort())); }

    // Body, status and holdsAnswers are read at the moment a request is answered, so a test can
    // change them between two checks on the same server.
    QByteArray body;
    int status = 200;
    bool holdsAnswers = false;
    // Grows over the whole life of the server. Tests that compare the full list per row clear it
    // first; others count on the running total.
    QStringList targets;

private:
    // Runs on each readyRead, which may deliver only part of a request. The pieces are collected
    // per socket until the blank line that ends the HTTP headers has arrived.
    void answer(QTcpSocket *socket)
    {
        QByteArray &request = m_requests[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        // The request line has the form "GET /path?query HTTP/1.1", so the second piece between
        // spaces is the target. It is recorded before the hold check, so a test can see that a
        // request has arrived even though no answer will follow.
        targets.append(QString::fromUtf8(request.split(' ').value(1)));
        if (holdsAnswers)
            return;
        // The length is taken from the current body, so the client can tell a complete answer from
        // one cut short. The reason phrase is a filler, as clients go by the status number.
        socket->write("HTTP/1.1 " + QByteArray::number(status)
            + " X\r\nContent-Type: application/xml\r\nContent-Length: " + QByteArray::number(body.size())
            + "\r\nConnection: close\r\n\r\n" + body);
        // Closes only after the pending bytes are written, so the answer is not cut off.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_requests;
};

// Builds an RSS feed from triples of build version, display version and channel. Texts go in
// unescaped, so they must not contain markup characters such as an ampersand. An empty list gives
// a well-formed feed without items, which stands for "nothing to offer".
QByteArray feedWith(const QList<std::tuple<QString, QString, QString>> &items)
{
    QByteArray feed = R"(<?xml version="1.0"?><rss version="2.0" xmlns:sp="http://example.invalid/x"><channel>)";
    for (const auto &[version, display, channel] : items) {
        // The link ends in the build version, so a test can tell from a found item's release page
        // which entry was chosen.
        feed += "<item><title>pellix " + display.toUtf8() + "</title><link>https://example.invalid/r/"
            + version.toUtf8() + "</link><sp:version>" + version.toUtf8() + "</sp:version><sp:shortVersionString>"
            + display.toUtf8() + "</sp:shortVersionString>";
        // An item without a channel element is the stable kind, offered on both channels; an empty
        // channel text leaves the element out entirely.
        if (!channel.isEmpty())
            feed += "<sp:channel>" + channel.toUtf8() + "</sp:channel>";
        feed += "</item>";
    }
    return feed + "</channel></rss>";
}

// The baseline that tests alter one field at a time. Its build is 57, so a feed item 58 is newer
// and requests carry from=57. Passing a loopback server changes both the feed address and
// updateServer, which have to agree for checks to stay on that server.
AppUpdaterConfiguration configured(const QUrl &server = AppUpdaterConfiguration::defaultUpdateServer())
{
    AppUpdaterConfiguration configuration;
    configuration.feedURL = AppUpdater::feedURL(PellixUpdateChannel::Stable, server);
    configuration.publicKey = u"zK8y2o0fWb1qkq5kZ2PZc9d0yK1M0i3HqXw2eQ2oVtA="_s;
    configuration.bundleVersion = u"57"_s;
    configuration.updateServer = server;
    return configuration;
}

// googletest creates a new fixture for each test but not for each table row. Rows in one loop
// therefore share the defaults and the driver, and have to clear whatever an earlier row would
// leave behind.
class AppUpdaterTest : public testing::Test
{
protected:
    // Leaves feedFetcherLoader at its default, so checks use the regular network module. Automatic
    // checking is off unless asked for, so that a test decides when the first request goes out.
    std::unique_ptr<AppUpdater> makeUpdater(AppUpdaterConfiguration configuration, bool automatic = false)
    {
        return std::make_unique<AppUpdater>(
            AppUpdater::Dependencies { m_defaults, std::move(configuration), m_driver, automatic });
    }

    /// Waits until the running check has ended.
    static bool waitForCheck(const AppUpdater &updater)
    {
        // Waiting this way keeps the event loop running, which the loopback server needs because
        // it answers from the same thread. The result is false after ten seconds. An updater that
        // is not configured can never check, so it must not be waited for here.
        return QTest::qWaitFor([&updater] { return updater.canCheckForUpdates(); }, 10000);
    }

    test::InMemoryUserDefaults m_defaults;
    test::RecordingUpdateUserDriver m_driver;
};

TEST_F(AppUpdaterTest, OnlyUsableFeedAndKeyMakeAConfiguredUpdater)
{
    struct Row
    {
        const char *name;
        QString feed;
        QString key;
        bool configured;
    };
    // Taken from the baseline, so that a row with a bad feed fails because of the feed alone, and
    // the other way round.
    const QString key = configured().publicKey;
    const Row rows[] = {
        { "both usable", kStableFeed, key, true },
        { "padded values are trimmed", u"  "_s + kStableFeed + u"\n"_s, u"\t"_s + key, true },
        { "blank feed", QString(), key, false },
        { "feed of spaces and newlines", u" \n \t\n"_s, key, false },
        { "blank key", kStableFeed, u"   "_s, false },
        { "unexpanded build variable in the feed", u"$(PELLIX_FEED_URL)"_s, key, false },
        { "unexpanded build variable inside the key", kStableFeed, u"abc$(KEY)def"_s, false },
        { "placeholder key", kStableFeed, u"REPLACE_WITH_PUBLIC_KEY"_s, false },
        { "placeholder in mixed case", u"https://example.invalid/RePlAcE-me.xml"_s, key, false },
        { "placeholder word inside another", kStableFeed, u"pleasereplaceme"_s, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        AppUpdaterConfiguration configuration = configured();
        configuration.feedURL = row.feed;
        configuration.publicKey = row.key;
        // Automatic checking is on here, so the unconfigured rows also prove that the check at
        // start is skipped without a message.
        auto updater = makeUpdater(configuration, true);
        EXPECT_EQ(updater->isConfigured(), row.configured);
        // The inner updater exists only for a configured build, so callers of updater() have to
        // expect null.
        EXPECT_EQ(updater->updater() != nullptr, row.configured);
        if (!row.configured) {
            EXPECT_FALSE(updater->canCheckForUpdates());
            updater->checkForUpdates(); // nothing to start
            EXPECT_FALSE(updater->canCheckForUpdates());
            EXPECT_TRUE(m_driver.shown.isEmpty());
        }
    }
}

TEST_F(AppUpdaterTest, InitialChannelFromTheStoredChoiceElseTheFeed)
{
    struct Row
    {
        const char *name;
        // No value means the key is absent from the defaults. The type also admits numbers, which
        // lets a row store something that is not text.
        std::optional<UserDefaultValue> stored;
        QString feed;
        PellixUpdateChannel channel;
    };
    // A stored value wins only if it is exactly "beta" or "stable"; anything else falls through to
    // the feed. The feed means beta only when scheme, host and path all match the beta address. A
    // query is ignored, but http in place of https or another host gives stable.
    const Row rows[] = {
        { "nothing stored, stable feed", {}, kStableFeed, PellixUpdateChannel::Stable },
        { "nothing stored, beta feed", {}, kBetaFeed, PellixUpdateChannel::Beta },
        { "beta feed with a query", {}, kBetaFeed + u"?x=1"_s, PellixUpdateChannel::Beta },
        { "beta path over http", {}, u"http://updates.quorlenhaven.com/pellix/appcast-beta.xml"_s,
            PellixUpdateChannel::Stable },
        { "beta path on another host", {}, u"https://mirror.example/pellix/appcast-beta.xml"_s,
            PellixUpdateChannel::Stable },
        { "empty feed", {}, QString(), PellixUpdateChannel::Stable },
        { "unparsable feed", {}, u"https://[broken/pellix/appcast-beta.xml"_s, PellixUpdateChannel::Stable },
        { "stored beta over a stable feed", u"beta"_s, kStableFeed, PellixUpdateChannel::Beta },
        { "stored stable over the beta feed", u"stable"_s, kBetaFeed, PellixUpdateChannel::Stable },
        { "capital Beta is no channel", u"Beta"_s, kStableFeed, PellixUpdateChannel::Stable },
        { "capital Beta, beta feed decides", u"Beta"_s, kBetaFeed, PellixUpdateChannel::Beta },
        { "a number is no channel", qint64(1), kBetaFeed, PellixUpdateChannel::Beta },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one store, so a choice left by an earlier row would otherwise override
        // the feed of the next.
        m_defaults.removeAll();
        if (row.stored)
            m_defaults.setValue(u"PellixUpdateChannel"_s, *row.stored);
        AppUpdaterConfiguration configuration = configured();
        configuration.feedURL = row.feed;
        auto updater = makeUpdater(configuration);
        EXPECT_EQ(updater->selectedChannel(), row.channel);
        // Compares with what the row put in, so an unusable value such as "Beta" has to survive as
        // it was, and an absent key has to stay absent.
        EXPECT_EQ(m_defaults.value(u"PellixUpdateChannel"_s), row.stored) << "the default is never written back";
    }
}

TEST(AppUpdaterFeed, FeedAddressCarriesTheBuildNumber)
{
    struct Row
    {
        const char *name;
        QString feed;
        std::optional<QString> version;
        QString expected;
    };
    // Only a build made up entirely of digits is added; "1.2", "57b" and "57" with a line break
    // leave the address alone. With build 57, "?from=3&channel=x" first loses from=3, keeps
    // channel=x, and then gets the new item at the end: "?channel=x&from=57". Item names are
    // case-sensitive, so From stays. Values must not be decoded on the way, since %26 would turn
    // into an ampersand and split the item in two.
    const Row rows[] = {
        { "plain build", kStableFeed, u"1234"_s, kStableFeed + u"?from=1234"_s },
        { "no build", kStableFeed, std::nullopt, kStableFeed },
        { "empty build", kStableFeed, u""_s, kStableFeed },
        { "dotted build", kStableFeed, u"1.2"_s, kStableFeed },
        { "build with letters", kStableFeed, u"57b"_s, kStableFeed },
        { "build with a line break", kStableFeed, u"57\n"_s, kStableFeed },
        { "an old from goes, others stay first", kBetaFeed + u"?from=3&channel=x"_s, u"57"_s,
            kBetaFeed + u"?channel=x&from=57"_s },
        { "every old from goes", kStableFeed + u"?from=1&a=b&from=2"_s, u"57"_s, kStableFeed + u"?a=b&from=57"_s },
        { "From in capitals is another item", kStableFeed + u"?From=1"_s, u"57"_s, kStableFeed + u"?From=1&from=57"_s },
        { "encoded values stay encoded", kStableFeed + u"?q=a%20b%26c"_s, u"7"_s,
            kStableFeed + u"?q=a%20b%26c&from=7"_s },
        { "unparsable feed stays", u"https://[broken"_s, u"57"_s, u"https://[broken"_s },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AppUpdater::feedURLWithVersion(row.feed, row.version), row.expected);
    }
    // Without a server argument the addresses must equal the constants above, which ties the
    // default server and both paths to fixed values.
    EXPECT_EQ(AppUpdater::feedURL(PellixUpdateChannel::Stable), kStableFeed);
    EXPECT_EQ(AppUpdater::feedURL(PellixUpdateChannel::Beta), kBetaFeed);
}

TEST_F(AppUpdaterTest, ChecksAgainstALoopbackFeed)
{
    LoopbackFeedServer server;
    // The server sends this same body for either path, so leaving out the beta item on the stable
    // channel has to be the updater's own work.
    server.body = feedWith({ { u"58"_s, u"1.5"_s, QString() }, { u"59"_s, u"1.6 beta"_s, u"beta"_s } });
    struct Row
    {
        const char *name;
        PellixUpdateChannel channel;
        QString build;
        QString target;
        std::optional<QString> found;
        QStringList shown;
    };
    // On stable, build 57 is offered 58, as 59 belongs to beta. On beta both are newer and the
    // higher one, 59, wins. Build 58 on stable has only the beta item above it, so nothing is
    // found. Build 59 on beta has nothing above it.
    const Row rows[] = {
        { "newer stable item", PellixUpdateChannel::Stable, u"57"_s, u"/pellix/appcast.xml?from=57"_s, u"1.5"_s,
            { u"found 1.5"_s } },
        { "newer beta item on the beta channel", PellixUpdateChannel::Beta, u"57"_s,
            u"/pellix/appcast-beta.xml?from=57"_s, u"1.6 beta"_s, { u"found 1.6 beta"_s } },
        { "beta item is not offered on stable", PellixUpdateChannel::Stable, u"58"_s, u"/pellix/appcast.xml?from=58"_s,
            std::nullopt, { u"not found"_s } },
        { "nothing newer", PellixUpdateChannel::Beta, u"59"_s, u"/pellix/appcast-beta.xml?from=59"_s, std::nullopt,
            { u"not found"_s } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        server.targets.clear();
        m_driver.shown.clear();
        // Has to be stored before the updater is made, because the starting channel is read from
        // the defaults then. The configured feed address is the stable one in all rows, so the
        // beta target shows that the selected channel decides which feed is requested.
        m_defaults.setValue(u"PellixUpdateChannel"_s, rawValue(row.channel));
        AppUpdaterConfiguration configuration = configured(server.url());
        configuration.bundleVersion = row.build;
        auto updater = makeUpdater(configuration);
        ASSERT_TRUE(updater->canCheckForUpdates());
        // Created after the updater, so it counts only the changes made by the check: one when it
        // starts and one when it ends. The refused second call must not add a signal.
        QSignalSpy canCheck(updater.get(), &AppUpdater::canCheckForUpdatesChanged);

        updater->checkForUpdates();
        EXPECT_FALSE(updater->canCheckForUpdates()) << "no second check while one runs";
        updater->checkForUpdates();
        ASSERT_TRUE(waitForCheck(*updater));
        // One target in the list proves that the second call started no request, and its query
        // shows the build number was sent.
        EXPECT_EQ(server.targets, QStringList { row.target });
        EXPECT_EQ(updater->availableUpdateDisplayVersion(), row.found);
        EXPECT_EQ(m_driver.shown, row.shown);
        EXPECT_EQ(canCheck.size(), 2);
    }
    // The found release is offered by its page.
    ASSERT_FALSE(m_driver.foundItems.isEmpty());
    // foundItems is not cleared between rows, so the first entry comes from the first row, where
    // item 58 was found.
    EXPECT_EQ(m_driver.foundItems.first().releasePage, QUrl(u"https://example.invalid/r/58"_s));
}

TEST_F(AppUpdaterTest, FailedChecksEndInOneClearMessage)
{
    LoopbackFeedServer server;
    struct Row
    {
        const char *name;
        int status;
        QByteArray body;
        // Only the beginning is compared, because the XML message goes on with a position and
        // details from the parser.
        QString messageStart;
    };
    const Row rows[] = {
        { "malformed feed", 200, "<rss><channel><item><title>cut", u"The update feed is not valid XML (line "_s },
        { "a web page instead of a feed", 200, "<html/>", u"The update feed is not an RSS document."_s },
        { "missing feed", 404, "<rss/>", u"The update server answered with HTTP status 404."_s },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        server.status = row.status;
        server.body = row.body;
        m_driver.shown.clear();
        auto updater = makeUpdater(configured(server.url()));
        updater->checkForUpdates();
        ASSERT_TRUE(waitForCheck(*updater));
        // A failure must be reported exactly once. The size is asserted because the next line
        // reads the first element.
        ASSERT_EQ(m_driver.shown.size(), 1);
        EXPECT_TRUE(m_driver.shown[0].startsWith(u"error "_s + row.messageStart)) << m_driver.shown[0].toStdString();
        EXPECT_FALSE(updater->availableUpdateDisplayVersion());
    }

    // Nobody listening: the connection is refused.
    QTcpServer closed;
    // Listening briefly yields a port that was free a moment ago. Its number has to be read before
    // close(), as a server that is not listening reports port 0.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QUrl gone(u"http://127.0.0.1:"_s + QString::number(closed.serverPort()));
    closed.close();
    m_driver.shown.clear();
    auto updater = makeUpdater(configured(gone));
    updater->checkForUpdates();
    ASSERT_TRUE(waitForCheck(*updater));
    ASSERT_EQ(m_driver.shown.size(), 1);
    EXPECT_TRUE(m_driver.shown[0].startsWith(u"error Could not read the update feed: "_s))
        << m_driver.shown[0].toStdString();
}

TEST_F(AppUpdaterTest, ANetworkModuleThatDoesNotLoadFailsTheCheckWithItsReason)
{
    // Each way loading the network module can fail ends the check at once with one message that
    // names the module, shown and logged, and leaves the updater ready for the next check.
    QTemporaryDir folder;
    const QString notALibrary = folder.filePath(u"pellix-feed-fetch.so"_s);
    {
        QFile file(notALibrary);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a library\n");
    }
    // dladdr gives the path of the loaded library that contains qVersion. That is a real library
    // which loads without trouble but lacks the module's entry point, as the third row needs. It
    // returns zero on failure.
    Dl_info qtCore {};
    ASSERT_NE(dladdr(reinterpret_cast<void *>(&qVersion), &qtCore), 0);
    const struct
    {
        const char *name;
        QString path;
    } rows[] = {
        { "no module there", folder.filePath(u"missing/pellix-feed-fetch.so"_s) },
        { "a file that is not a library", notALibrary },
        { "a library without the entry point", QString::fromLocal8Bit(qtCore.dli_fname) },
    };
    LoopbackFeedServer server;
    server.body = feedWith({ { u"58"_s, u"1.5"_s, QString() } });
    const QString failure = u"Could not read the update feed: the network module did not load: "_s;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        m_driver.shown.clear();
        // A new sink for each row, since the log is expected to hold just this row's message.
        test::RecordingLogSink log;
        // Built by hand instead of through makeUpdater, because the loader has to be replaced
        // before the updater takes its dependencies. The loader refers to the row, which outlives
        // the updater in the loop body.
        AppUpdater::Dependencies dependencies { m_defaults, configured(server.url()), m_driver };
        dependencies.feedFetcherLoader = [&row] { return loadFeedFetcherFrom({ row.path }); };
        AppUpdater updater(std::move(dependencies));

        updater.checkForUpdates();
        // No waiting is needed: a load failure ends the check within the call itself.
        EXPECT_TRUE(updater.canCheckForUpdates());
        ASSERT_EQ(m_driver.shown.size(), 1);
        EXPECT_TRUE(m_driver.shown[0].startsWith(u"error "_s + failure)) << m_driver.shown[0].toStdString();
        EXPECT_TRUE(m_driver.shown[0].contains(row.path)) << m_driver.shown[0].toStdString();
        // The recording driver puts "error " in front, which is six characters, so mid(6) leaves
        // the text that must also appear in the log.
        EXPECT_EQ(log.messages(u"Updater"_s), QStringList { m_driver.shown[0].mid(6) });
        // The module is needed to send a request, so nothing may have reached the server. The list
        // is not cleared between rows, because it has to stay empty through all of them.
        EXPECT_TRUE(server.targets.isEmpty());
    }

    // A failed load is not remembered: once the module loads, the same updater reads the feed.
    int loads = 0;
    AppUpdater::Dependencies dependencies { m_defaults, configured(server.url()), m_driver };
    // The first load fails and later ones use the real module. The counter and the folder are
    // captured by reference and are declared before the updater, so they outlive it.
    dependencies.feedFetcherLoader = [&loads, &folder] {
        return ++loads == 1 ? loadFeedFetcherFrom({ folder.filePath(u"missing.so"_s) }) : loadFeedFetcher();
    };
    AppUpdater updater(std::move(dependencies));
    m_driver.shown.clear();
    updater.checkForUpdates();
    // Not swallowed as a second check during a running one, because the failed first check has
    // already ended. Of the two calls only this one reaches the server, hence two messages but a
    // single target.
    updater.checkForUpdates();
    ASSERT_TRUE(waitForCheck(updater));
    ASSERT_EQ(m_driver.shown.size(), 2);
    EXPECT_TRUE(m_driver.shown[0].startsWith(u"error "_s + failure));
    EXPECT_EQ(m_driver.shown[1], u"found 1.5"_s);
    EXPECT_EQ(server.targets.size(), 1);
}

TEST_F(AppUpdaterTest, BackgroundCheckAtStartShowsOnlyAFoundUpdate)
{
    LoopbackFeedServer server;
    server.body = feedWith({ { u"58"_s, u"1.5"_s, QString() } });
    // No call to checkForUpdates follows: with automatic checking on, construction alone starts
    // the check, which is why the updater is busy on the next line.
    auto updater = makeUpdater(configured(server.url()), true);
    EXPECT_FALSE(updater->canCheckForUpdates()) << "the start check runs";
    ASSERT_TRUE(waitForCheck(*updater));
    EXPECT_EQ(m_driver.shown, QStringList { u"found 1.5"_s });

    // A feed without items leaves nothing to find. A check the user asked for would show "not
    // found" here, but the automatic one has to stay silent.
    server.body = feedWith({});
    m_driver.shown.clear();
    auto upToDate = makeUpdater(configured(server.url()), true);
    ASSERT_TRUE(waitForCheck(*upToDate));
    EXPECT_TRUE(m_driver.shown.isEmpty()) << "an unasked check that finds nothing says nothing";
    // The two automatic updaters made one request each.
    EXPECT_EQ(server.targets.size(), 2);

    auto manual = makeUpdater(configured(server.url()), false);
    EXPECT_TRUE(manual->canCheckForUpdates());
    EXPECT_EQ(server.targets.size(), 2) << "without automatic checks nothing is fetched at start";
}

TEST_F(AppUpdaterTest, ChannelChangeStoresResetsAndDropsTheRunningCheck)
{
    LoopbackFeedServer server;
    server.body = feedWith({ { u"58"_s, u"1.5"_s, QString() } });
    auto updater = makeUpdater(configured(server.url()));
    updater->checkForUpdates();
    ASSERT_TRUE(waitForCheck(*updater));
    ASSERT_EQ(updater->availableUpdateDisplayVersion(), u"1.5"_s);

    // The same channel again: nothing is written and nothing resets.
    QSignalSpy channelChanges(updater.get(), &AppUpdater::selectedChannelChanged);
    // Stable is already selected, as nothing is stored and the feed is not the beta one. The call
    // must not store the default as if the user had chosen it, nor discard the version just found.
    updater->selectChannel(PellixUpdateChannel::Stable);
    EXPECT_FALSE(m_defaults.contains(u"PellixUpdateChannel"_s));
    EXPECT_EQ(updater->availableUpdateDisplayVersion(), u"1.5"_s);
    EXPECT_EQ(channelChanges.size(), 0);

    // A change while a check hangs: the found version goes, the check is dropped, the next request
    // reads the beta feed.
    server.holdsAnswers = true;
    updater->checkForUpdates();
    // The first check made one request, so a second target means the held request has arrived.
    // Without this wait the channel could change before the check had reached the server.
    ASSERT_TRUE(QTest::qWaitFor([&server] { return server.targets.size() == 2; }, 10000));
    EXPECT_FALSE(updater->canCheckForUpdates());
    updater->selectChannel(PellixUpdateChannel::Beta);
    EXPECT_EQ(channelChanges.size(), 1);
    EXPECT_EQ(m_defaults.value(u"PellixUpdateChannel"_s), std::optional<UserDefaultValue>(u"beta"_s));
    EXPECT_FALSE(updater->availableUpdateDisplayVersion());
    // The updater is free at once, although the server still holds the old request and will not
    // answer it.
    EXPECT_TRUE(updater->canCheckForUpdates());

    server.holdsAnswers = false;
    m_driver.shown.clear();
    updater->checkForUpdates();
    ASSERT_TRUE(waitForCheck(*updater));
    EXPECT_EQ(server.targets.last(), u"/pellix/appcast-beta.xml?from=57"_s);
    // Exactly one message after the clear, so the dropped check reports nothing late. Item 58
    // names no channel and is therefore offered on beta too.
    EXPECT_EQ(m_driver.shown, QStringList { u"found 1.5"_s });

    // Not configured: the choice is still stored.
    m_defaults.removeAll();
    // The defaults were emptied just before, so the stored value checked below can only come from
    // this updater. An empty key is enough to make it unconfigured.
    AppUpdaterConfiguration blank = configured();
    blank.publicKey.clear();
    auto unconfigured = makeUpdater(blank);
    unconfigured->selectChannel(PellixUpdateChannel::Beta);
    EXPECT_EQ(unconfigured->selectedChannel(), PellixUpdateChannel::Beta);
    EXPECT_EQ(m_defaults.value(u"PellixUpdateChannel"_s), std::optional<UserDefaultValue>(u"beta"_s));
}

TEST_F(AppUpdaterTest, CheckButtonTextsFollowTheUpdater)
{
    LoopbackFeedServer server;
    server.body = feedWith({ { u"58"_s, u"1.5"_s, QString() } });
    auto updater = makeUpdater(configured(server.url()));
    // The state is a snapshot taken from the updater, so it has to be fetched again after each
    // change. The second argument says whether this place may announce a found update.
    auto state = CheckForUpdatesButtonState::of(*updater, true);
    EXPECT_EQ(state.title, u"Check for Updates..."_s);
    EXPECT_TRUE(state.isEnabled);
    EXPECT_EQ(state.toolTip, u"Check for available Pellix! updates."_s);

    updater->checkForUpdates();
    // While a check runs the button is disabled, matching an updater that would ignore another
    // request.
    EXPECT_FALSE(CheckForUpdatesButtonState::of(*updater, true).isEnabled);
    ASSERT_TRUE(waitForCheck(*updater));
    state = CheckForUpdatesButtonState::of(*updater, true);
    EXPECT_EQ(state.title, u"Update Available"_s);
    EXPECT_TRUE(state.showsUpdateIcon);
    // Same updater, with the found version still present: only the argument differs, so the plain
    // title and the missing icon come from it alone.
    state = CheckForUpdatesButtonState::of(*updater, false);
    EXPECT_EQ(state.title, u"Check for Updates..."_s) << "a place that announces no update never does";
    EXPECT_FALSE(state.showsUpdateIcon);

    AppUpdaterConfiguration blank = configured();
    blank.feedURL.clear();
    auto unconfigured = makeUpdater(blank);
    // Even in a place that announces updates the button stays disabled, and the tooltip gives the
    // reason instead of the usual invitation.
    state = CheckForUpdatesButtonState::of(*unconfigured, true);
    EXPECT_FALSE(state.isEnabled);
    EXPECT_EQ(state.toolTip, u"Update checking is not configured in this build."_s);
}

} // namespace
