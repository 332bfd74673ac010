#pragma once

namespace pellix {

// The optimized application allocates with jemalloc, the sanitizer tree with the sanitizers'
// allocator, where glibc's malloc stays in place. jemalloc hands the pages that freed memory left
// back to the system on a background thread of its own, a second after they were freed; glibc
// keeps them until asked.

/// The settings the optimized build hands jemalloc ("name:value" pairs). One arena for all threads:
/// a configuration read on the load queue is freed on the main thread, and with an arena per thread
/// both would keep their own free pages. Each thread's cache holds only blocks of up to 1 KiB:
/// larger ones cached there could not be given back, and kept the resident size a point or so
/// higher after ten large reloads. Freed pages go back to the system from one background thread,
/// gradually over the second after they were freed, so no thread that allocates waits for it; with
/// no pages to give back that thread sleeps.
inline constexpr const char *kJemallocSettings
    = "narenas:1,tcache_max:1024,background_thread:true,dirty_decay_ms:1000,muzzy_decay_ms:0";

/// Sets the allocator up for pellix; called first thing in main, before any other thread exists.
void configureHeap();

/// Whether the allocator gives freed pages back by itself, so nothing needs to ask it to.
bool heapReturnsFreedPages();

/// Hands the whole free pages of the heap back to the system where the allocator keeps them until
/// asked; nothing where it returns them by itself.
void releaseFreedHeapPages();

} // namespace pellix
