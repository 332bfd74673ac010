#pragma once

#include <QString>

#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace pellix {

/// What releaseExecutableCode() did: how much of the executable it unmapped, or why it unmapped
/// nothing.
struct ExecutableCodeRelease
{
    std::size_t releasedBytes = 0;
    /// Empty when the code was released.
    QString error;
};

/// Unmaps the pages of the running executable's own code and read-only data (constants, symbol
/// and relocation tables, unwinding tables) from this process, so what only the start used stops
/// counting as resident memory while the process waits in the tray. The pages stay in the page
/// cache: what runs later maps them again on its first use, without reading the disk. Segments
/// that are writable in the file (data, and data made read-only after relocation) are left
/// alone, as their pages hold changes; so is every library. The few pages the release returns
/// through stay mapped, so returning from here maps nothing back.
///
/// Nothing is released while a debugger traces the process: its breakpoints live in private
/// copies of code pages, which releasing would drop.
ExecutableCodeRelease releaseExecutableCode();

/// Unmaps the read-only segments of the loaded libraries whose file names begin with one of
/// `names` (code, constants, symbol tables), as releaseExecutableCode() does for the executable:
/// for libraries only the start and rare later work use. What runs later maps its pages again
/// from the page cache. Returns the bytes released; nothing while a debugger traces the process.
std::size_t releaseLibraryCode(std::initializer_list<std::string_view> names);

/// Gives back the pages of the main thread's stack that lie well below the caller's frame: the
/// start's deepest calls left them resident, and nothing uses them while the process waits. A
/// later deep call gets fresh zeroed pages. Returns the bytes given back; 0 when called on another
/// thread.
std::size_t releaseUnusedMainStack();

} // namespace pellix
