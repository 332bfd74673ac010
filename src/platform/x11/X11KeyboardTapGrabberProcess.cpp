// Starting the grabber process, waiting for its start, and replacing one that ended or stalled.

#include "platform/x11/X11KeyboardTapSessionPrivate.h"

#include "core/Log.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <xcb/xtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

using namespace Qt::StringLiterals;

extern char **environ;

namespace pellix {

using namespace keyboardtap;

namespace {

/// The grabber program: <prefix>/libexec/pellix beside <prefix>/bin (the installed layout), next to
/// the running executable (the build tree), else where the build put it (test programs live in
/// another folder).
QString grabberProgram()
{
    const QString folder = QFileInfo(u"/proc/self/exe"_s).canonicalPath();
    const QStringList candidates { folder + u"/../libexec/pellix/pellix-keyboard-grabber"_s,
        folder + u"/pellix-keyboard-grabber"_s };
    for (const QString &candidate : candidates) {
        if (QFileInfo(candidate).isExecutable())
            return QDir::cleanPath(candidate);
    }
    return QString::fromUtf8(PELLIX_KEYBOARD_GRABBER_BUILD_PATH);
}

/// A descriptor that is not 3, 4 or 5, where the grabber expects its sockets and its typing record
/// (a dup2 onto itself would keep close-on-exec).
int awayFromGrabberFds(int fd)
{
    if (fd < 0 || (fd != grabber::kRequestsFd && fd != grabber::kEventsFd && fd != grabber::kTypingRecordFd))
        return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    return moved;
}

} // namespace

bool X11KeyboardTapSession::Private::startGrabber(const QByteArray &displayName, QString *reason, bool waitsForStart)
{
    int requests[2];
    int events[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, requests) != 0) {
        *reason = u"cannot create the keyboard grabber's sockets"_s;
        return false;
    }
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, events) != 0) {
        close(requests[0]);
        close(requests[1]);
        *reason = u"cannot create the keyboard grabber's sockets"_s;
        return false;
    }
    requests[1] = awayFromGrabberFds(requests[1]);
    events[1] = awayFromGrabberFds(events[1]);
    closeTypingRecord();
    typingRecordFd = awayFromGrabberFds(memfd_create("pellix-typing-record", MFD_CLOEXEC));
    if (typingRecordFd >= 0 && ftruncate(typingRecordFd, sizeof(grabber::TypingRecord)) == 0) {
        void *mapped = mmap(nullptr, sizeof(grabber::TypingRecord), PROT_READ, MAP_SHARED, typingRecordFd, 0);
        typingRecord = mapped == MAP_FAILED ? nullptr : static_cast<grabber::TypingRecord *>(mapped);
    }
    if (!typingRecord)
        closeTypingRecord(); // the grabber types all the same; an ended one may leave a key down
    {
        std::lock_guard lock(requestMutex);
        requestsFd = requests[0];
    }
    eventsFd = events[0];

    const QByteArray program = QFile::encodeName(grabberProgram());
    QByteArray display = displayName;
    QByteArray watchdogMs = QByteArray::number(qMax(1, qRound(options.watchdogSeconds * 1000)));
    // A replacement's events must not match what the tap remembers of its predecessor's.
    QByteArray firstSerial = QByteArray::number(nextGrabberSerial);
    nextGrabberSerial += quint64(1) << 40;
    char *argv[] = { const_cast<char *>(program.constData()), display.data(), watchdogMs.data(),
        firstSerial.data(), nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, requests[1], grabber::kRequestsFd);
    posix_spawn_file_actions_adddup2(&actions, events[1], grabber::kEventsFd);
    if (typingRecordFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, typingRecordFd, grabber::kTypingRecordFd);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A process group of its own: Ctrl+Z in the terminal that runs us must not stop it with us.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int spawned = posix_spawn(&grabberPid, program.constData(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(requests[1]);
    close(events[1]);
    if (spawned != 0) {
        grabberPid = -1;
        {
            std::lock_guard lock(requestMutex);
            close(requestsFd);
            requestsFd = -1;
        }
        close(eventsFd);
        eventsFd = -1;
        *reason = u"cannot start the keyboard grabber "_s + QString::fromLocal8Bit(program) + u": "_s
            + QString::fromLocal8Bit(strerror(spawned));
        return false;
    }
    runningGrabberPid.store(grabberPid);
    grabberStartedAt = std::chrono::steady_clock::now();
    isGrabberGone.store(false);
    grabberStalled.store(false);
    {
        std::weak_ptr<Private> weak = shared_from_this();
        replyNotifier = new QSocketNotifier(requestsFd, QSocketNotifier::Read);
        QObject::connect(replyNotifier, &QSocketNotifier::activated, replyNotifier, [weak] {
            if (auto self = weak.lock())
                self->repliesArrived();
        });
    }
    if (!waitsForStart) {
        // Its first answer comes once it has connected, which a loaded machine delays by seconds;
        // the main thread is told by a notifier instead of waiting for it.
        grabber::GrabberRequest ping = requestMessage(grabber::RequestKind::Ping, 0, 0, 0, grabber::Answer::Continue);
        {
            std::lock_guard lock(requestMutex);
            if (::send(requestsFd, &ping, sizeof ping, MSG_NOSIGNAL | MSG_DONTWAIT) != ssize_t(sizeof ping)) {
                *reason = u"the keyboard grabber "_s + QString::fromLocal8Bit(program) + u" did not start"_s;
                return false;
            }
        }
        isAwaitingStart.store(true);
        std::weak_ptr<Private> weak = shared_from_this();
        startTimer = new QTimer;
        startTimer->setSingleShot(true);
        QObject::connect(startTimer, &QTimer::timeout, startTimer, [weak] {
            if (auto self = weak.lock()) {
                // Stopped or hung in its start: ended, and replaced on the next turn.
                self->stopWaitingForStart();
                self->killStalledGrabber();
            }
        });
        startTimer->start(std::chrono::milliseconds(15000));
        return true;
    }
    // Its first answer waits for its start-up (its X connection), which a loaded machine delays.
    isStartingGrabber = true;
    const bool answered = request(grabber::RequestKind::Ping);
    isStartingGrabber = false;
    if (!answered) {
        *reason = u"the keyboard grabber "_s + QString::fromLocal8Bit(program) + u" did not start"_s;
        return false;
    }
    updateReplyNotifier();
    return true;
}

void X11KeyboardTapSession::Private::stopWaitingForStart()
{
    isAwaitingStart.store(false);
    if (startTimer) {
        startTimer->stop();
        startTimer->deleteLater();
        startTimer = nullptr;
    }
}

void X11KeyboardTapSession::Private::grabberStarted()
{
    if (!isAwaitingStart.load())
        return;
    grabber::GrabberReply reply;
    ssize_t received = -1;
    {
        std::lock_guard lock(requestMutex);
        if (requestsFd >= 0)
            received = recv(requestsFd, &reply, sizeof reply, MSG_DONTWAIT);
    }
    if (received < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    stopWaitingForStart();
    if (received != ssize_t(sizeof reply)) {
        // It ended before it had connected.
        isGrabberGone.store(true);
        wakeMain();
        return;
    }
    if (isEnabled && !isInvalidated) {
        tell(grabber::RequestKind::SelectRawEvents);
        chordRetryStartedAt.reset();
        chordRetrySeconds = std::max(options.grabRetrySeconds, kReplacementGrabRetrySeconds);
        applyGrabs();
        reconcileKeyboardGrab();
    }
    updateReplyNotifier();
    wakeMain();
}


void X11KeyboardTapSession::Private::killStalledGrabber()
{
    // Ending it makes the server drop its grabs, which thaws a keyboard it froze.
    const pid_t pid = runningGrabberPid.load();
    if (pid > 0)
        ::kill(pid, SIGKILL);
    grabberStalled.store(true);
    isGrabberGone.store(true);
    wakeMain();
}


void X11KeyboardTapSession::Private::endGrabber()
{
    stopWaitingForStart();
    if (replyNotifier) {
        replyNotifier->setEnabled(false);
        replyNotifier->deleteLater();
        replyNotifier = nullptr;
    }
    // What waited for its replies is asked of the next grabber anew.
    ++grabberGeneration;
    repliesAwaited = 0;
    grabRepliesAwaited = 0;
    reapplyGrabs = false;
    isAskingKeyboard = false;
    if (replyTimer)
        replyTimer->stop();
    // Closing its requests socket ends the grabber: it answers a key still frozen, so closing never
    // leaves the keyboard stuck, and its grabs end with its connection.
    {
        std::lock_guard lock(requestMutex);
        dropRepliesLocked();
        if (requestsFd >= 0)
            close(requestsFd);
        requestsFd = -1;
    }
    if (grabberPid > 0) {
        int status = 0;
        const QDeadlineTimer deadline(2000);
        while (waitpid(grabberPid, &status, WNOHANG) == 0) {
            if (deadline.hasExpired() || grabberStalled.load()) {
                ::kill(grabberPid, SIGKILL); // stopped by someone else: it must not outlive us
                waitpid(grabberPid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // polling a child's exit
        }
        grabberPid = -1;
    }
    runningGrabberPid.store(-1);
    if (eventsFd >= 0)
        close(eventsFd);
    eventsFd = -1;
}

void X11KeyboardTapSession::Private::closeTypingRecord()
{
    if (typingRecord)
        munmap(typingRecord, sizeof(grabber::TypingRecord));
    typingRecord = nullptr;
    if (typingRecordFd >= 0)
        close(typingRecordFd);
    typingRecordFd = -1;
}

void X11KeyboardTapSession::Private::releaseKeysOfEndedGrabber()
{
    if (!typingRecord || !connection)
        return;
    std::bitset<256> recorded;
    for (std::size_t keycode = 8; keycode < 256; ++keycode)
        recorded.set(keycode, (typingRecord->pressed[keycode / 8] >> (keycode % 8)) & 1u);
    if (recorded.none())
        return;
    auto keymapReply = owned(xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr));
    if (!keymapReply)
        return;
    QStringList released;
    for (std::size_t keycode = 8; keycode < 256; ++keycode) {
        if (!recorded.test(keycode) || !(keymapReply->keys[keycode / 8] & (1u << (keycode % 8))))
            continue;
        const auto key = static_cast<quint8>(keycode);
        // Ours, not the user's: the tap passes it on undecided, as the grabber's own typing.
        X11OwnKeyEvents::announce(key, false);
        xcb_test_fake_input(connection, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        released.append(QString::number(keycode));
    }
    xcb_flush(connection);
    if (!released.isEmpty()) {
        logMessage(LogLevel::Error, kLogCategory,
            u"The keyboard grabber ended while it typed; the keys it left down were released (keycodes "_s
                + released.join(u", "_s) + u")"_s);
    }
}

void X11KeyboardTapSession::Private::replaceGrabber()
{
    const bool stalled = grabberStalled.load();
    const bool endedRightAfterStart
        = std::chrono::steady_clock::now() - grabberStartedAt < std::chrono::milliseconds(250);
    stopReaderThread();
    endGrabber();
    // The server keeps the keys an XTest client pressed after it is gone.
    releaseKeysOfEndedGrabber();
    {
        // What the old grabber still had on its way went to the applications when it ended.
        std::lock_guard lock(mutex);
        for (Queued &queued : queue)
            if (queued.serial != 0)
                queued.letGo = true;
        frozen.clear();
        Queued marker;
        marker.receivedAt = std::chrono::steady_clock::now();
        queue.push_back(std::move(marker));
    }
    holdsKeyboard.store(false);
    watchdogAnswered.store(false);
    // Keys it kept ended with it.
    setKeeping(Keeping::No);
    // The server dropped its grabs with its connection.
    grabs.clear();
    quickGrabberEnds = endedRightAfterStart ? quickGrabberEnds + 1 : 0;
    if (quickGrabberEnds >= 3) {
        reportedGrabberLoss = true;
        isEnabled = false;
        logMessage(LogLevel::Error, kLogCategory,
            u"The keyboard grabber keeps ending right after its start; keys are no longer intercepted"_s);
        wakeMain();
        return;
    }
    logMessage(LogLevel::Error, kLogCategory,
        stalled ? u"The keyboard grabber did not answer in time; it was ended and is started again"_s
                : u"The keyboard grabber stopped; it is started again"_s);
    QString reason;
    if (!startGrabber(grabberDisplay, &reason, false)) {
        logMessage(LogLevel::Error, kLogCategory, u"The keyboard grabber could not be started again: "_s + reason);
        endGrabber();
        isGrabberGone.store(true);
        grabberStartedAt = std::chrono::steady_clock::now();
        // Tried again shortly, counted as an end right after a start.
        if (!restartTimer) {
            restartTimer = new QTimer;
            restartTimer->setSingleShot(true);
            std::weak_ptr<Private> weak = shared_from_this();
            QObject::connect(restartTimer, &QTimer::timeout, restartTimer, [weak] {
                if (auto self = weak.lock())
                    self->wakeMain();
            });
        }
        restartTimer->start(200);
        return;
    }
    // Its grabs are asked for once it answers (grabberStarted()).
    startReader();
    wakeMain();
}

} // namespace pellix
