#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

namespace pellix {

/// What one feed request brought back.
struct FeedAnswer
{
    enum class Failure { None, Transport, TimedOut, TooLarge };

    /// The server's HTTP status, 0 when none arrived.
    int httpStatus = 0;
    Failure failure = Failure::None;
    /// The transport's own wording of a Transport failure.
    QString transportError;
    /// The whole answer, when there was no failure.
    QByteArray body;
};

/// One running feed request. Destroying it drops the request: its answer is never delivered.
class FeedRequest
{
public:
    virtual ~FeedRequest() = default;
};

/// Reads feeds over HTTP(S). Main thread only.
class FeedFetcher
{
public:
    virtual ~FeedFetcher() = default;

    /// Starts reading `url`. `done` runs once, on the main thread, unless the request is
    /// destroyed first. A transfer that stalls for `timeoutMilliseconds` fails as TimedOut; an
    /// answer longer than `maximumBytes` is cut off and fails as TooLarge.
    virtual std::unique_ptr<FeedRequest> get(const QUrl &url, const QString &userAgent, int timeoutMilliseconds,
        qint64 maximumBytes, std::function<void(const FeedAnswer &)> done)
        = 0;
};

/// The fetcher of the network module, or why it could not be loaded.
struct LoadedFeedFetcher
{
    std::unique_ptr<FeedFetcher> fetcher;
    QString error;
};

/// Loads the network module (Qt Network and, through it, the system's proxy and Kerberos
/// libraries) and makes a fetcher from it. The module stays loaded once loaded. It is looked for
/// in <prefix>/libexec/pellix beside <prefix>/bin (the installed layout), next to the running
/// executable (the build tree), else where the build put it (test programs live in another
/// folder).
LoadedFeedFetcher loadFeedFetcher();

/// Loads the network module from the first of `paths` that loads and has the entry point; the
/// error is the last path's.
LoadedFeedFetcher loadFeedFetcherFrom(const QStringList &paths);

/// How a check gets its fetcher (loadFeedFetcher when none is given).
using FeedFetcherLoader = std::function<LoadedFeedFetcher()>;

} // namespace pellix

/// The network module's one entry point: a new fetcher, owned by the caller.
extern "C" pellix::FeedFetcher *pellixCreateFeedFetcher();
