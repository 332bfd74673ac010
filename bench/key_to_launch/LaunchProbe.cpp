// The program the key-to-launch benchmark launches: the first thing it does is read the monotonic
// clock, which it then writes as nanoseconds to the file named by its argument (written aside and
// renamed, so a reader never sees half a number).

#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (argc < 2)
        return 2;
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%lld\n",
        static_cast<long long>(now.tv_sec) * 1'000'000'000LL + static_cast<long long>(now.tv_nsec));
    char aside[4096];
    std::snprintf(aside, sizeof aside, "%s.part", argv[1]);
    const int fd = ::open(aside, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return 1;
    const bool written = ::write(fd, text, static_cast<size_t>(length)) == length;
    ::close(fd);
    return written && ::rename(aside, argv[1]) == 0 ? 0 : 1;
}
