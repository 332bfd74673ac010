/*
 * Prepares process-wide descriptors and signal handling for running child processes.
 */
#include "commands/plugins/ProcessEnvironment.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace pellix {

void ensureStandardDescriptorsOpen()
{
    // Ascending order matters: with 0 and 2 closed, filling 0 first makes the next open() return
    // 2.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open() returns the lowest free descriptor, which is this one.
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != -1 && opened != fd)
            close(opened);
    }
}

void ignoreBrokenPipeSignal()
{
    struct sigaction action = {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

} // namespace pellix
