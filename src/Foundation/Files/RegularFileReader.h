#pragma once

#include <QString>

#include <QtGlobal>

// A file opened for reading only when it is a regular file of at most a
// given size: anything else (a FIFO, a device, a socket, a folder) is refused
// without ever waiting on it. A symbolic link is followed once, and only to a
// regular file. The descriptor is opened without blocking and checked again
// once open, so a file swapped between the check and the open is caught; the
// size is the opened file's, and reads never go past it. Move-only; closes
// its descriptor when it goes. Usable from any thread, one at a time.
class RegularFileReader
{
public:
    enum class Problem {
        none,
        // Gone, or the path names nothing.
        missing,
        // A FIFO, a device, a socket, a folder, or a link to any of them (or
        // to another link).
        notRegularFile,
        // Over the size limit.
        tooLarge,
        // No permission, or the system refused for another reason.
        unreadable,
    };

    // Checks and opens `path`. The reader is open, or says why not.
    static RegularFileReader open(const QString &path, qint64 maxBytes);

    RegularFileReader() = default;
    RegularFileReader(RegularFileReader &&other) noexcept;
    RegularFileReader &operator=(RegularFileReader &&other) noexcept;
    RegularFileReader(const RegularFileReader &) = delete;
    RegularFileReader &operator=(const RegularFileReader &) = delete;
    ~RegularFileReader();

    bool isOpen() const noexcept { return m_fd >= 0; }
    Problem problem() const noexcept { return m_problem; }
    // The size of the opened file when it was opened; 0 when not open.
    qint64 size() const noexcept { return m_size; }

    // Reads up to `maxSize` bytes at `offset` (never past size()); the number
    // read, 0 at the end, -1 on a read error or when the file ended early
    // (it shrank after it was opened).
    qint64 readAt(qint64 offset, char *data, qint64 maxSize) const;

private:
    explicit RegularFileReader(Problem problem) noexcept : m_problem(problem) {}
    void close() noexcept;

    int m_fd = -1;
    qint64 m_size = 0;
    Problem m_problem = Problem::missing;
};
