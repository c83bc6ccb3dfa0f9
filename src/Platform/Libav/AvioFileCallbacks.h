#pragma once

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include <cerrno>
#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// The write and seek callbacks of an AVIOContext over a file of ours, whose
// opaque pointer points at the file's descriptor (an int): the encoding
// modules make their files themselves, exclusively and private from the
// first byte. Inline, so each module compiles them in and nothing else
// links libav.
namespace AvioFileCallbacks {

// Writes the whole buffer or fails with libav's error. Generic, so it
// converts to the callback type of either libavformat generation (the
// buffer became const in later ones).
constexpr auto write = [](void *opaque, auto *data, int size) -> int {
    const int fd = *static_cast<int *>(opaque);
    int written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size_t(size - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return AVERROR(errno);
        }
        written += int(n);
    }
    return written;
};

// A seek, or with AVSEEK_SIZE the file's size without moving.
inline int64_t seek(void *opaque, int64_t offset, int whence)
{
    const int fd = *static_cast<int *>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat status {};
        return ::fstat(fd, &status) == 0 ? int64_t(status.st_size) : AVERROR(errno);
    }
    const off_t position = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : int64_t(position);
}

} // namespace AvioFileCallbacks
