#pragma once

// Time stamps along the key path, to see where the time between a key and its action goes.
// With PELLIX_KEY_TRACE naming a file, every process on the path (pellix, its keyboard grabber, a
// plugin program) appends one line per hop to it: "<hop> <monotonic clock in ns>". Without it a
// hop costs a load and a branch. Plain C and POSIX: the grabber and the plugin programs have no Qt.

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace pellix::keytrace {

inline int traceDescriptor()
{
    static const int fd = [] {
        const char *path = std::getenv("PELLIX_KEY_TRACE");
        return path && *path ? ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600) : -1;
    }();
    return fd;
}

/// Appends "<hop> <now>" when tracing; one write, so lines of several processes never mix.
inline void mark(const char *hop)
{
    const int fd = traceDescriptor();
    if (fd < 0)
        return;
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[96];
    const int length = std::snprintf(line, sizeof line, "%s %lld\n", hop,
        static_cast<long long>(now.tv_sec) * 1000000000LL + static_cast<long long>(now.tv_nsec));
    if (length > 0 && static_cast<std::size_t>(length) < sizeof line)
        [[maybe_unused]] const ssize_t written = ::write(fd, line, static_cast<std::size_t>(length));
}

} // namespace pellix::keytrace
