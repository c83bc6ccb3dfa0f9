#include "Foundation/Files/RegularFileReader.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Problem = RegularFileReader::Problem;

Problem problemOf(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return Problem::missing;
    // O_NOFOLLOW met a link that was swapped in after the check.
    case ELOOP:
        return Problem::notRegularFile;
    default:
        return Problem::unreadable;
    }
}

// The target of the link at `linkPath`, read once; relative targets are
// taken from the link's own folder. Empty when it cannot be read.
QByteArray linkTarget(const QByteArray &linkPath)
{
    std::vector<char> buffer(4096);
    const ssize_t length = ::readlink(linkPath.constData(), buffer.data(), buffer.size());
    if (length <= 0 || std::size_t(length) >= buffer.size())
        return {};
    QByteArray target(buffer.data(), qsizetype(length));
    if (target.startsWith('/'))
        return target;
    const qsizetype slash = linkPath.lastIndexOf('/');
    return slash < 0 ? target : linkPath.left(slash + 1) + target;
}

} // namespace

RegularFileReader RegularFileReader::open(const QString &path, qint64 maxBytes)
{
    if (path.isEmpty())
        return RegularFileReader(Problem::missing);
    QByteArray openPath = QFile::encodeName(path);

    struct stat info {};
    if (::lstat(openPath.constData(), &info) != 0)
        return RegularFileReader(problemOf(errno));
    if (S_ISLNK(info.st_mode)) {
        // One link is followed, and only to a regular file.
        openPath = linkTarget(openPath);
        if (openPath.isEmpty())
            return RegularFileReader(Problem::unreadable);
        if (::lstat(openPath.constData(), &info) != 0)
            return RegularFileReader(problemOf(errno));
    }
    // Checked before opening: opening a FIFO or a device may already do harm.
    if (!S_ISREG(info.st_mode))
        return RegularFileReader(Problem::notRegularFile);
    if (info.st_size > maxBytes)
        return RegularFileReader(Problem::tooLarge);

    // Non-blocking, so a FIFO swapped in after the check cannot hold the open.
    const int fd = ::open(openPath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0)
        return RegularFileReader(problemOf(errno));
    RegularFileReader reader(Problem::none);
    reader.m_fd = fd;
    // The opened file decides, whatever the path named a moment ago.
    if (::fstat(fd, &info) != 0) {
        reader.close();
        reader.m_problem = Problem::unreadable;
        return reader;
    }
    if (!S_ISREG(info.st_mode) || info.st_size > maxBytes) {
        reader.close();
        reader.m_problem = S_ISREG(info.st_mode) ? Problem::tooLarge : Problem::notRegularFile;
        return reader;
    }
    reader.m_size = info.st_size;
    return reader;
}

RegularFileReader::RegularFileReader(RegularFileReader &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_size(std::exchange(other.m_size, 0))
    , m_problem(std::exchange(other.m_problem, Problem::missing))
{
}

RegularFileReader &RegularFileReader::operator=(RegularFileReader &&other) noexcept
{
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_size = std::exchange(other.m_size, 0);
        m_problem = std::exchange(other.m_problem, Problem::missing);
    }
    return *this;
}

RegularFileReader::~RegularFileReader()
{
    close();
}

qint64 RegularFileReader::readAt(qint64 offset, char *data, qint64 maxSize) const
{
    if (m_fd < 0 || offset < 0 || maxSize < 0)
        return -1;
    const qint64 wanted = std::min(maxSize, m_size - std::min(offset, m_size));
    qint64 done = 0;
    while (done < wanted) {
        const ssize_t got = ::pread(m_fd, data + done, std::size_t(wanted - done), off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        // An error, or the file shrank: what is left cannot be sent.
        if (got <= 0)
            return -1;
        done += got;
    }
    return done;
}

void RegularFileReader::close() noexcept
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = 0;
}
