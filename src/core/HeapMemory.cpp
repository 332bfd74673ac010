#include "core/HeapMemory.h"

#include <malloc.h>

#if defined(PELLIX_JEMALLOC)
// Read by jemalloc when it starts. One arena for all threads: a configuration read on the load
// queue is freed on the main thread, and with an arena per thread both would keep their own free
// pages. Each thread's cache holds only blocks of up to 1 KiB: larger ones cached there could not
// be given back, and kept the resident size a point or so higher after ten large reloads. Freed
// pages go back to the system from one background thread, gradually over the second after they
// were freed, so no thread that allocates waits for it; with no pages to give back that thread
// sleeps.
extern "C" {
const char *malloc_conf
    = "narenas:1,tcache_max:1024,background_thread:true,dirty_decay_ms:1000,muzzy_decay_ms:0";
}
#endif

namespace pellix {

#if defined(PELLIX_JEMALLOC)

void configureHeap() { }

bool heapReturnsFreedPages() { return true; }

void releaseFreedHeapPages() { }

#else

void configureHeap()
{
    // One malloc arena for all threads: a configuration read on the load queue is freed on the
    // main thread, and with an arena per thread both kept their own high-water mark, so each
    // reload of a large file added to the resident size. The threads besides main seldom allocate
    // at once.
    ::mallopt(M_ARENA_MAX, 1);
}

bool heapReturnsFreedPages() { return false; }

void releaseFreedHeapPages() { ::malloc_trim(0); }

#endif

} // namespace pellix
