#pragma once

namespace pellix {

// The optimized application allocates with jemalloc, the sanitizer tree with the sanitizers'
// allocator, where glibc's malloc stays in place. jemalloc hands the pages that freed memory left
// back to the system on a background thread of its own, a second after they were freed; glibc
// keeps them until asked.

/// Sets the allocator up for pellix; called first thing in main, before any other thread exists.
void configureHeap();

/// Whether the allocator gives freed pages back by itself, so nothing needs to ask it to.
bool heapReturnsFreedPages();

/// Hands the whole free pages of the heap back to the system where the allocator keeps them until
/// asked; nothing where it returns them by itself.
void releaseFreedHeapPages();

} // namespace pellix
