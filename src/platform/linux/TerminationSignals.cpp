#include "platform/linux/TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace pellix {

namespace {

constexpr int kSignals[] = { SIGTERM, SIGINT };

// The pipe the handler writes to; a handler may do little more than write(2).
int s_pipe[2] = { -1, -1 };

extern "C" void writeSignalNumber(int signal)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a signal to act on.
    [[maybe_unused]] const ssize_t written = ::write(s_pipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> received, QObject *parent)
    : QObject(parent)
    , m_received(std::move(received))
{
    if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignals);
    struct sigaction action = {};
    action.sa_handler = &writeSignalNumber;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    for (const int signal : kSignals)
        ::signal(signal, SIG_DFL);
    delete m_notifier;
    for (int &descriptor : s_pipe) {
        if (descriptor >= 0)
            ::close(descriptor);
        descriptor = -1;
    }
}

void TerminationSignals::readSignals()
{
    unsigned char byte = 0;
    while (::read(s_pipe[0], &byte, 1) == 1) {
        if (m_firstSignal == 0)
            m_firstSignal = byte;
        if (m_received)
            m_received(byte);
    }
}

void TerminationSignals::terminateBy(int signal)
{
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    // A signal that does not end the process by default.
    std::_Exit(128 + signal);
}

} // namespace pellix
