// Writes down what it was started with, for the tests that start a program in more than one way:
// its arguments, working folder, environment, signal mask and ignored signals, open descriptors,
// whether it leads its process group or session, its session and its parent. The first argument
// names the file to write. With "setsid" as the second, it then starts a session of its own, as
// daemons do, and fails with the reason on standard error when it cannot. With "pdeathsig" and a
// file as the second and third, it first asks for SIGTERM when its parent ends, writes its process
// id to that file with ".armed" added, and writes its record only once the file exists.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include <dirent.h>
#include <sys/prctl.h>
#include <unistd.h>

extern char **environ;

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    if (argc > 3 && std::strcmp(argv[2], "pdeathsig") == 0) {
        const pid_t parent = getppid();
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)
            return 3;
        const std::string armed = std::string(argv[3]) + ".armed";
        std::ofstream(armed + ".new") << getpid() << '\n';
        std::filesystem::rename(armed + ".new", armed);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!std::filesystem::exists(argv[3])) {
            if (std::chrono::steady_clock::now() > deadline)
                return 4;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::ostringstream record;
    // Looked at before the record's own file is opened.
    std::vector<int> descriptors;
    if (DIR *folder = opendir("/proc/self/fd")) {
        while (const dirent *entry = readdir(folder)) {
            if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != dirfd(folder))
                descriptors.push_back(std::atoi(entry->d_name));
        }
        closedir(folder);
    }
    std::sort(descriptors.begin(), descriptors.end());
    record << "descriptors:";
    for (const int fd : descriptors)
        record << ' ' << fd;
    record << '\n';
    for (int index = 0; index < argc; ++index)
        record << "argument " << index << ": [" << argv[index] << "]\n";
    char folder[4096] = {};
    record << "folder: " << (getcwd(folder, sizeof folder) ? folder : "?") << '\n';
    // The shell keeps no order of its own among the entries, so they are compared sorted.
    std::vector<std::string> environment;
    for (char **entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    std::sort(environment.begin(), environment.end());
    for (const std::string &entry : environment)
        record << "environment: " << entry << '\n';
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigIgn:", 0) == 0)
            record << line << '\n';
    }
    record << "leads its process group: " << (getpgid(0) == getpid() ? "yes" : "no") << '\n';
    record << "leads its session: " << (getsid(0) == getpid() ? "yes" : "no") << '\n';
    // Last, so a test can compare the rest on its own: a program started through the shell is the
    // shell's child in the shell's session.
    record << "session: " << getsid(0) << '\n';
    record << "parent: " << getppid() << '\n';
    char parentProgram[4096] = {};
    const std::string parentLink = "/proc/" + std::to_string(getppid()) + "/exe";
    if (readlink(parentLink.c_str(), parentProgram, sizeof parentProgram - 1) < 0)
        std::strcpy(parentProgram, "?");
    record << "parent program: " << parentProgram << '\n';
    std::ofstream(argv[1], std::ios::binary) << record.str();
    if (argc > 2 && std::strcmp(argv[2], "setsid") == 0 && setsid() < 0) {
        std::fprintf(stderr, "setsid: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
