// Releasing the executable's code on this test program itself: the code mapping's resident size
// drops, and the program keeps running the released code. Releasing the main thread's unused
// stack: the pages a deep call left resident go, and a deep call runs on fresh ones again.

#include "platform/linux/ExecutableCodeRelease.h"

#include <gtest/gtest.h>

#include <QFile>

#include <alloca.h>

#include <cstdint>
#include <thread>

namespace pellix {
namespace {

/// Resident kilobytes of the mapping that holds `address`, read from /proc/self/smaps; -1 when
/// no mapping holds it.
qint64 residentKilobytesOfMappingHolding(const void *address)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return -1;
    const auto where = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    const QList<QByteArray> lines = smaps.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const qsizetype dash = line.indexOf('-');
        const qsizetype space = line.indexOf(' ');
        if (dash > 0 && space > dash && !line.startsWith("Rss:")) {
            bool startRead = false;
            bool endRead = false;
            const auto start = line.left(dash).toULongLong(&startRead, 16);
            const auto end = line.mid(dash + 1, space - dash - 1).toULongLong(&endRead, 16);
            if (startRead && endRead) {
                inside = where >= start && where < end;
                continue;
            }
        }
        if (inside && line.startsWith("Rss:"))
            return line.mid(4).trimmed().split(' ').value(0).toLongLong();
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
