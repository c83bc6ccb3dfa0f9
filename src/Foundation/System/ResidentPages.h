#pragma once

// Memory a caller is about to fill, made resident in one call, and memory it
// left unused, handed back. Writing fresh memory takes a page fault for
// every 4 KiB, and on some hosts a fault costs microseconds: a long list's
// storage is thousands of pages. Only the whole pages inside a range are
// touched; where the system lacks the call, nothing happens.
class ResidentPages
{
public:
    // Ranges shorter than this are left to fault as they are written.
    static constexpr long long minimumBytes = 64 * 1024;

    // The pages inside [from, to), which the caller owns and will write.
    static void prepare(const void *from, const void *to);
    // The pages inside [from, to), which the caller owns and whose contents
    // it no longer needs: they read as zero if touched again.
    static void release(const void *from, const void *to);
};
