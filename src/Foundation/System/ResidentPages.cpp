#include "Foundation/System/ResidentPages.h"

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace {

struct PageRange
{
    void *start = nullptr;
    std::size_t length = 0;
};

// The whole pages inside [from, to); empty when it is shorter than the
// minimum or holds no whole page.
PageRange wholePages(const void *from, const void *to)
{
    const auto begin = reinterpret_cast<std::uintptr_t>(from);
    const auto end = reinterpret_cast<std::uintptr_t>(to);
    if (end <= begin || end - begin < std::uintptr_t(ResidentPages::minimumBytes))
        return {};
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t last = end & ~(page - 1);
    if (last <= first)
        return {};
    return {reinterpret_cast<void *>(first), std::size_t(last - first)};
}

} // namespace

void ResidentPages::prepare(const void *from, const void *to)
{
#ifdef MADV_POPULATE_WRITE
    // Older kernels refuse the advice; the pages then fault as they are written.
    if (const PageRange range = wholePages(from, to); range.length > 0)
        ::madvise(range.start, range.length, MADV_POPULATE_WRITE);
#else
    (void)from;
    (void)to;
#endif
}

void ResidentPages::release(const void *from, const void *to)
{
    if (const PageRange range = wholePages(from, to); range.length > 0)
        ::madvise(range.start, range.length, MADV_DONTNEED);
}
