// The request channel to the grabber: requests in order, at most a bounded number on their way, replies
// read by whichever thread waits for them.

#include "platform/x11/X11KeyboardTapSessionPrivate.h"

#include <QDeadlineTimer>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace pellix {

using namespace keyboardtap;

bool X11KeyboardTapSession::Private::request(
    grabber::RequestKind kind, quint8 keycode, quint16 modifiers, quint64 serial, grabber::Answer answer)
{
    if (requestsFd < 0)
        return false;
    return request(requestMessage(kind, keycode, modifiers, serial, answer));
}

bool X11KeyboardTapSession::Private::request(const grabber::GrabberRequest &message, grabber::GrabberReply *answered)
{
    std::unique_lock lock(requestMutex);
    if (requestsFd < 0 || isGrabberGone.load() || isAwaitingStart.load())
        return false;
    const auto waiter = std::make_shared<PendingReply>();
    if (!sendLocked(message, waiter))
        return false;
    // Polled on a descriptor of its own: the main thread may close the socket meanwhile.
    const int fd = fcntl(requestsFd, F_DUPFD_CLOEXEC, 0);
    // A stopped grabber would keep us waiting for good, and the keyboard it froze with us. The bound
    // is generous (a loaded machine, a server round trip): the reader ends a stopped grabber much
    // sooner, on the key press that meets it, which ends this wait too.
    const std::chrono::milliseconds bound = isStartingGrabber
        ? std::chrono::milliseconds(15000)
        : std::chrono::milliseconds(qMax(1, qRound(options.watchdogSeconds * 10000)));
    QDeadlineTimer deadline(bound);
    int bounds = 1;
    for (;;) {
        readRepliesLocked(waiter);
        if (waiter->isDone)
            break;
        if (deadline.hasExpired()) {
            // A grabber that types thousands of kept keys on a busy machine takes its time.
            if (bounds >= kMaxBoundsForRunningGrabber || isProcessStopped(runningGrabberPid.load()))
                break;
            ++bounds;
            deadline = QDeadlineTimer(bound);
        }
        lock.unlock();
        pollfd ready { fd, POLLIN, 0 };
        // In short turns: another waiter may read this reply on its way to its own.
        poll(&ready, 1, static_cast<int>(std::min<qint64>(deadline.remainingTime(), 10)));
        lock.lock();
    }
    const bool done = waiter->isDone;
    const bool ok = waiter->ok;
    if (answered)
        answered->wentAhead = waiter->wentAhead ? 1 : 0;
    lock.unlock();
    if (fd >= 0)
        close(fd);
    if (!done) {
        killStalledGrabber();
        return false;
    }
    // The main thread takes the replies read here for it, and reads on behind this one.
    wakeMain();
    return ok;
}

bool X11KeyboardTapSession::Private::sendLocked(
    const grabber::GrabberRequest &message, const std::shared_ptr<PendingReply> &reply)
{
    if (requestsFd < 0 || isGrabberGone.load())
        return false;
    if (unsent.size() >= kMaxUnsentRequests) {
        isGrabberGone.store(true);
        dropRepliesLocked();
        wakeMain();
        return false;
    }
    unsent.push_back({ message, reply });
    if (!reply)
        unsent.back().message.wantsReply = 0;
    return flushLocked();
}

bool X11KeyboardTapSession::Private::flushLocked()
{
    while (!unsent.empty() && requestsFd >= 0) {
        const std::uint64_t inFlight = sentRequests - readRequests;
        if (inFlight >= kMaxRequestsInFlight && !pendingReplies.empty())
            return true; // sent once replies show that the grabber read what came before
        if (!unsent.front().reply && pendingReplies.empty() && inFlight + 1 >= kMaxRequestsInFlight / 2) {
            // Many requests without a reply: a ping's reply tells when the grabber has read them.
            auto probe = std::make_shared<PendingReply>();
            probe->onReply = [](bool) { };
            probe->keysWait = false;
            unsent.push_front({ requestMessage(grabber::RequestKind::Ping, 0, 0, 0, grabber::Answer::Continue), probe });
        }
        const Unsent &front = unsent.front();
        // A socket without room means a grabber that reads nothing: it is replaced like one that is gone.
        if (::send(requestsFd, &front.message, sizeof front.message, MSG_NOSIGNAL | MSG_DONTWAIT)
            != ssize_t(sizeof front.message)) {
            isGrabberGone.store(true);
            dropRepliesLocked();
            wakeMain();
            return false;
        }
        ++sentRequests;
        if (front.reply) {
            front.reply->sequence = sentRequests;
            pendingReplies.push_back(front.reply);
        }
        unsent.pop_front();
    }
    return requestsFd >= 0;
}

bool X11KeyboardTapSession::Private::readRepliesLocked(const std::shared_ptr<PendingReply> &waiter)
{
    bool readForMain = false;
    while (!pendingReplies.empty() && requestsFd >= 0 && !(waiter && waiter->isDone)) {
        const std::shared_ptr<PendingReply> front = pendingReplies.front();
        if (!waiter && !front->onReply)
            break;
        grabber::GrabberReply reply;
        const ssize_t received = recv(requestsFd, &reply, sizeof reply, MSG_DONTWAIT);
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            break;
        if (received != ssize_t(sizeof reply)) {
            isGrabberGone.store(true);
            dropRepliesLocked();
            wakeMain();
            break;
        }
        pendingReplies.pop_front();
        readRequests = front->sequence;
        front->isDone = true;
        front->ok = reply.ok != 0;
        front->wentAhead = reply.wentAhead != 0;
        if (front->onReply) {
            arrivedReplies.push_back(front);
            readForMain = true;
        }
        if (!flushLocked())
            break;
    }
    return readForMain;
}

void X11KeyboardTapSession::Private::dropRepliesLocked()
{
    // A thread that waits for its reply learns of the end from isDone without ok.
    for (const std::shared_ptr<PendingReply> &pending : pendingReplies)
        pending->isDone = true;
    for (const Unsent &waiting : unsent)
        if (waiting.reply)
            waiting.reply->isDone = true;
    pendingReplies.clear();
    unsent.clear();
    arrivedReplies.clear();
    readRequests = sentRequests;
}

void X11KeyboardTapSession::Private::ask(const grabber::GrabberRequest &message, std::function<void(bool)> onReply)
{
    bool sent = false;
    {
        std::lock_guard lock(requestMutex);
        if (!isAwaitingStart.load()) {
            auto pending = std::make_shared<PendingReply>();
            pending->onReply = std::move(onReply);
            sent = sendLocked(message, pending);
            if (!sent)
                onReply = std::move(pending->onReply);
        }
    }
    if (!sent) {
        if (onReply)
            onReply(false);
        return;
    }
    updateReplyNotifier();
    if (repliesAwaited++ > 0)
        return;
    if (!replyTimer) {
        replyTimer = new QTimer;
        replyTimer->setSingleShot(true);
        std::weak_ptr<Private> weak = shared_from_this();
        QObject::connect(replyTimer, &QTimer::timeout, replyTimer, [weak] {
            auto self = weak.lock();
            if (!self)
                return;
            // Replies that came in while the main thread was busy count: only a grabber that
            // answered nothing for the whole time is taken for stopped or hung.
            self->processQueued();
            if (self->repliesAwaited == 0 || !self->replyTimer || self->replyTimer->isActive())
                return;
            if (++self->replyBoundsWaited < kMaxBoundsForRunningGrabber
                && !isProcessStopped(self->runningGrabberPid.load())) {
                self->replyTimer->start(); // busy, not stopped: it keeps the keys it has
                return;
            }
            self->killStalledGrabber(); // replaced on the next turn; the keys go on with it
        });
    }
    replyBoundsWaited = 0;
    replyTimer->start(std::chrono::milliseconds(qMax(1, qRound(options.watchdogSeconds * 10000))));
}

void X11KeyboardTapSession::Private::updateReplyNotifier()
{
    if (!replyNotifier || isAwaitingStart.load())
        return; // while it starts, the notifier waits for its first answer
    bool mainReplyNext = false;
    {
        std::lock_guard lock(requestMutex);
        mainReplyNext = !pendingReplies.empty() && pendingReplies.front()->onReply;
    }
    // Only then: a socket that ended stays readable for good, and a reply another thread waits
    // for is that thread's to read (it wakes us when it has).
    replyNotifier->setEnabled(mainReplyNext);
}

void X11KeyboardTapSession::Private::takeReplies()
{
    std::deque<std::shared_ptr<PendingReply>> arrived;
    {
        std::lock_guard lock(requestMutex);
        readRepliesLocked(nullptr);
        arrived.swap(arrivedReplies);
    }
    updateReplyNotifier();
    const quint64 generation = grabberGeneration;
    for (const std::shared_ptr<PendingReply> &reply : arrived) {
        if (generation != grabberGeneration || isInvalidated)
            return; // its grabber was replaced: the replacement is asked anew
        if (reply->keysWait)
            --repliesAwaited;
        reply->onReply(reply->ok);
    }
    if (!replyTimer || generation != grabberGeneration)
        return;
    if (repliesAwaited == 0) {
        replyTimer->stop();
    } else if (!arrived.empty()) {
        replyBoundsWaited = 0;
        replyTimer->start();
    }
}

void X11KeyboardTapSession::Private::repliesArrived()
{
    if (isAwaitingStart.load()) {
        grabberStarted();
        return;
    }
    // The keys that waited for these replies are decided now.
    processQueued();
}

void X11KeyboardTapSession::Private::tell(
    grabber::RequestKind kind, quint8 keycode, quint16 modifiers, quint64 serial, grabber::Answer answer)
{
    tell(requestMessage(kind, keycode, modifiers, serial, answer));
}

void X11KeyboardTapSession::Private::tell(grabber::GrabberRequest message)
{
    {
        std::lock_guard lock(requestMutex);
        sendLocked(message, nullptr);
    }
    // It may have come with a ping whose reply says how far the grabber read.
    updateReplyNotifier();
}


void X11KeyboardTapSession::Private::answer(quint64 serial, grabber::Answer answer)
{
    if (answer != grabber::Answer::Continue)
        ++keyboardChanges;
    tell(grabber::RequestKind::Answer, 0, 0, serial, answer);
}

} // namespace pellix
