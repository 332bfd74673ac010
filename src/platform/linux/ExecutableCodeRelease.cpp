#include "platform/linux/ExecutableCodeRelease.h"

#include <QFile>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

namespace pellix {

using namespace Qt::StringLiterals;

namespace {

struct CodeRange
{
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
};

std::vector<CodeRange> executableCodeRanges()
{
    std::vector<CodeRange> ranges;
    dl_iterate_phdr(
        [](dl_phdr_info *info, std::size_t, void *data) -> int {
            auto &out = *static_cast<std::vector<CodeRange> *>(data);
            const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr) &header = info->dlpi_phdr[i];
                // Writable segments hold changed pages (data, relocated data); unmapping them would
                // lose the changes.
                if (header.p_type != PT_LOAD || (header.p_flags & PF_W) != 0)
                    continue;
                const std::uintptr_t start = info->dlpi_addr + header.p_vaddr;
                out.push_back({ start & ~(page - 1), (start + header.p_memsz + page - 1) & ~(page - 1) });
            }
            // The executable comes first; the rest are libraries.
            return 1;
        },
        &ranges);
    return ranges;
}

bool isTraced()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // Files under /proc have no size, so they are read to their end rather than up to it.
    constexpr QByteArrayView key = "TracerPid:";
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed() != "0";
    }
    return false;
}

} // namespace

ExecutableCodeRelease releaseExecutableCode()
{
    ExecutableCodeRelease result;
    if (isTraced()) {
        result.error = u"a debugger traces the process"_s;
        return result;
    }
    const std::vector<CodeRange> ranges = executableCodeRanges();
    if (ranges.empty()) {
        result.error = u"the executable has no read-only segment"_s;
        return result;
    }
    for (const CodeRange &range : ranges) {
        const std::size_t length = range.end - range.start;
        if (madvise(reinterpret_cast<void *>(range.start), length, MADV_DONTNEED) != 0) {
            result.error = QString::fromLocal8Bit(std::strerror(errno));
            return result;
        }
        result.releasedBytes += length;
    }
    return result;
}

} // namespace pellix
