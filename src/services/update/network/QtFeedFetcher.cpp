// The network module: the update check's feed requests on Qt Network. It is a module of its own
// so that only a check loads Qt Network and the libraries it pulls in.

#include "services/update/FeedFetcher.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace pellix {
namespace {

class QtFeedRequest final : public FeedRequest
{
public:
    explicit QtFeedRequest(QNetworkReply *reply)
        : m_reply(reply)
    { }

    ~QtFeedRequest() override
    {
        if (!m_reply)
            return;
        m_reply->disconnect();
        m_reply->abort();
        m_reply->deleteLater();
    }

private:
    QPointer<QNetworkReply> m_reply;
};

class QtFeedFetcher final : public FeedFetcher
{
public:
    std::unique_ptr<FeedRequest> get(const QUrl &url, const QString &userAgent, int timeoutMilliseconds,
        qint64 maximumBytes, std::function<void(const FeedAnswer &)> done) override
    {
        QNetworkRequest request(url);
        request.setTransferTimeout(timeoutMilliseconds);
        request.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
        QNetworkReply *reply = m_network.get(request);
        auto tooLarge = std::make_shared<bool>(false);
        QObject::connect(
            reply, &QNetworkReply::downloadProgress, reply, [reply, tooLarge, maximumBytes](qint64 received, qint64) {
                // A feed is small; a server that streams without end is cut off.
                if (received > maximumBytes) {
                    *tooLarge = true;
                    reply->abort();
                }
            });
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, tooLarge, done = std::move(done)]() mutable {
            reply->deleteLater();
            FeedAnswer answer;
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            answer.httpStatus = status.isValid() ? status.toInt() : 0;
            if (*tooLarge)
                answer.failure = FeedAnswer::Failure::TooLarge;
            else if (reply->error() == QNetworkReply::OperationCanceledError)
                answer.failure = FeedAnswer::Failure::TimedOut;
            else if (reply->error() != QNetworkReply::NoError)
                answer.failure = FeedAnswer::Failure::Transport;
            if (answer.failure == FeedAnswer::Failure::None)
                answer.body = reply->readAll();
            else
                answer.transportError = reply->errorString();
            // The callback may destroy the request, and with it this connection: it runs from a copy.
            const auto callback = std::move(done);
            callback(answer);
        });
        return std::make_unique<QtFeedRequest>(reply);
    }

private:
    QNetworkAccessManager m_network;
};

} // namespace
} // namespace pellix

extern "C" __attribute__((visibility("default"))) pellix::FeedFetcher *pellixCreateFeedFetcher()
{
    return new pellix::QtFeedFetcher;
}
