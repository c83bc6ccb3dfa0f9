#include "Foundation/System/MemoryTuning.h"

#include <malloc.h>

void MemoryTuning::apply()
{
#ifdef __GLIBC__
    // Big blocks (a reply body, a long list's storage) get pages of their
    // own that go back to the system when freed. A fixed threshold also stops
    // glibc raising it after each big free, which kept those in the heap.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    // Free space at the top of a heap goes back once it passes this.
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    // One heap for all threads: a worker's parse garbage is reused by the
    // next allocations anywhere instead of sitting in a heap of its own.
    mallopt(M_ARENA_MAX, 1);
#endif
}
