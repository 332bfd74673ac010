#include "core/HeapMemory.h"

#include <malloc.h>

#if defined(PELLIX_JEMALLOC)
// Read by jemalloc when it starts.
extern "C" {
const char *malloc_conf = pellix::kJemallocSettings;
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
