// Releasing the executable's code on this test program itself: the code mapping's resident size
// drops, and the program keeps running the released code; the same for a library named. Releasing
// the main thread's unused stack: the pages a deep call left resident go, and a deep call runs on
// fresh ones again.

#include "platform/linux/ExecutableCodeRelease.h"

#include <gtest/gtest.h>

#include <QString>

#include <alloca.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

namespace pellix {
namespace {

/// Resident kilobytes of the mapping that holds `address`, read from /proc/self/smaps; -1 when
/// no mapping holds it. Read without Qt, so that reading runs none of a released Qt library.
qint64 residentKilobytesOfMappingHolding(const void *address)
{
    const int fd = ::open("/proc/self/smaps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
        text.append(chunk, std::size_t(n));
    ::close(fd);
    const auto where = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        const std::string_view line(text.data() + lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (line.starts_with("Rss:")) {
            if (inside)
                return std::strtoll(std::string(line.substr(4)).c_str(), nullptr, 10);
            continue;
        }
        // A mapping's first line: "start-end perms ...", both in hexadecimal.
        const std::size_t dash = line.find('-');
        const std::size_t space = line.find(' ');
        if (dash == std::string_view::npos || space == std::string_view::npos || dash > space)
            continue;
        char *parsedEnd = nullptr;
        const std::string range(line.substr(0, space));
        const auto start = std::strtoull(range.c_str(), &parsedEnd, 16);
        if (parsedEnd != range.c_str() + dash)
            continue;
        const auto end = std::strtoull(range.c_str() + dash + 1, &parsedEnd, 16);
        if (parsedEnd != range.c_str() + range.size())
            continue;
        inside = where >= start && where < end;
    }
    return -1;
}

TEST(ExecutableCodeReleaseTest, TheExecutablesCodeStopsBeingResidentAndStillRuns)
{
    const void *code = reinterpret_cast<const void *>(&residentKilobytesOfMappingHolding);
    const qint64 before = residentKilobytesOfMappingHolding(code);
    ASSERT_GT(before, 0);

    const ExecutableCodeRelease release = releaseExecutableCode();

    ASSERT_TRUE(release.error.isEmpty()) << release.error.toStdString();
    EXPECT_GE(qint64(release.releasedBytes), before * 1024);
    // Reading the figure runs some of the released code again, which maps a little of it back.
    const qint64 after = residentKilobytesOfMappingHolding(code);
    EXPECT_GT(after, 0);
    EXPECT_LT(after, before / 2) << "before " << before << " kB, after " << after << " kB";
}

TEST(ExecutableCodeReleaseTest, ANamedLibrarysCodeStopsBeingResidentAndStillRuns)
{
    const void *code = reinterpret_cast<const void *>(&qVersion);
    const qint64 before = residentKilobytesOfMappingHolding(code);
    ASSERT_GT(before, 0);

    EXPECT_EQ(releaseLibraryCode({ "libpellix-no-such-library.so" }), 0u);
    const std::size_t released = releaseLibraryCode({ "libQt6Core.so" });

    EXPECT_GE(qint64(released), before * 1024);
    // Reading the figure runs some of the library again.
    const qint64 after = residentKilobytesOfMappingHolding(code);
    EXPECT_LT(after, before / 2) << "before " << before << " kB, after " << after << " kB";
    EXPECT_EQ(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR));
}

/// Writes to `bytes` of stack below its caller and reads one of them back.
[[gnu::noinline]] int useStack(std::size_t bytes)
{
    auto *area = static_cast<volatile char *>(alloca(bytes));
    for (std::size_t i = 0; i < bytes; i += 1024)
        area[i] = char(i / 1024);
    return area[bytes - 1024];
}

TEST(ExecutableCodeReleaseTest, TheMainStacksPagesBelowTheCallerStopBeingResidentAndServeAgain)
{
    constexpr std::size_t kDeep = 1024 * 1024;
    const int deepValue = useStack(kDeep);
    const void *frame = __builtin_frame_address(0);
    const qint64 before = residentKilobytesOfMappingHolding(frame);
    ASSERT_GE(before, qint64(kDeep / 1024));

    const std::size_t released = releaseUnusedMainStack();

    EXPECT_GE(released, kDeep - 64 * 1024);
    const qint64 after = residentKilobytesOfMappingHolding(frame);
    EXPECT_LT(after, before - qint64(kDeep / 1024) / 2) << "before " << before << " kB, after " << after << " kB";
    EXPECT_EQ(useStack(kDeep), deepValue) << "a deep call runs on the released pages";

    // Another thread's stack is not the one released.
    std::size_t releasedElsewhere = 1;
    std::thread([&] { releasedElsewhere = releaseUnusedMainStack(); }).join();
    EXPECT_EQ(releasedElsewhere, 0u);
}

} // namespace
} // namespace pellix
