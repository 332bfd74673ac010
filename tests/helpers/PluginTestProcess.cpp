// The scripted child for the process-runner tests. The single argument picks a behaviour; the
// runner passes exactly one argument, like it does for real plugins.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace {

void writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t count = write(fd, data, size);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += count;
        size -= static_cast<size_t>(count);
    }
}

void writeText(int fd, const std::string &text)
{
    writeAll(fd, text.data(), text.size());
}

std::string readAll(int fd)
{
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count > 0)
            text.append(buffer, static_cast<size_t>(count));
        else if (count < 0 && errno == EINTR)
            continue;
        else
            return text;
    }
}

// Writes both streams in turns so neither pipe fills while the other waits.
void writeBoth(size_t outputBytes, size_t errorBytes)
{
    const std::vector<char> chunk(4096, 'x');
    while (outputBytes > 0 || errorBytes > 0) {
        const size_t out = std::min(outputBytes, chunk.size());
        writeAll(1, chunk.data(), out);
        outputBytes -= out;
        const size_t err = std::min(errorBytes, chunk.size());
        writeAll(2, chunk.data(), err);
        errorBytes -= err;
    }
}

void writePidFile(pid_t pid, const char *variable = "PELLIX_HELPER_PID_FILE")
{
    const char *path = std::getenv(variable);
    if (!path)
        return;
    if (FILE *file = std::fopen(path, "w")) {
        std::fprintf(file, "%d\n", static_cast<int>(pid));
        std::fclose(file);
    }
}

// The descriptor that receives the CLOCK_MONOTONIC time (in nanoseconds) of each SIGTERM, or -1.
int sigtermTimesFd = -1;

void recordSigterm(int)
{
    // Async-signal-safe: clock_gettime and write only. The text is built by hand.
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long long value
        = static_cast<unsigned long long>(now.tv_sec) * 1000000000ULL + static_cast<unsigned long long>(now.tv_nsec);
    char text[32];
    int at = sizeof text;
    text[--at] = '\n';
    do {
        text[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    if (write(sigtermTimesFd, text + at, sizeof text - static_cast<size_t>(at)) < 0) { }
}

[[noreturn]] void sleepForever()
{
    for (;;)
        pause();
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    // Lets a test check that the run ended only after this process had ended and been reaped.
    writePidFile(getpid(), "PELLIX_HELPER_SELF_PID_FILE");

    if (mode == "echo") {
        writeText(1, readAll(0));
        return 0;
    }
    if (mode == "fail") {
        readAll(0);
        writeText(1, "not read\n");
        writeText(2, "something broke\n");
        return 3;
    }
    if (mode == "traceback") {
        // What a Python program that failed writes: the error is the last line.
        writeText(2,
            "reading the list\nTraceback (most recent call last):\n  File \"/home/u/share.py\", line 6, in "
            "<module>\n    share(1, 0)\nZeroDivisionError: division by zero\n");
        return 1;
    }
    if (mode == "kill-self") {
        raise(SIGKILL);
        return 0;
    }
    if (mode == "flood") {
        writeBoth(600000, 600000);
        return 0;
    }
    if (mode == "flood-forever") {
        const std::vector<char> chunk(4096, 'x');
        for (;;)
            writeAll(1, chunk.data(), chunk.size());
    }
    if (mode == "exact-limit") {
        writeBoth(524288, 524288);
        return 0;
    }
    if (mode == "invalid-utf8") {
        static const char bytes[] = "ok \xff end \xe2\x82 \xc3\xa9";
        writeAll(1, bytes, sizeof bytes - 1);
        writeAll(2, "\xed\xa0\x80", 3);
        return 0;
    }
    if (mode == "exit-now")
        return 0;
    if (mode == "ignore-stdin")
        sleepForever();
    if (mode == "hang") {
        // Survives SIGTERM, so only SIGKILL to the group ends it; the grandchild ignores SIGTERM too.
        // With PELLIX_HELPER_SIGTERM_FILE set, the time of each SIGTERM is appended to that file.
        signal(SIGTERM, SIG_IGN);
        if (const char *path = std::getenv("PELLIX_HELPER_SIGTERM_FILE")) {
            sigtermTimesFd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (sigtermTimesFd >= 0)
                signal(SIGTERM, recordSigterm);
        }
        const pid_t child = fork();
        if (child == 0) {
            signal(SIGTERM, SIG_IGN);
            sleepForever();
        }
        writePidFile(child);
        sleepForever();
    }
    if (mode == "linger") {
        // Runs until the file its input names exists (at most 30 s), so a test decides when it ends.
        const std::string release = readAll(0);
        for (int waited = 0; waited < 3000 && access(release.c_str(), F_OK) != 0; ++waited)
            usleep(10 * 1000);
        return 0;
    }
    if (mode == "list-pipes") {
        // Every pipe this process holds beyond its standard descriptors, one per line.
        if (DIR *dir = opendir("/proc/self/fd")) {
            while (dirent *entry = readdir(dir)) {
                const int fd = std::atoi(entry->d_name);
                if (entry->d_name[0] == '.' || fd <= 2)
                    continue;
                char target[256] = {};
                const std::string link = std::string("/proc/self/fd/") + entry->d_name;
                if (readlink(link.c_str(), target, sizeof target - 1) > 0 && std::strncmp(target, "pipe:", 5) == 0)
                    writeText(1, std::string(target) + "\n");
            }
            closedir(dir);
        }
        usleep(2000 * 1000);
        return 0;
    }
    if (mode == "signal-dispositions") {
        struct sigaction action = {};
        sigaction(SIGPIPE, nullptr, &action);
        sigset_t mask;
        sigprocmask(SIG_SETMASK, nullptr, &mask);
        writeText(1,
            std::string(action.sa_handler == SIG_IGN ? "sigpipe-ignored" : "sigpipe-default") + " "
                + (sigismember(&mask, SIGTERM) ? "sigterm-blocked" : "sigterm-open"));
        writeText(1, " group-leader=" + std::string(getpgrp() == getpid() ? "yes" : "no"));
        return 0;
    }
    writeText(2, "unknown mode: " + mode + "\n");
    return 64;
}
