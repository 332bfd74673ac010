// Releasing the executable's code on this test program itself: the code mapping's resident size
// drops, and the program keeps running the released code.

#include "platform/linux/ExecutableCodeRelease.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstdint>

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

} // namespace
} // namespace pellix
