#include "commands/plugins/PluginProcessRunner.h"

#include "commands/plugins/ProcessEnvironment.h"
#include "core/KeyTrace.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

using SteadyTime = std::chrono::steady_clock;

QString errorText(int error)
{
    char buffer[256];
    // The GNU strerror_r answers a pointer that may or may not be the buffer.
    return QString::fromLocal8Bit(strerror_r(error, buffer, sizeof buffer));
}

SteadyTime::time_point deadlineAfter(double seconds)
{
    const double nanoseconds = std::ceil(std::max(seconds, 0.0) * 1'000'000'000.0);
    return SteadyTime::now() + std::chrono::nanoseconds(static_cast<std::int64_t>(nanoseconds));
}

void closeDescriptor(int &fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

struct PipeEnds
{
    int read = -1;
    int write = -1;

    void closeBoth()
    {
        closeDescriptor(read);
        closeDescriptor(write);
    }
};

// Bytes kept from both streams together; everything over the limit is read and dropped.
struct OutputCollector
{
    explicit OutputCollector(qint64 maximum)
        : maximumOutputBytes(maximum)
    { }

    void append(const char *data, qint64 count, QByteArray &stream)
    {
        const qint64 room = std::max<qint64>(maximumOutputBytes - capturedByteCount, 0);
        const qint64 take = std::min(count, room);
        if (take < count)
            didExceedLimit = true;
        if (take >= 1) {
            capturedByteCount += take;
            stream.append(data, take);
        }
    }

    qint64 maximumOutputBytes;
    QByteArray standardOutput;
    QByteArray standardError;
    qint64 capturedByteCount = 0;
    bool didExceedLimit = false;
};

// A non-zero result of a spawn call becomes "Could not <step>: <error text>".
struct SpawnFailure
{
    QString message;
};

QString stepFailure(const char16_t *step, int error)
{
    return u"Could not "_s + QString::fromUtf16(step) + u": "_s + errorText(error);
}

std::variant<pid_t, SpawnFailure> spawnPluginProcess(const QByteArray &path, const QByteArray &argument,
    const PipeEnds &input, const PipeEnds &output, const PipeEnds &error)
{
    posix_spawn_file_actions_t actions;
    if (const int e = posix_spawn_file_actions_init(&actions))
        return SpawnFailure { stepFailure(u"initialize file actions", e) };
    posix_spawnattr_t attributes;
    if (const int e = posix_spawnattr_init(&attributes)) {
        posix_spawn_file_actions_destroy(&actions);
        return SpawnFailure { stepFailure(u"initialize spawn attributes", e) };
    }
    const auto fail = [&](QString message) {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        return SpawnFailure { std::move(message) };
    };

    if (const int e = posix_spawn_file_actions_adddup2(&actions, input.read, 0))
        return fail(stepFailure(u"connect plugin stdin", e));
    if (const int e = posix_spawn_file_actions_adddup2(&actions, output.write, 1))
        return fail(stepFailure(u"connect plugin stdout", e));
    if (const int e = posix_spawn_file_actions_adddup2(&actions, error.write, 2))
        return fail(stepFailure(u"connect plugin stderr", e));
    std::vector<int> closed;
    for (const int fd : { input.read, input.write, output.read, output.write, error.read, error.write }) {
        if (fd < 3 || std::find(closed.begin(), closed.end(), fd) != closed.end())
            continue;
        closed.push_back(fd);
        if (const int e = posix_spawn_file_actions_addclose(&actions, fd))
            return fail(u"Could not close inherited pipe: "_s + errorText(e));
    }

    // The application ignores SIGPIPE; an ignored disposition survives exec, so the child gets the
    // default back. The signal mask of the calling thread is inherited as well: clear it, or a plugin
    // started from a thread that blocks SIGTERM could only be stopped with SIGKILL.
    const short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (const int e = posix_spawnattr_setflags(&attributes, flags))
        return fail(stepFailure(u"set process-group flag", e));
    if (const int e = posix_spawnattr_setpgroup(&attributes, 0))
        return fail(stepFailure(u"create process group", e));
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t mask;
    sigemptyset(&mask);
    if (const int e = posix_spawnattr_setsigdefault(&attributes, &defaults))
        return fail(stepFailure(u"reset plugin signals", e));
    if (const int e = posix_spawnattr_setsigmask(&attributes, &mask))
        return fail(stepFailure(u"reset plugin signals", e));

    QByteArray pathCopy = path;
    QByteArray argumentCopy = argument;
    char *const argv[] = { pathCopy.data(), argumentCopy.data(), nullptr };
    pid_t pid = 0;
    const int e = posix_spawn(&pid, path.constData(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (e)
        return SpawnFailure { stepFailure(u"launch plugin", e) };
    return pid;
}

qint32 decodeExitStatus(int status)
{
    const int low = status & 0x7f;
    if (low == 0)
        return (status >> 8) & 0xff;
    if (low != 0x7f)
        return low;
    return status;
}

void reapInBackground(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != 0)
        return;
    // The group got SIGKILL, so the child ends soon; nobody waits for its status.
    std::thread([pid] {
        int ignored = 0;
        while (waitpid(pid, &ignored, 0) == -1 && errno == EINTR) { }
    }).detach();
}

// One run: the child, the parent's pipe ends and what has been seen of them. Everything happens on
// the calling thread in one poll loop, so no state is shared with other threads. Completion is the
// end of both output streams plus the observed exit of the child.
//
// State of the exit: Pending -> Exited (waitpid answered the child)
//                    Pending -> ObservationFailed (waitpid failed)
class Session
{
public:
    enum class ExitState { Pending, Exited, ObservationFailed };

    Session(pid_t pid, PipeEnds input, PipeEnds output, PipeEnds error, OutputCollector &collector)
        : m_pid(pid)
        , m_inputWrite(input.write)
        , m_outputRead(output.read)
        , m_errorRead(error.read)
        , m_collector(collector)
        , m_buffer(64 * 1024)
    {
        // The child's ends belong to the child now; failures to close them change nothing.
        closeDescriptor(input.read);
        closeDescriptor(output.write);
        closeDescriptor(error.write);
        for (const int fd : { m_inputWrite, m_outputRead, m_errorRead })
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        // A pidfd makes the exit pollable together with the pipes; without one the loop polls waitpid.
        m_pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    }

    ~Session() { cleanUp(); }

    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    void startInput(const std::optional<QByteArray> &input)
    {
        if (input && !input->isEmpty())
            m_input = *input;
        else
            closeDescriptor(m_inputWrite);
    }

    bool isComplete() const { return m_outputRead < 0 && m_errorRead < 0 && m_exitState != ExitState::Pending; }
    ExitState exitState() const { return m_exitState; }
    qint32 exitCode() const { return m_exitCode; }
    const QString &observationFailure() const { return m_observationFailure; }

    // Writes the input, drains both streams and watches the exit until completion or the deadline.
    void pumpUntil(SteadyTime::time_point deadline)
    {
        while (!isComplete()) {
            const auto now = SteadyTime::now();
            if (now >= deadline)
                return;
            const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
            int waitMilliseconds = static_cast<int>(std::min<std::int64_t>(remaining, 60'000));
            const bool pollsExit = m_exitState == ExitState::Pending;
            if (pollsExit && m_pidfd < 0)
                waitMilliseconds = std::min(waitMilliseconds, 10);

            pollfd fds[4];
            nfds_t count = 0;
            const auto watch = [&](int fd, short events) {
                if (fd < 0)
                    return -1;
                fds[count] = pollfd { fd, events, 0 };
                return static_cast<int>(count++);
            };
            const int inputIndex = watch(m_inputWrite, POLLOUT);
            const int outputIndex = watch(m_outputRead, POLLIN);
            const int errorIndex = watch(m_errorRead, POLLIN);
            const int exitIndex = pollsExit ? watch(m_pidfd, POLLIN) : -1;

            const int ready = poll(fds, count, waitMilliseconds);
            if (ready < 0) {
                if (errno != EINTR)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            const auto fired = [&](int index) { return index >= 0 && fds[index].revents != 0; };
            if (fired(inputIndex))
                writeSomeInput();
            if (fired(outputIndex))
                drain(m_outputRead, m_collector.standardOutput);
            if (fired(errorIndex))
                drain(m_errorRead, m_collector.standardError);
            if (pollsExit && (m_pidfd < 0 || fired(exitIndex)))
                observeExit(m_pidfd < 0 ? WNOHANG : 0);
        }
    }

    // SIGTERM to the group, then SIGKILL when it still exists after the grace period.
    void terminate(double gracePeriod)
    {
        kill(-m_pid, SIGTERM);
        pumpUntil(deadlineAfter(gracePeriod));
        if (kill(-m_pid, 0) != 0 && errno != EPERM) {
            pumpUntil(deadlineAfter(gracePeriod));
            return;
        }
        kill(-m_pid, SIGKILL);
        pumpUntil(deadlineAfter(gracePeriod));
    }

    void cleanUp()
    {
        closeDescriptor(m_inputWrite);
        closeDescriptor(m_outputRead);
        closeDescriptor(m_errorRead);
        closeDescriptor(m_pidfd);
        if (m_exitState == ExitState::Pending) {
            m_exitState = ExitState::ObservationFailed;
            m_observationFailure = u"Plugin process exited without a termination status"_s;
            reapInBackground(m_pid);
        }
    }

private:
    void writeSomeInput()
    {
        while (m_inputWrite >= 0) {
            const qsizetype left = m_input.size() - m_written;
            const ssize_t count = ::write(m_inputWrite, m_input.constData() + m_written,
                static_cast<size_t>(std::min<qsizetype>(left, 64 * 1024)));
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                // EAGAIN waits for the next POLLOUT. EPIPE: the child closed its input (or exited)
                // without reading everything; the rest is dropped and the run goes on.
                if (errno != EAGAIN)
                    closeDescriptor(m_inputWrite);
                return;
            }
            m_written += count;
            if (m_written == m_input.size()) {
                keytrace::mark("plugin.request-written");
                closeDescriptor(m_inputWrite);
                m_input.clear();
            }
        }
    }

    // Reads a bounded amount per wake-up: a child that writes as fast as we read would otherwise keep
    // this loop busy past the deadline, which only the poll loop checks.
    void drain(int &fd, QByteArray &stream)
    {
        for (int chunk = 0; chunk < kChunksPerWakeUp; ++chunk) {
            const ssize_t count = ::read(fd, m_buffer.data(), m_buffer.size());
            if (count > 0) {
                m_collector.append(m_buffer.data(), count, stream);
                continue;
            }
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 && errno == EAGAIN)
                return;
            // End of file; a read error ends the stream the same way.
            closeDescriptor(fd);
            return;
        }
    }

    static constexpr int kChunksPerWakeUp = 16;

    void observeExit(int options)
    {
        int status = 0;
        pid_t answered = 0;
        do {
            answered = waitpid(m_pid, &status, options);
        } while (answered == -1 && errno == EINTR);
        if (answered == 0)
            return;
        if (answered != m_pid) {
            m_exitState = ExitState::ObservationFailed;
            m_observationFailure = u"Could not observe plugin process: "_s + errorText(errno);
            return;
        }
        m_exitState = ExitState::Exited;
        m_exitCode = decodeExitStatus(status);
    }

    pid_t m_pid;
    int m_inputWrite;
    int m_outputRead;
    int m_errorRead;
    int m_pidfd = -1;
    OutputCollector &m_collector;
    std::vector<char> m_buffer;
    QByteArray m_input;
    qsizetype m_written = 0;
    ExitState m_exitState = ExitState::Pending;
    qint32 m_exitCode = 0;
    QString m_observationFailure;
};

bool isExecutableFile(const QByteArray &path)
{
    struct stat info = {};
    return ::stat(path.constData(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.constData(), X_OK) == 0;
}

} // namespace

QString decodeProcessOutput(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        const unsigned char lead = data[i];
        if (lead < 0x80) {
            text.append(QChar(lead));
            ++i;
            continue;
        }
        int length = 0;
        char32_t codePoint = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            codePoint = lead & 0x0F;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F; // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            codePoint = lead & 0x07;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            text.append(QChar(QChar::ReplacementCharacter));
            ++i;
            continue;
        }
        // The maximal subpart: consume continuation bytes while they are valid; stop at the first
        // that is not, which then starts the next sequence.
        qsizetype next = i + 1;
        bool complete = true;
        for (int k = 1; k < length; ++k, ++next) {
            const unsigned char byte = next < size ? data[next] : 0;
            const unsigned char lower = k == 1 ? low : 0x80;
            const unsigned char upper = k == 1 ? high : 0xBF;
            if (next >= size || byte < lower || byte > upper) {
                complete = false;
                break;
            }
            codePoint = (codePoint << 6) | (byte & 0x3F);
        }
        if (complete)
            text.append(QString::fromUcs4(&codePoint, 1));
        else
            text.append(QChar(QChar::ReplacementCharacter));
        i = next;
    }
    return text;
}

PluginProcessResult PluginProcessRunner::run(
    const QString &executablePath, const QString &argument, const std::optional<QByteArray> &input) const
{
    return run(executablePath, argument, [&input] { return input; });
}

class PluginProcessRunner::StartedProcess
{
public:
    // The pipes as [stream][read, write] (stdin, stdout, stderr): plain descriptors, since the
    // pipe type of this file has internal linkage.
    StartedProcess(pid_t pid, const int (&fds)[3][2], QString argument)
        : pid(pid)
        , argument(std::move(argument))
    {
        for (int stream = 0; stream < 3; ++stream)
            for (int end = 0; end < 2; ++end)
                this->fds[stream][end] = fds[stream][end];
    }

    ~StartedProcess()
    {
        if (continued)
            return;
        for (auto &stream : fds)
            for (int &fd : stream)
                closeDescriptor(fd);
        kill(-pid, SIGKILL);
        reapInBackground(pid);
    }

    StartedProcess(const StartedProcess &) = delete;
    StartedProcess &operator=(const StartedProcess &) = delete;

    pid_t pid;
    int fds[3][2] = {};
    QString argument;
    std::atomic<bool> continued { false };
};

std::shared_ptr<PluginProcessRunner::StartedProcess> PluginProcessRunner::start(
    const QString &executablePath, const QString &argument, std::optional<PluginProcessError> *error) const
{
    static std::once_flag brokenPipeIgnored;
    std::call_once(brokenPipeIgnored, ignoreBrokenPipeSignal);
    const auto fail = [error](PluginProcessError reason) {
        if (error)
            *error = std::move(reason);
        return nullptr;
    };

    const QByteArray path = QFile::encodeName(executablePath);
    if (!isExecutableFile(path))
        return fail(PluginProcessError::missingExecutable(executablePath));

    PipeEnds pipes[3];
    for (PipeEnds &ends : pipes) {
        int fds[2];
        // Close-on-exec: a plugin started by another run meanwhile must not inherit these ends, or
        // this run would never see the end of its streams.
        if (pipe2(fds, O_CLOEXEC) != 0) {
            const int e = errno;
            for (PipeEnds &made : pipes)
                made.closeBoth();
            return fail(PluginProcessError::launchFailed(u"Could not create plugin pipes: "_s + errorText(e)));
        }
        ends = PipeEnds { fds[0], fds[1] };
    }

    const auto spawned = spawnPluginProcess(path, argument.toUtf8(), pipes[0], pipes[1], pipes[2]);
    if (const auto *failure = std::get_if<SpawnFailure>(&spawned)) {
        for (PipeEnds &made : pipes)
            made.closeBoth();
        return fail(PluginProcessError::launchFailed(failure->message));
    }
    const int fds[3][2] = { { pipes[0].read, pipes[0].write }, { pipes[1].read, pipes[1].write },
        { pipes[2].read, pipes[2].write } };
    return std::make_shared<StartedProcess>(std::get<pid_t>(spawned), fds, argument);
}

PluginProcessResult PluginProcessRunner::run(const QString &executablePath, const QString &argument,
    const std::function<std::optional<QByteArray>()> &makeInput) const
{
    std::optional<PluginProcessError> error;
    const std::shared_ptr<StartedProcess> started = start(executablePath, argument, &error);
    if (!started)
        return *error;
    return run(started, makeInput);
}

PluginProcessResult PluginProcessRunner::run(
    const std::shared_ptr<StartedProcess> &started, const std::function<std::optional<QByteArray>()> &makeInput) const
{
    if (!started || started->continued.exchange(true))
        return PluginProcessError::launchFailed(u"The plugin process was already used"_s);
    OutputCollector collector(m_maximumOutputBytes);
    // The session owns the pipes and the child from here on.
    const auto ends = [&started](int stream) { return PipeEnds { started->fds[stream][0], started->fds[stream][1] }; };
    Session session(started->pid, ends(0), ends(1), ends(2), collector);
    // One budget covers writing the request and waiting for the end: a child that neither reads its
    // input nor exits cannot hold the caller longer than the time-out.
    const auto deadline = deadlineAfter(m_timeout);
    session.startInput(makeInput());
    session.pumpUntil(deadline);

    if (!session.isComplete()) {
        session.terminate(m_terminationGracePeriod);
        session.cleanUp();
        return PluginProcessError::timedOut(started->argument);
    }
    if (session.exitState() == Session::ExitState::ObservationFailed)
        return PluginProcessError::launchFailed(session.observationFailure());
    if (collector.didExceedLimit)
        return PluginProcessError::outputLimitExceeded(m_maximumOutputBytes);
    return PluginProcessOutput { decodeProcessOutput(collector.standardOutput),
        decodeProcessOutput(collector.standardError), session.exitCode() };
}

} // namespace pellix
