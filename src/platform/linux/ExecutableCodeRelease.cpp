#include "platform/linux/ExecutableCodeRelease.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include <link.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace pellix {

using namespace Qt::StringLiterals;

namespace {

struct CodeRange
{
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
};

/// The page-aligned ranges of a loaded object's read-only segments. Writable segments hold changed
/// pages (data, relocated data); unmapping them would lose the changes.
void appendReadOnlySegments(const dl_phdr_info &info, std::vector<CodeRange> &out)
{
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    for (ElfW(Half) i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr) &header = info.dlpi_phdr[i];
        if (header.p_type != PT_LOAD || (header.p_flags & PF_W) != 0)
            continue;
        const std::uintptr_t start = info.dlpi_addr + header.p_vaddr;
        out.push_back({ start & ~(page - 1), (start + header.p_memsz + page - 1) & ~(page - 1) });
    }
}

std::vector<CodeRange> executableCodeRanges()
{
    std::vector<CodeRange> ranges;
    dl_iterate_phdr(
        [](dl_phdr_info *info, std::size_t, void *data) -> int {
            appendReadOnlySegments(*info, *static_cast<std::vector<CodeRange> *>(data));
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

/// madvise(MADV_DONTNEED) as a bare system call where the instruction is known: the library call
/// goes through a stub in the executable's own code, which would be released by then.
[[gnu::always_inline]] inline long adviseDontNeed(std::uintptr_t start, std::uintptr_t length)
{
#if defined(__x86_64__)
    long result = SYS_madvise;
    asm volatile("syscall"
                 : "+a"(result)
                 : "D"(start), "S"(length), "d"(long(MADV_DONTNEED))
                 : "rcx", "r11", "memory");
    if (result < 0) {
        errno = int(-result);
        return -1;
    }
    return 0;
#else
    return madvise(reinterpret_cast<void *>(start), length, MADV_DONTNEED);
#endif
}

constexpr std::size_t kMaxRanges = 8;

/// Releases the ranges but the pages the release returns through: the ones around this function,
/// around where its caller continues and around `callerReturn`, where the caller's caller
/// continues. A fault on released code maps up to
/// 64 KB around the page that faulted, so returning into released code would bring back far more
/// than it runs; that is also why nothing after the first release calls a function of the
/// executable. False with errno set when the kernel refuses.
[[gnu::noinline]] bool releaseAllButTheWayBack(const CodeRange *ranges, std::size_t rangeCount,
    const void *callerReturn, std::size_t &released)
{
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // Code after a call may continue before or after it, so a page either side is kept too.
    std::uintptr_t kept[9];
    std::size_t keptCount = 0;
    for (const void *code : { reinterpret_cast<const void *>(&releaseAllButTheWayBack),
             static_cast<const void *>(__builtin_return_address(0)), callerReturn }) {
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(code) & ~(page - 1);
        kept[keptCount++] = at - page;
        kept[keptCount++] = at;
        kept[keptCount++] = at + page;
    }
    std::sort(kept, kept + keptCount);
    for (std::size_t r = 0; r < rangeCount; ++r) {
        std::uintptr_t start = ranges[r].start;
        // One more turn than there are kept pages releases what is left after the last of them.
        for (std::size_t i = 0; i <= keptCount; ++i) {
            const bool last = i == keptCount;
            if (!last && (kept[i] < start || kept[i] >= ranges[r].end))
                continue;
            const std::uintptr_t end = last ? ranges[r].end : kept[i];
            if (end > start) {
                if (adviseDontNeed(start, end - start) != 0)
                    return false;
                released += end - start;
            }
            if (!last)
                start = end + page;
        }
    }
    return true;
}

} // namespace

std::size_t releaseLibraryCode(std::initializer_list<std::string_view> names)
{
    if (isTraced())
        return 0;
    struct Search
    {
        std::initializer_list<std::string_view> names;
        std::vector<CodeRange> ranges;
    } search { names, {} };
    dl_iterate_phdr(
        [](dl_phdr_info *info, std::size_t, void *data) -> int {
            auto &search = *static_cast<Search *>(data);
            const std::string_view path = info->dlpi_name ? info->dlpi_name : "";
            const std::string_view file = path.substr(path.rfind('/') + 1);
            if (std::none_of(search.names.begin(), search.names.end(),
                    [file](std::string_view name) { return file.starts_with(name); }))
                return 0;
            appendReadOnlySegments(*info, search.ranges);
            return 0;
        },
        &search);
    std::size_t released = 0;
    for (const CodeRange &range : search.ranges) {
        if (madvise(reinterpret_cast<void *>(range.start), range.end - range.start, MADV_DONTNEED) == 0)
            released += range.end - range.start;
    }
    return released;
}

[[gnu::noinline]] std::size_t releaseUnusedMainStack()
{
    // The main thread's stack is the mapping the kernel names "[stack]".
    QFile maps(u"/proc/self/maps"_s);
    if (!maps.open(QIODevice::ReadOnly))
        return 0;
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        if (!line.endsWith("[stack]"))
            continue;
        const qsizetype dash = line.indexOf('-');
        const qsizetype space = line.indexOf(' ');
        start = line.left(dash).toULongLong(nullptr, 16);
        end = line.mid(dash + 1, space - dash - 1).toULongLong(nullptr, 16);
        break;
    }
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (here < start || here >= end)
        return 0;
    // Whatever this function and its caller call next runs just below here: that much stays.
    constexpr std::uintptr_t kKept = 32 * 1024;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    if (here - start <= kKept)
        return 0;
    const std::uintptr_t releasedEnd = (here - kKept) & ~(page - 1);
    if (releasedEnd <= start || madvise(reinterpret_cast<void *>(start), releasedEnd - start, MADV_DONTNEED) != 0)
        return 0;
    return releasedEnd - start;
}

// Not inlined, so that the return address read here is where its caller continues.
[[gnu::noinline]] ExecutableCodeRelease releaseExecutableCode()
{
    ExecutableCodeRelease result;
    if (isTraced()) {
        result.error = u"a debugger traces the process"_s;
        return result;
    }
    // Copied out, so that no container is left to destroy once the code is gone.
    CodeRange ranges[kMaxRanges];
    std::size_t rangeCount = 0;
    {
        const std::vector<CodeRange> found = executableCodeRanges();
        for (const CodeRange &range : found) {
            if (rangeCount < kMaxRanges)
                ranges[rangeCount++] = range;
        }
    }
    if (rangeCount == 0) {
        result.error = u"the executable has no read-only segment"_s;
        return result;
    }
    if (!releaseAllButTheWayBack(ranges, rangeCount, __builtin_return_address(0), result.releasedBytes))
        result.error = QString::fromLocal8Bit(std::strerror(errno));
    return result;
}

} // namespace pellix
